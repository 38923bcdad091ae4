#include "messages_compilation.h"

#include "builder/messages_writer.h"
#include "messages/messages_file_layout.h"
#include "messages/setup_messages.h"
#include "messages_source.h"
#include "package_text.h"

#include <algorithm>
#include <cstring>

namespace setup::pkgtool {

bool IsMessagesBinary(const Bytes& file) {
  // Only the bytes both sides have are compared, so a file cut off inside the identifier still
  // counts as binary and is reported as damaged, not as a bad source line. An empty file would
  // match over zero bytes, hence the test for it below; it is then read as a source that changes
  // nothing.
  std::size_t compared = std::min(file.size(), kMessagesIdSize);
  return !file.empty() && std::memcmp(file.data(), kMessagesId, compared) == 0;
}

TextChoice ChooseTexts(const std::optional<std::string>& language,
                       const std::optional<unsigned>& codePage) {
  const Language* chosen = language ? FindLanguage(*language) : &Languages()[0];
  if (chosen == nullptr && language->find_first_not_of(" \t") == std::string::npos)
    Fail(kUsage, "--language '" + *language +
                     "' names no language; give a name or a tag (german, de, ja-JP, ...): "
                     "pkgtool languages lists them, and without --language the texts are English");
  if (chosen == nullptr) {
    std::string meant;
    std::vector<const Language*> suggested = SuggestLanguages(*language);
    for (std::size_t i = 0; i < suggested.size(); ++i)
      meant += (i == 0                      ? "; did you mean "
                : i + 1 == suggested.size() ? " or "
                                            : ", ") +
               std::string(suggested[i]->name) + " (" + std::string(suggested[i]->Tag()) + ")";
    Fail(kUsage, "--language '" + *language + "' is not a language pkgtool has" + meant +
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
    std::string source(file.begin(), file.end());
    texts = Overlay(texts, ParseMessagesSource(source, choice.codePage));
    for (const std::string& warning : SourceBlankWarnings(source))
      Warn(*path, warning);
    return texts;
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
    Warn(from, warning);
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
    // A binary file has no FileDescription line, so the language's pattern serves. An empty
    // "FileDescription=" in a source still counts as given.
    if (!IsMessagesBinary(file))
      pattern = SourceFileDescription(std::string(file.begin(), file.end()));
  }
  return ExpandedPrompt(pattern.value_or(LanguageFileDescription(*choice.language)), appName);
}

} // namespace setup::pkgtool
