// A stand-in setup engine for the end-to-end tests. It writes what it was started with into the
// file named by SETUP_TEST_ENGINE_LOG, one "key=value" line each, all text in UTF-8:
//   command_line    its whole command line, as GetCommandLineW gives it
//   command_line_a  the same as GetCommandLineA gives it (what an ANSI program sees)
//   module          its own path
//   switch          the first parameter (/ZK2)
//   package         the package path it was given (the parameter after /ZK2)
//   package_free    1 when it could open that path with no sharing (nobody else had it open)
//   package_free_a  the same for the path taken from GetCommandLineA, opened with CreateFileA
//   package_read    1 when it could open that path for reading with read sharing, as every
//                   reader of the package must (package_read_a: by the ANSI path)
//   payload         the first 16 bytes at the payload offset, in hexadecimal, read that way
//   tail            what follows the payload offset: the loader's own command tail
//   temp, tmp       its TEMP and TMP variables
//   temp_path       its temporary folder as GetTempPathW gives it
//   run_exit        with SETUP_TEST_ENGINE_RUN: the exit code of the program that
//                   CreateProcessW(nullptr, <its value>) started, as a bare name is searched
//                   for (-1: none started, or it did not end within 30 seconds)
// It imports version.dll, so that a copy planted in a folder it searches first is loaded.
// SETUP_TEST_ENGINE_STARTED names a file it makes first thing, so that a test knows it runs;
// SETUP_TEST_ENGINE_SLEEP (milliseconds) then delays it before it looks and writes, so that a
// test can tell the loader waited; SETUP_TEST_ENGINE_EXIT is its exit code.
#include "platform/command_tail.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "process/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using setup::win32::Narrow;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[4096];
  DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

// The parameters after the program's name: /ZK2, the package, three offsets, then the tail.
struct Fields {
  std::string zk2, package, payloadOffset, tail;
};

Fields Split(const std::string& commandLine) {
  std::string tail = setup::CommandTailFromCommandLine(commandLine);
  std::size_t position = 0;
  Fields fields;
  fields.zk2 = setup::NextParameter(tail, position);
  fields.package = setup::NextParameter(tail, position);
  for (int offset = 0; offset < 2; ++offset)
    setup::NextParameter(tail, position);
  fields.payloadOffset = setup::NextParameter(tail, position);
  fields.tail = position < tail.size() ? tail.substr(position + 1) : std::string();
  return fields;
}

bool OpensExclusively(HANDLE file) {
  bool opened = file != INVALID_HANDLE_VALUE;
  if (opened)
    CloseHandle(file);
  return opened;
}

// The first bytes at `offset` of the file open as `file`, in hexadecimal; empty when they
// cannot be read.
std::string Hex(HANDLE file, const std::string& offset) {
  std::string hex;
  if (file == INVALID_HANDLE_VALUE)
    return hex;
  LARGE_INTEGER at;
  at.QuadPart = std::atoll(offset.c_str());
  unsigned char bytes[16];
  DWORD got = 0;
  if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
      ReadFile(file, bytes, sizeof bytes, &got, nullptr)) {
    static const char kDigits[] = "0123456789abcdef";
    for (DWORD i = 0; i < got; ++i) {
      hex += kDigits[bytes[i] >> 4];
      hex += kDigits[bytes[i] & 0x0F];
    }
  }
  return hex;
}

// Starts `commandLine` as a program of a bare name is started, the system searching for it,
// and returns its exit code; -1 when none started or it did not end in time.
long RunByName(std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(/*application=*/nullptr, commandLine.data(), nullptr, nullptr,
                      /*inheritHandles=*/FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  DWORD code = 0;
  bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process.hProcess, &code);
  if (!ended)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended ? static_cast<long>(code) : -1;
}

// The ANSI command line as UTF-8, so that the log holds one encoding.
std::string AnsiAsUtf8(const char* text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  return Narrow(wide);
}

} // namespace

int main() {
  std::string commandLine = Narrow(GetCommandLineW());
  Fields fields = Split(commandLine);
  // The ANSI fields are split from the ANSI bytes themselves, as an ANSI engine would.
  std::string ansiPackage = Split(GetCommandLineA()).package;

  if (std::wstring started = Environment(L"SETUP_TEST_ENGINE_STARTED"); !started.empty()) {
    HANDLE marker = CreateFileW(started.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
      CloseHandle(marker);
  }
  if (std::wstring sleep = Environment(L"SETUP_TEST_ENGINE_SLEEP"); !sleep.empty())
    Sleep(static_cast<DWORD>(_wtoi(sleep.c_str())));

  bool packageFree = OpensExclusively(
      CreateFileW(setup::win32::SystemPath(fields.package).c_str(), GENERIC_READ,
                  /*share=*/0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool packageFreeAnsi =
      OpensExclusively(CreateFileA(ansiPackage.c_str(), GENERIC_READ, /*share=*/0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  HANDLE shared =
      CreateFileW(setup::win32::SystemPath(fields.package).c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool packageRead = shared != INVALID_HANDLE_VALUE;
  std::string payload = Hex(shared, fields.payloadOffset);
  if (packageRead)
    CloseHandle(shared);
  bool packageReadAnsi =
      OpensExclusively(CreateFileA(ansiPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string runExit;
  if (std::wstring command = Environment(L"SETUP_TEST_ENGINE_RUN"); !command.empty())
    runExit = "\nrun_exit=" + std::to_string(RunByName(command));

  wchar_t module[32768];
  DWORD moduleLength = GetModuleFileNameW(nullptr, module, 32768);
  wchar_t folder[32768];
  DWORD folderLength = GetCurrentDirectoryW(32768, folder);
  wchar_t tempPath[MAX_PATH + 1];
  DWORD tempPathLength = GetTempPathW(MAX_PATH + 1, tempPath);
  if (tempPathLength > MAX_PATH)
    tempPathLength = 0; // longer than the system's answers
  // The import that a planted version.dll would take over.
  DWORD versionSize = GetFileVersionInfoSizeW(module, nullptr);

  if (std::wstring log = Environment(L"SETUP_TEST_ENGINE_LOG"); !log.empty()) {
    if (FILE* out = _wfopen(log.c_str(), L"wb")) {
      std::string text =
          "command_line=" + commandLine + "\ncommand_line_a=" + AnsiAsUtf8(GetCommandLineA()) +
          "\nmodule=" + Narrow(std::wstring_view(module, moduleLength)) + "\nswitch=" + fields.zk2 +
          "\npackage=" + fields.package + "\npackage_free=" + (packageFree ? "1" : "0") +
          "\npackage_free_a=" + (packageFreeAnsi ? "1" : "0") +
          "\npackage_read=" + (packageRead ? "1" : "0") +
          "\npackage_read_a=" + (packageReadAnsi ? "1" : "0") + "\npayload=" + payload +
          "\ntail=" + fields.tail + runExit + "\ntemp=" + Narrow(Environment(L"TEMP")) +
          "\ntmp=" + Narrow(Environment(L"TMP")) +
          "\ntemp_path=" + Narrow(std::wstring_view(tempPath, tempPathLength)) +
          "\nversion_info=" + std::to_string(versionSize) +
          "\nfolder=" + Narrow(std::wstring_view(folder, folderLength)) + "\n";
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
  }
  std::wstring exitCode = Environment(L"SETUP_TEST_ENGINE_EXIT");
  return exitCode.empty() ? 0 : _wtoi(exitCode.c_str());
}
