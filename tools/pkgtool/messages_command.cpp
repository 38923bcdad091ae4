// pkgtool messages: the group of compile and decompile, whose help describes the source format,
// and the options both verbs take.
#include "messages_command.h"

#include "commands.h"
#include "tool_error.h"

#include <memory>

namespace setup::pkgtool {

void AddMessagesVerb(CLI::App& messages, const char* name, const char* description,
                     const char* input, void (*run)(const MessagesOptions&), int& exitCode) {
  // Shared with the callback, since the parser stores into these fields after this function has
  // returned.
  auto options = std::make_shared<MessagesOptions>();
  CLI::App* verb = messages.add_subcommand(name, description);
  verb->add_option(input, options->input, "the file to read")->required()->type_name("FILE");
  verb->add_option("-o", options->output, "the file to write")->required()->type_name("FILE");
  // Stays an empty optional when not given, so run can tell an omitted language from a named one.
  verb->add_option("--language", options->language,
                   "the language whose texts a source changes, and its code page (see pkgtool "
                   "languages; default: English, the loader's own texts)")
      ->type_name("NAME");
  // The parser only converts the value to a number; the list in the help is not enforced here.
  verb->add_option("--codepage", options->codePage,
                   "the package's code page (874, 1250 to 1258, 932, 936, 949, 950; default: "
                   "the language's, 1252 for English)")
      ->type_name("N");
  verb->callback([options, run, &exitCode] {
    run(*options);
    // Reached only if run returns; an exception it throws leaves through app.parse instead.
    exitCode = kOk;
  });
}

void AddMessagesCommand(CLI::App& app, int& exitCode) {
  CLI::App* messages = app.add_subcommand("messages", "compile or decompile a messages file");
  // A bare "pkgtool messages" is therefore a parse error, which main reports as a usage error.
  messages->require_subcommand(1);
  // The range 0 to 144 mirrors the 145 texts, so a change of that count must be repeated here.
  messages->footer(
      "Source format: UTF-8 text, one N=text line per message (N from 0 to 144 at the start of\n"
      "the line, '=' right behind it; every blank after '=' is part of the text); lines that\n"
      "are empty or start with # are ignored. A source lists the texts it changes: the others\n"
      "keep those of --language (default: the loader's own), and N= empties one. The loader's\n"
      "own texts (62, 85, 86, 109, 110, 113) cannot be empty, 113 must hold %1 (the only text\n"
      "the loader fills in), and an error text (85, 86, 110) holds at most 255 bytes in the\n"
      "code page. Escapes: \\n line break, \\\\ backslash, \\xHH the byte HH as it is (not 00).\n"
      "The texts are written in --codepage. FileDescription=text sets build's default\n"
      "FileDescription (%1 the application's name).\n");
  AddMessagesCompileCommand(*messages, exitCode);
  AddMessagesDecompileCommand(*messages, exitCode);
}

} // namespace setup::pkgtool
