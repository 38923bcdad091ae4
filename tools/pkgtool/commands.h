// The commands of pkgtool, each in a file of its own; main only wires them into one command line.
// Each Add function adds its subcommand to `app`; when the subcommand runs, its exit code goes to
// `exitCode`, and a failure is thrown as ToolError.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace setup::pkgtool {

void AddBuildCommand(CLI::App& app, int& exitCode);
void AddInspectCommand(CLI::App& app, int& exitCode);
void AddVerifyCommand(CLI::App& app, int& exitCode);
void AddMessagesCommand(CLI::App& app, int& exitCode);
void AddLanguagesCommand(CLI::App& app, int& exitCode);
void AddEngineLineCommand(CLI::App& app, int& exitCode);

} // namespace setup::pkgtool
