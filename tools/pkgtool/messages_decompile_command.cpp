// pkgtool messages decompile BINARY -o SOURCE: the source of a binary messages file, or of the
// messages a package carries, written so that compiling it gives the same texts back.
#include "messages_command.h"
#include "messages_compilation.h"
#include "messages_source.h"
#include "package_check.h"
#include "product_resources.h"
#include "tool_system.h"

namespace setup::pkgtool {

namespace {

// The messages of the package `bytes` and the code page to read them in: --codepage or
// --language when given, else the package's record, else the default.
std::pair<std::vector<std::string>, unsigned> PackageMessages(const MessagesOptions& o,
                                                              const Bytes& bytes) {
  unsigned codePage = o.codePage || o.language
                          ? ChooseTexts(o.language, o.codePage).codePage
                          : ChooseReadingCodePage(ReadResources(bytes), std::nullopt).codePage;
  PackageReport report = CheckPackage(o.input, bytes, codePage);
  if (report.allMessages.empty()) {
    const Check* failed = report.FirstFailure();
    Fail(kDamaged,
         o.input + ": " + (failed ? failed->detail : std::string("the checks did not complete")));
  }
  return {report.allMessages, codePage};
}

void Decompile(const MessagesOptions& o) {
  if (SameFile(o.input, o.output))
    Fail(kUsage, "-o '" + o.output + "' is also the input; write elsewhere");
  Bytes bytes = ReadInput(o.input, "the messages file");
  std::string source;
  if (!IsMessagesBinary(bytes) && bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
    auto [texts, codePage] = PackageMessages(o, bytes);
    source = FormatMessagesSource(texts, codePage);
  } else {
    unsigned codePage = ChooseTexts(o.language, o.codePage).codePage;
    try {
      source = FormatMessagesSource(ParseMessagesBinary(bytes), codePage);
    } catch (const SourceError& error) {
      Fail(kDamaged, o.input + ": " + error.what());
    }
  }
  WriteOutput(o.output, source.data(), source.size());
}

} // namespace

void AddMessagesDecompileCommand(CLI::App& messages, int& exitCode) {
  AddMessagesVerb(messages, "decompile",
                  "write the source of a binary messages file, or of a package's messages (read "
                  "in the code page the package records)",
                  "BINARY", Decompile, exitCode);
}

} // namespace setup::pkgtool
