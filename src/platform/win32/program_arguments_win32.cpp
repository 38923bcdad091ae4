// The wide command line, split by the shell's own rules and converted to UTF-8 (WTF-8 for a
// name that is not valid UTF-16, so that it still opens the same file).
#include "platform/program_arguments.h"
#include "text/unicode.h"
#include "windows_api.h"

#include <shellapi.h>

namespace setup {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(Utf16ToWtf8(reinterpret_cast<const char16_t*>(wide[i])));
  LocalFree(wide);
  return arguments;
}

} // namespace setup
