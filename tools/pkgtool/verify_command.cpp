// pkgtool verify: exit 0 when the loader would accept the package up to the engine start,
// otherwise the first failed check, in the packager's words, and exit 4.
#include "commands.h"
#include "package_check.h"
#include "package_text.h"
#include "tool_support.h"

#include <iostream>
#include <memory>

namespace setup::pkgtool {

void AddVerifyCommand(CLI::App& app, int& exitCode) {
  auto file = std::make_shared<std::string>();
  CLI::App* verify = app.add_subcommand(
      "verify", "exit 0 when the loader would accept the package up to the engine start; "
                "otherwise say what is wrong and exit 4");
  verify->add_option("FILE", *file, "the package")->required()->type_name("FILE");
  verify->callback([file, &exitCode] {
    PackageReport report = CheckPackage(*file, ReadInput(*file, "the package"));
    for (const std::string& warning : report.warnings)
      std::cerr << "pkgtool: warning: " << *file << ": " << Utf8OrEscaped(warning) << "\n";
    if (report.Passed()) {
      std::cout << *file << ": ok\n";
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
