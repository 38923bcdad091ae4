// A demonstration setup engine: shows in a message box what the loader started it with, and what
// it reads back from the package through the engine's kit (setup_engine.h) alone.
#include <setup_engine.h>

#include <string>
#include <windows.h>

namespace {

std::wstring Number(long long value) {
  return std::to_wstring(value);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  se_harden_dll_search(nullptr);
  se_error error{};
  se_command_line* line = nullptr;
  se_package* package = nullptr;
  std::wstring text;
  if (se_command_line_read(nullptr, &line, &error) != SE_OK ||
      se_package_open(line, &package, &error) != SE_OK) {
    text = L"This program is started by the setup loader, with /ZK2 and the package's "
           L"offsets.\r\n\r\n";
    for (const char* c = error.text; *c != 0; ++c)
      text += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  } else {
    se_package_info info{};
    const wchar_t* appName = L"";
    se_package_info_get(package, &info, nullptr);
    se_header_string_w(package, 0, &appName, nullptr);
    se_error check{};
    se_payload_check(package, &check);
    text = L"The setup engine is running.\r\n\r\nPackage: " +
           std::wstring(se_command_line_package(line)) + L"\r\nMessages offset: " +
           Number(se_command_line_messages_offset(line)) + L"\r\nSetup data offset: " +
           Number(se_command_line_setup_data_offset(line)) + L"\r\nPayload offset: " +
           Number(se_command_line_payload_offset(line)) + L"\r\nCommand tail: [" +
           se_command_line_tail(line) + L"]\r\nApplication: " + appName + L"\r\nCode page: " +
           Number(info.code_page) + L"\r\nPayload: " + Number(info.payload_size) + L" bytes, " +
           (check.code == SE_OK                    ? L"sound"
            : check.code == SE_E_PAYLOAD_UNCHECKED ? L"not recorded"
                                                   : L"damaged");
  }
  MessageBoxW(nullptr, text.c_str(), L"Demo setup engine", MB_OK);
  se_package_close(package);
  se_command_line_free(line);
  return 0;
}
