// pkgtool: builds, inspects and verifies setup packages, and converts messages files. This file
// only wires the commands (one file each) into one command line and reports how it ended: the
// exit code of the command, or the one line and exit code of its failure.
#include "commands.h"
#include "platform/program_arguments.h"
#include "tool_error.h"
#include "tool_system.h"

#include <iostream>

namespace setup::pkgtool {
namespace {

std::string ExitCodesHelp() {
  std::string help = "Exit codes:\n";
  for (const ExitCodeMeaning& row : kExitCodeMeanings)
    help += "  " + std::to_string(row.code) + "  " + row.meaning + "\n";
  return help;
}

int Main(int argc, char** systemArgv) {
  // Every text and path in UTF-8, on Windows as well.
  std::vector<std::string> arguments = Utf8Arguments(argc, systemArgv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments)
    pointers.push_back(argument.data());
  argc = static_cast<int>(pointers.size());
  char** argv = pointers.data();
  CLI::App app("pkgtool: builds, inspects and verifies setup packages", "pkgtool");
  app.set_version_flag("--version", std::string("pkgtool ") + SETUP_PROJECT_VERSION);
  app.require_subcommand(1);
  app.footer(std::string("Run pkgtool COMMAND --help for the options of a command.\n\n") +
             ExitCodesHelp());
  int exitCode = kOk;
  AddBuildCommand(app, exitCode);
  AddInspectCommand(app, exitCode);
  AddVerifyCommand(app, exitCode);
  AddMessagesCommand(app, exitCode);
  AddLanguagesCommand(app, exitCode);
  AddEngineLineCommand(app, exitCode);

  bool known = false;
  for (const CLI::App* sub : app.get_subcommands({}))
    known = known || (argc > 1 && sub->get_name() == argv[1]);
  if (argc > 1 && argv[1][0] != '-' && !known)
    Fail(kUsage, std::string("unknown command '") + argv[1] + "' (see pkgtool --help)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kOk;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return kOk;
  } catch (const CLI::ParseError& error) {
    // The one subcommand that was named, for the hint.
    std::string command;
    for (const CLI::App* sub : app.get_subcommands())
      command = sub->get_name();
    Fail(kUsage, std::string(error.what()) + " (see pkgtool " +
                     (command.empty() ? "" : command + " ") + "--help)");
  }
  return exitCode;
}

} // namespace
} // namespace setup::pkgtool

int main(int argc, char** argv) {
  try {
    int code = setup::pkgtool::Main(argc, argv);
    setup::pkgtool::FlushStandardOutput(); // a report that was lost is no success
    return code;
  } catch (const std::exception&) {
    setup::pkgtool::ToolError failure = setup::pkgtool::CurrentToolError();
    std::cerr << "pkgtool: " << failure.what() << "\n";
    return failure.Code();
  }
}
