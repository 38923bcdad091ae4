// pkgtool messages: the group of the two verbs, compile and decompile (a file of its own each),
// with the options both take.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace setup::pkgtool {

// What a messages verb is given: the file it reads and the one it writes, and the texts'
// language and code page.
struct MessagesOptions {
  std::string input, output;
  std::optional<std::string> language;
  std::optional<unsigned> codePage;
};

// Adds the verb `name` to `messages` with the options every verb takes, `input` naming the file
// it reads; when the verb runs, `run` does its work and `exitCode` becomes 0.
void AddMessagesVerb(CLI::App& messages, const char* name, const char* description,
                     const char* input, void (*run)(const MessagesOptions&), int& exitCode);

// pkgtool messages compile SOURCE -o BINARY.
void AddMessagesCompileCommand(CLI::App& messages, int& exitCode);

// pkgtool messages decompile BINARY -o SOURCE.
void AddMessagesDecompileCommand(CLI::App& messages, int& exitCode);

} // namespace setup::pkgtool
