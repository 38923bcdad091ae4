// pkgtool engine-line: the command line the loader would give the engine of a package, built by
// the loader's own code (process/engine_launch.h), so that an engine can be started and debugged
// by hand, without the loader. Only for a package the loader accepts: for any other the loader
// starts no engine, and the command says why, as verify does, with exit 4.
#include "commands.h"
#include "package_check.h"
#include "payload_check.h"
#include "process/command_line.h"
#include "process/engine_launch.h"
#include "tool_error.h"
#include "tool_system.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace setup::pkgtool {

namespace {

// Where the loader writes the engine differs from run to run (a private folder in the temporary
// folder); the line names this stand-in unless --engine gives another.
constexpr const char* kStandInEngine = "engine.exe";

struct EngineLineOptions {
  std::string package;
  std::vector<std::string> tail;
  std::optional<std::string> rawTail;
  std::optional<std::string> packagePath;
  std::string engine = kStandInEngine;
};

// The tail the loader would be given for `arguments` typed after the package's name: each
// written as the loader writes a path, in quotes where it holds a separator (an empty one as an
// empty pair of quotes), with one blank between them.
std::string TailOf(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (!tail.empty())
      tail += ' ';
    tail += argument.empty() ? "\"\"" : EngineCommandLinePath(argument);
  }
  return tail;
}

void PrintEngineLine(const EngineLineOptions& o) {
  if (o.rawTail && !o.tail.empty())
    Fail(kUsage, "give the tail as arguments or as --tail, not both");
  Bytes bytes = ReadInput(o.package, "the package");
  PackageReport report = CheckPackage(o.package, bytes);
  if (!report.loaderAccepts) {
    const Check* failed = report.FirstFailure();
    Fail(kDamaged, o.package + ": the loader starts no engine for it: " +
                       (failed ? failed->detail : "the checks did not complete"));
  }
  if (report.payload && report.payload->state == PayloadCheck::State::kDamaged)
    std::cerr << "pkgtool: warning: " << o.package << ": " << PayloadNote(*report.payload)
              << "; the engine would be started all the same\n";
  // The loader is given its own path in full by the system.
  std::string path = o.packagePath.value_or(PathText(std::filesystem::absolute(PathOf(o.package))));
  std::string tail = GetCommandTail(o.rawTail ? *o.rawTail : TailOf(o.tail));
  const OffsetTable& t = *report.table;
  std::cout << BuildEngineCommandLine(o.engine, BuildEngineParameters(path, t.OffsetMessages,
                                                                      t.OffsetSetupData,
                                                                      t.OffsetPayload, tail))
            << "\n";
}

} // namespace

void AddEngineLineCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<EngineLineOptions>();
  CLI::App* line = app.add_subcommand(
      "engine-line", "print the command line the loader would start the package's engine with, "
                     "for starting and debugging an engine by hand");
  line->add_option("PACKAGE", o->package, "the package")->required()->type_name("FILE");
  line->add_option("TAIL", o->tail,
                   "what a user would type behind the package's name (put -- in front of "
                   "arguments that begin with -)")
      ->type_name("ARGUMENT");
  line->add_option("--tail", o->rawTail,
                   "the command tail exactly as the system would hand it to the loader, "
                   "instead of TAIL arguments")
      ->type_name("TEXT");
  line->add_option("--package-path", o->packagePath,
                   "the package's path as the engine should see it (say C:\\setup.exe, or a "
                   "Wine path); default: PACKAGE made absolute")
      ->type_name("PATH");
  line->add_option("--engine", o->engine,
                   "the engine file's path at the line's start, which the loader chooses at run "
                   "time")
      ->capture_default_str()
      ->type_name("PATH");
  line->footer("The line is the loader's own: the engine's path, then /ZK2, the package's path "
               "(quoted when it holds a blank), the offsets of the messages, the setup data and "
               "the payload, and the tail unchanged.\n");
  line->callback([o, &exitCode] {
    PrintEngineLine(*o);
    exitCode = kOk;
  });
}

} // namespace setup::pkgtool
