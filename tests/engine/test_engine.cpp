// A stand-in setup engine for the end-to-end tests. It writes what it was started with into the
// file named by SETUP_TEST_ENGINE_LOG, one "key=value" line each:
//   command_line  its whole command line
//   module        its own path
//   package       the package path it was given (the parameter after /ZK2)
//   package_free  1 when it could open the package with no sharing: the loader had closed it
// SETUP_TEST_ENGINE_SLEEP (milliseconds) delays it before it looks and writes, so that a test
// can tell the loader waited; SETUP_TEST_ENGINE_EXIT is its exit code.
#include "platform/command_tail.h"
#include "platform/win32/windows_api.h"
#include "process/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
  char value[1024];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

} // namespace

int main() {
  std::string commandLine = GetCommandLineA();
  std::string tail = setup::CommandTailFromCommandLine(commandLine);
  std::size_t position = 0;
  std::string zk2 = setup::NextParameter(tail, position);
  std::string package = setup::NextParameter(tail, position);

  if (std::string sleep = Environment("SETUP_TEST_ENGINE_SLEEP"); !sleep.empty())
    Sleep(static_cast<DWORD>(std::atoi(sleep.c_str())));

  HANDLE exclusive = CreateFileA(package.c_str(), GENERIC_READ, /*share=*/0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  bool packageFree = exclusive != INVALID_HANDLE_VALUE;
  if (packageFree)
    CloseHandle(exclusive);

  char module[MAX_PATH + 1];
  DWORD moduleLength = GetModuleFileNameA(nullptr, module, sizeof module);

  if (std::string log = Environment("SETUP_TEST_ENGINE_LOG"); !log.empty()) {
    if (FILE* out = std::fopen(log.c_str(), "wb")) {
      std::fprintf(out, "command_line=%s\nmodule=%.*s\nswitch=%s\npackage=%s\npackage_free=%d\n",
                   commandLine.c_str(), static_cast<int>(moduleLength), module, zk2.c_str(),
                   package.c_str(), packageFree ? 1 : 0);
      std::fclose(out);
    }
  }
  std::string exitCode = Environment("SETUP_TEST_ENGINE_EXIT");
  return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
