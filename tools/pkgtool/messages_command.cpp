// pkgtool messages compile SOURCE -o BINARY, and decompile BINARY -o SOURCE; pkgtool languages.
#include "messages_command.h"

#include "builder/messages_writer.h"
#include "commands.h"
#include "messages/messages_format.h"
#include "messages/setup_messages.h"
#include "messages_source.h"
#include "package_check.h"
#include "package_text.h"
#include "product_resources.h"

#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

namespace setup::pkgtool {

namespace {

// Whether `file` is a binary messages file, or the start of one cut short.
bool IsMessagesBinary(const Bytes& file) {
  std::size_t compared = std::min(file.size(), kMessagesIdSize);
  return !file.empty() && std::memcmp(file.data(), kMessagesId, compared) == 0;
}

} // namespace

TextChoice ChooseTexts(const std::optional<std::string>& language,
                       const std::optional<unsigned>& codePage) {
  const Language* chosen = language ? FindLanguage(*language) : &Languages()[0];
  if (chosen == nullptr) {
    std::string meant;
    std::vector<const Language*> suggested = SuggestLanguages(*language);
    for (std::size_t i = 0; i < suggested.size(); ++i)
      meant += (i == 0                      ? "; did you mean "
                : i + 1 == suggested.size() ? " or "
                                            : ", ") +
               std::string(suggested[i]->name) + " (" + std::string(suggested[i]->Tag()) + ")";
    Fail(kUsage, "--language " + *language + " is not a language pkgtool has" + meant +
                     (meant.empty() ? "; " : "? ") + "pkgtool languages lists them");
  }
  return {chosen, CheckedCodePage(codePage.value_or(chosen->codePage))};
}

std::string MessagesOrigin(const TextChoice& choice, const std::optional<std::string>& path) {
  if (path)
    return *path;
  return choice.language == &Languages()[0] ? "the default messages"
                                            : "--language " + std::string(choice.language->name);
}

std::vector<std::string> LoadMessageTexts(const TextChoice& choice,
                                          const std::optional<std::string>& path) {
  std::vector<std::string> texts;
  try {
    texts = LanguageTexts(*choice.language, choice.codePage);
  } catch (const SourceError& error) {
    Fail(kUsage, MessagesOrigin(choice, std::nullopt) + ": " + error.what() +
                     "; give the --codepage of that language or none");
  }
  if (!path)
    return texts;
  Bytes file = ReadInput(*path, "the messages");
  try {
    if (IsMessagesBinary(file))
      return ParseMessagesBinary(file);
    return Overlay(texts,
                   ParseMessagesSource(std::string(file.begin(), file.end()), choice.codePage));
  } catch (const SourceError& error) {
    Fail(kUsage, *path + ": " + error.what());
  }
}

Bytes CompileMessages(const std::vector<std::string>& texts, const std::string& from,
                      unsigned codePage, const std::optional<std::string>& appName) {
  Bytes file;
  try {
    file = BuildMessagesFile(texts);
  } catch (const std::invalid_argument& error) {
    Fail(kUsage, from + ": " + error.what() + "; the loader takes at most 65528 bytes of messages");
  }
  if (file.size() > kMaxMessagesSize)
    Fail(kUsage, from + ": the messages file would be " + std::to_string(file.size()) +
                     " bytes; the loader takes at most 65528: shorten the texts");
  auto text = [&](int number) { return texts[static_cast<std::size_t>(number)]; };
  std::vector<std::string> problems = LoaderTextProblems(text);
  if (!problems.empty())
    Fail(kUsage, from + ": " + problems.front());
  for (const std::string& warning : LoaderTextWarnings(
           text, [&](const std::string& bytes) { return ShownText(bytes, codePage); }))
    std::cerr << "pkgtool: warning: " << from << ": " << warning << "\n";
  if (appName) {
    std::size_t prompt = ExpandedPrompt(texts[kMsgStartupPrompt], *appName).size();
    if (prompt > kMaxTextLength)
      Fail(kUsage, from + ": the prompt, message 113 with --app-name, is " +
                       std::to_string(prompt) + " bytes in code page " + std::to_string(codePage) +
                       "; the loader shows at most 255: shorten the message or the name");
  }
  return file;
}

std::string DefaultFileDescription(const TextChoice& choice, const std::optional<std::string>& path,
                                   const std::string& appName) {
  std::optional<std::string> pattern;
  if (path) {
    Bytes file = ReadInput(*path, "the messages");
    if (!IsMessagesBinary(file))
      pattern = SourceFileDescription(std::string(file.begin(), file.end()));
  }
  return ExpandedPrompt(pattern.value_or(LanguageFileDescription(*choice.language)), appName);
}

namespace {

struct MessagesOptions {
  std::string input, output;
  std::optional<std::string> language;
  std::optional<unsigned> codePage;
};

void Compile(const MessagesOptions& o) {
  if (SameFile(o.input, o.output))
    Fail(kUsage, "-o '" + o.output + "' is also the input; write elsewhere");
  TextChoice choice = ChooseTexts(o.language, o.codePage);
  RequireReadableFile(o.input, "the source");
  std::vector<std::string> texts = LoadMessageTexts(choice, o.input);
  Bytes file = CompileMessages(texts, o.input, choice.codePage);
  WriteOutput(o.output, file.data(), file.size());
}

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

void AddVerb(CLI::App& messages, const char* name, const char* description, const char* input,
             void (*run)(const MessagesOptions&), int& exitCode) {
  auto options = std::make_shared<MessagesOptions>();
  CLI::App* verb = messages.add_subcommand(name, description);
  verb->add_option(input, options->input, "the file to read")->required()->type_name("FILE");
  verb->add_option("-o", options->output, "the file to write")->required()->type_name("FILE");
  verb->add_option("--language", options->language,
                   "the language whose texts a source changes, and its code page (see pkgtool "
                   "languages; default: English, the loader's own texts)")
      ->type_name("NAME");
  verb->add_option("--codepage", options->codePage,
                   "the package's code page (874, 1250 to 1258, 932, 936, 949, 950; default: "
                   "the language's, 1252 for English)")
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
      "Source format: UTF-8 text, one N=text line per message (N from 0 to 144 at the start of\n"
      "the line, '=' right behind it; every blank after '=' is part of the text); lines that\n"
      "are empty or start with # are ignored. A source lists the texts it changes: the others\n"
      "keep those of --language (default: the loader's own), and N= empties one. The loader's\n"
      "own texts (62, 85, 86, 109, 110, 113) cannot be empty, 113 must hold %1 (the only text\n"
      "the loader fills in), and an error text (85, 86, 110) holds at most 255 bytes in the\n"
      "code page. Escapes: \\n line break, \\\\ backslash, \\xHH the byte HH as it is (not 00).\n"
      "The texts are written in --codepage. FileDescription=text sets build's default\n"
      "FileDescription (%1 the application's name).\n");
  AddVerb(*messages, "compile", "write the binary messages file of a source", "SOURCE", Compile,
          exitCode);
  AddVerb(*messages, "decompile",
          "write the source of a binary messages file, or of a package's messages (read in the "
          "code page the package records)",
          "BINARY", Decompile, exitCode);
}

void AddLanguagesCommand(CLI::App& app, int& exitCode) {
  CLI::App* languages = app.add_subcommand(
      "languages", "list the languages of the loader's texts, for build --language, with the "
                   "code page each is written in");
  auto json = std::make_shared<bool>(false);
  languages->add_flag("--json", *json, "print one JSON object");
  languages->footer(
      "--language takes the name, or any of the tags (BCP 47, and Windows' culture\n"
      "names), in any case; a tag with a region or script of its own, such as de-AT,\n"
      "takes the language of its first part.\n");
  languages->callback([json, &exitCode] {
    if (*json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const Language& language : Languages())
        list.push_back(
            {{"name", language.name},
             {"tag", language.Tag()},
             {"tags", std::vector<std::string>(language.tags.begin(), language.tags.end())},
             {"codePage", language.codePage},
             {"languageId", language.id},
             {"description", language.description}});
      std::cout
          << nlohmann::ordered_json{{"default", Languages()[0].name}, {"languages", list}}.dump()
          << "\n";
    } else {
      for (const Language& language : Languages()) {
        std::string tags;
        for (std::string_view tag : language.tags)
          tags += (tags.empty() ? "" : ", ") + std::string(tag);
        std::cout << std::left << std::setw(13) << language.name << std::right << std::setw(5)
                  << language.codePage << "  " << std::left << std::setw(24) << language.description
                  << tags << "\n";
      }
    }
    exitCode = kOk;
  });
}

} // namespace setup::pkgtool
