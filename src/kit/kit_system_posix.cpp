// The kit's system outside Windows, for its host tests: files through the C library, the
// failure line on standard error; nothing of Windows' own.
#include "kit_error.h"
#include "kit_report.h"
#include "kit_system.h"
#include "platform/stdio_file.h"

#include <cstdio>

namespace setup::kit {

std::unique_ptr<File> OpenPackageFile(const std::string& path) {
  return OpenStdioFile(path, StdioMode::Read);
}

std::string OwnCommandLine() {
  throw KitError(SE_E_UNSUPPORTED, "only Windows gives a program its command line as a whole");
}

SystemFacts ReadSystemFacts() {
  throw KitError(SE_E_UNSUPPORTED, "window stations, sessions and elevation are Windows' own");
}

void HardenDllSearch() {
  throw KitError(SE_E_UNSUPPORTED, "the DLL search is Windows' own");
}

void WriteFailure(FailureId, std::string_view, std::string_view prefix, const char*,
                  const std::string& text) noexcept {
  try {
    std::string line = std::string(prefix) + OneLine(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
  }
}

std::string BoxText(std::string_view utf8) {
  return std::string(utf8);
}

} // namespace setup::kit
