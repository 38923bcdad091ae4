// pkgtool verify: exit 0 when the loader would accept the package up to the engine start,
// otherwise the first failed check, in the packager's words, and exit 4. The verdict is the
// loader's own checks' (package_check.h); what the loader lets through but is not as meant (a
// payload outside the file, say) is a warning on standard error, and leaves exit 0. Beyond the
// loader's checks, a payload that differs from the one the package records is damage too
// (payload_check.h); one that is not recorded cannot be checked, which the "ok" line says.
#include "commands.h"
#include "package_check.h"
#include "package_text.h"
#include "payload_check.h"
#include "product_resources.h"
#include "text/unicode.h"
#include "tool_system.h"

#include <iostream>
#include <memory>

namespace setup::pkgtool {

namespace {

// Where the engine finds its own setup data, the bytes build's --setup-data appended.
void PrintEngineSetupData(const PackageReport& report) {
  if (report.setupData)
    std::cout << "  the engine's own setup data (--setup-data): "
              << report.setupData->engineDataSize << " bytes at offset "
              << report.setupData->engineDataOffset << "\n";
}

} // namespace

void AddVerifyCommand(CLI::App& app, int& exitCode) {
  auto file = std::make_shared<std::string>();
  auto codePage = std::make_shared<std::optional<unsigned>>();
  CLI::App* verify = app.add_subcommand(
      "verify", "exit 0 when the loader would accept the package up to the engine start; "
                "otherwise say what is wrong and exit 4");
  verify->add_option("FILE", *file, "the package")->required()->type_name("FILE");
  verify
      ->add_option("--codepage", *codePage,
                   "the code page to quote the package's texts in, in warnings (default: the one "
                   "the package records, else 1252)")
      ->type_name("N");
  verify->callback([file, codePage, &exitCode] {
    if (*codePage)
      CheckedCodePage(**codePage);
    Bytes bytes = ReadInput(*file, "the package");
    PackageReport report =
        CheckPackage(*file, bytes, ChooseReadingCodePage(ReadResources(bytes), *codePage).codePage);
    for (const std::string& warning : report.warnings)
      std::cerr << "pkgtool: warning: " << *file << ": " << Utf8OrEscaped(warning) << "\n";
    if (report.Passed()) {
      std::string note = report.payload ? PayloadNote(*report.payload) : "";
      std::cout << *file << ": ok" << (note.empty() ? "" : "; " + note) << "\n";
      PrintEngineSetupData(report);
      exitCode = kOk;
      return;
    }
    const Check* failed = report.FirstFailure();
    std::cerr << "pkgtool: " << *file << ": "
              << (failed ? Utf8OrEscaped(failed->detail) : "the checks did not complete") << "\n";
    exitCode = kDamaged;
  });
}

} // namespace setup::pkgtool
