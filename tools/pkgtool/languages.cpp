#include "languages.h"

#include "message_files.h"
#include "messages/messages_format.h"
#include "messages_source.h"
#include "tool_support.h"

#include <algorithm>
#include <system_error>

namespace setup::pkgtool {

namespace {

constexpr std::string_view kDefaultsFile = "default";

// English is the defaults' language; its texts are default.txt.
constexpr Language kLanguages[] = {
    {"english", 1252, "English (the defaults)"},
    {"arabic", 1256, "Arabic"},
    {"brazilian", 1252, "Portuguese (Brazil)"},
    {"bulgarian", 1251, "Bulgarian"},
    {"czech", 1250, "Czech"},
    {"danish", 1252, "Danish"},
    {"dutch", 1252, "Dutch"},
    {"estonian", 1257, "Estonian"},
    {"finnish", 1252, "Finnish"},
    {"french", 1252, "French"},
    {"german", 1252, "German"},
    {"greek", 1253, "Greek"},
    {"hebrew", 1255, "Hebrew"},
    {"hungarian", 1250, "Hungarian"},
    {"italian", 1252, "Italian"},
    {"japanese", 932, "Japanese"},
    {"korean", 949, "Korean"},
    {"latvian", 1257, "Latvian"},
    {"lithuanian", 1257, "Lithuanian"},
    {"norwegian", 1252, "Norwegian (Bokmal)"},
    {"polish", 1250, "Polish"},
    {"portuguese", 1252, "Portuguese (Portugal)"},
    {"russian", 1251, "Russian"},
    {"simpchinese", 936, "Chinese (Simplified)"},
    {"spanish", 1252, "Spanish"},
    {"swedish", 1252, "Swedish"},
    {"thai", 874, "Thai"},
    {"tradchinese", 950, "Chinese (Traditional)"},
    {"turkish", 1254, "Turkish"},
    {"ukrainian", 1251, "Ukrainian"},
    {"vietnamese", 1258, "Vietnamese"},
};

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == y; });
}

std::string_view CarriedSource(std::string_view name) {
  for (const MessageFile& file : MessageFiles())
    if (file.name == name)
      return file.source;
  return {};
}

// `texts` with those of the messages file `name` over them: the one pkgtool carries, then the
// installed copy where there is one, so that an installation can change what it lists.
std::vector<std::string> WithFile(std::vector<std::string> texts, std::string_view name,
                                  unsigned codePage) {
  texts =
      Overlay(std::move(texts), ParseMessagesSource(std::string(CarriedSource(name)), codePage));
  std::filesystem::path installed = InstalledDataFolder() / (std::string(name) + ".txt");
  std::error_code error;
  if (!std::filesystem::is_regular_file(installed, error))
    return texts;
  Bytes bytes = ReadInput(PathText(installed), "the installed messages");
  return Overlay(std::move(texts),
                 ParseMessagesSource(std::string(bytes.begin(), bytes.end()), codePage));
}

} // namespace

std::span<const Language> Languages() {
  return kLanguages;
}

const Language* FindLanguage(std::string_view name) {
  for (const Language& language : kLanguages)
    if (SameName(name, language.name))
      return &language;
  return nullptr;
}

std::string_view LanguageSource(const Language& language) {
  return CarriedSource(&language == &kLanguages[0] ? kDefaultsFile : language.name);
}

std::vector<std::string> LanguageTexts(const Language& language, unsigned codePage) {
  // The defaults are ASCII, so they can be written in every code page.
  std::vector<std::string> texts =
      WithFile(std::vector<std::string>(kMessageCount), kDefaultsFile, codePage);
  if (&language != &kLanguages[0])
    texts = WithFile(std::move(texts), language.name, codePage);
  return texts;
}

} // namespace setup::pkgtool
