// pkgtool messages compile SOURCE -o BINARY: the binary messages file of a source, its texts
// over those of --language, checked as build checks them.
#include "messages_command.h"
#include "messages_compilation.h"
#include "tool_system.h"

namespace setup::pkgtool {

namespace {

void Compile(const MessagesOptions& o) {
  if (SameFile(o.input, o.output))
    Fail(kUsage, "-o '" + o.output + "' is also the input; write elsewhere");
  TextChoice choice = ChooseTexts(o.language, o.codePage);
  RequireReadableFile(o.input, "the source");
  std::vector<std::string> texts = LoadMessageTexts(choice, o.input);
  Bytes file = CompileMessages(texts, o.input, choice.codePage);
  WriteOutput(o.output, file.data(), file.size());
}

} // namespace

void AddMessagesCompileCommand(CLI::App& messages, int& exitCode) {
  AddMessagesVerb(messages, "compile", "write the binary messages file of a source", "SOURCE",
                  Compile, exitCode);
}

} // namespace setup::pkgtool
