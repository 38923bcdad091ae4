// The Windows platform's tests, run under Wine (or Windows) as one console program; the tests
// are in a file for each part of the platform they test.
//
// The program is also its own child: started with --child ARGS it does one small job and ends
// with an exit code the parent checks. A copy of it stands in for an engine.
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "process/elevation.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

// The child's jobs; each answers with its exit code.
int Child(const std::vector<std::string>& arguments) {
  const std::string& job = arguments.at(0);
  if (job == "exit")
    return static_cast<int>(std::stoul(arguments.at(1)));
  if (job == "sleep") {
    Sleep(static_cast<DWORD>(std::stoul(arguments.at(1))));
    return 0;
  }
  if (job == "cwd") {
    // Exit 0 when this program runs in the folder named.
    wchar_t folder[32768];
    DWORD length = GetCurrentDirectoryW(32768, folder);
    std::wstring seen(folder, length), expected = Widen(arguments.at(1));
    while (!seen.empty() && seen.back() == L'\\')
      seen.pop_back();
    return CompareStringOrdinal(seen.c_str(), -1, expected.c_str(), -1, /*ignoreCase=*/TRUE) ==
                   CSTR_EQUAL
               ? 0
               : 1;
  }
  if (job == "handle") {
    // Exit 1 when the parent's handle value names the parent's file here too.
    auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(arguments.at(1))));
    wchar_t name[32768];
    DWORD length = GetFinalPathNameByHandleW(handle, name, 32768, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 32768)
      return 0;
    std::string seen = Narrow(std::wstring_view(name, length));
    std::string file = arguments.at(2).substr(arguments.at(2).rfind('\\') + 1);
    return seen.find(file) != std::string::npos ? 1 : 0;
  }
  if (job == "sign") {
    // The elevation sign for the file at the path, for the end-to-end tests.
    std::unique_ptr<Platform> platform = MakeWin32Platform();
    std::optional<FileIdentity> identity = platform->OpenRead(arguments.at(1))->Identity();
    if (!identity)
      return 1;
    std::printf("sign=%s\n", ElevationSign(*identity).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (job == "tail") {
    wchar_t expectedPath[4096];
    DWORD length = GetEnvironmentVariableW(L"SETUP_TEST_EXPECTED_TAIL", expectedPath, 4096);
    std::unique_ptr<Platform> platform = MakeWin32Platform();
    std::unique_ptr<File> file =
        platform->OpenRead(Narrow(std::wstring_view(expectedPath, length)));
    std::string expected(static_cast<std::size_t>(file->Size()), '\0');
    file->ReadExact(expected.data(), static_cast<std::uint32_t>(expected.size()));
    std::string tail = platform->CommandTail();
    std::string after = " --child tail";
    std::size_t at = tail.find(after);
    return at != std::string::npos && tail.substr(at + after.size()) == expected ? 0 : 1;
  }
  return 2;
}
} // namespace
} // namespace setup

int main(int argc, char** argv) {
  // A child started as the loader starts its elevated copy has the elevation sign first.
  int first = argc >= 2 && std::string(argv[1]).rfind("/ELEVATED=", 0) == 0 ? 2 : 1;
  if (argc >= first + 2 && std::string(argv[first]) == "--child")
    return setup::Child(std::vector<std::string>(argv + first + 1, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
