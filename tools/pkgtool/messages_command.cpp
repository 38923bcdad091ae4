// pkgtool messages compile SOURCE -o BINARY, and decompile BINARY -o SOURCE.
#include "messages_command.h"

#include "builder/messages_writer.h"
#include "commands.h"
#include "messages/messages_format.h"
#include "messages_source.h"

#include <cstring>
#include <iostream>
#include <memory>

namespace setup::pkgtool {

std::vector<std::string> LoadMessageTexts(const std::string& path, unsigned codePage) {
  Bytes file = ReadInput(path, "the messages");
  try {
    if (file.size() >= kMessagesIdSize &&
        std::memcmp(file.data(), kMessagesId, kMessagesIdSize) == 0)
      return ParseMessagesBinary(file);
    return ParseMessagesSource(std::string(file.begin(), file.end()), codePage);
  } catch (const SourceError& error) {
    Fail(kUsage, path + ": " + error.what());
  }
}

Bytes CompileMessages(const std::vector<std::string>& texts, const std::string& from) {
  Bytes file;
  try {
    file = BuildMessagesFile(texts);
  } catch (const std::invalid_argument& error) {
    Fail(kUsage, from + ": " + error.what() + "; the loader takes at most 65528 bytes of messages");
  }
  if (file.size() > kMaxMessagesSize)
    Fail(kUsage, from + ": the messages file would be " + std::to_string(file.size()) +
                     " bytes; the loader takes at most 65528: shorten the texts");
  // One byte a character: the lengths in the code page are the lengths in characters.
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i].size() > kMaxTextLength)
      std::cerr << "pkgtool: note: message " << i << " is " << texts[i].size()
                << " characters long; the loader shows only the first 255\n";
  return file;
}

namespace {

struct MessagesOptions {
  std::string input, output;
  unsigned codePage = kDefaultCodePage;
};

void Compile(const MessagesOptions& o) {
  if (SameFile(o.input, o.output))
    Fail(kUsage, "-o '" + o.output + "' is also the input; write elsewhere");
  unsigned codePage = CheckedCodePage(o.codePage);
  Bytes bytes = ReadInput(o.input, "the source");
  std::vector<std::string> texts;
  try {
    texts = ParseMessagesSource(std::string(bytes.begin(), bytes.end()), codePage);
  } catch (const SourceError& error) {
    Fail(kUsage, o.input + ": " + error.what());
  }
  Bytes file = CompileMessages(texts, o.input);
  WriteOutput(o.output, file.data(), file.size());
}

void Decompile(const MessagesOptions& o) {
  if (SameFile(o.input, o.output))
    Fail(kUsage, "-o '" + o.output + "' is also the input; write elsewhere");
  unsigned codePage = CheckedCodePage(o.codePage);
  Bytes bytes = ReadInput(o.input, "the messages file");
  std::string source;
  try {
    source = FormatMessagesSource(ParseMessagesBinary(bytes), codePage);
  } catch (const SourceError& error) {
    Fail(kDamaged, o.input + ": " + error.what());
  }
  WriteOutput(o.output, source.data(), source.size());
}

void AddVerb(CLI::App& messages, const char* name, const char* description, const char* input,
             void (*run)(const MessagesOptions&), int& exitCode) {
  auto options = std::make_shared<MessagesOptions>();
  CLI::App* verb = messages.add_subcommand(name, description);
  verb->add_option(input, options->input, "the file to read")->required()->type_name("FILE");
  verb->add_option("-o", options->output, "the file to write")->required()->type_name("FILE");
  verb->add_option("--codepage", options->codePage,
                   "the package's code page (single-byte: 874, 1250 to 1258)")
      ->capture_default_str()
      ->type_name("N");
  verb->callback([options, run, &exitCode] {
    run(*options);
    exitCode = kOk;
  });
}

} // namespace

void AddMessagesCommand(CLI::App& app, int& exitCode) {
  CLI::App* messages = app.add_subcommand("messages", "compile or decompile a messages file");
  messages->require_subcommand(1);
  messages->footer(
      "Source format: UTF-8 text, one N=text line per message (N from 0 to 144); lines that\n"
      "are empty or start with # are ignored. Escapes: \\n line break, \\\\ backslash, \\xHH\n"
      "the byte HH as it is (not 00). The texts are written in --codepage (default 1252).\n");
  AddVerb(*messages, "compile", "write the binary messages file of a source", "SOURCE", Compile,
          exitCode);
  AddVerb(*messages, "decompile", "write the source of a binary messages file", "BINARY", Decompile,
          exitCode);
}

} // namespace setup::pkgtool
