#include "languages.h"

#include "message_files.h"
#include "messages/messages_file_layout.h"
#include "messages_source.h"
#include "tool_system.h"

#include <algorithm>
#include <system_error>

namespace setup::pkgtool {

namespace {

using Tags = std::string_view[];

constexpr std::string_view kDefaultsFile = "default";

// Each language's own tag first (that of its LANGID, as Windows names its culture), then the
// other names a packager types for it: the bare language tag, the script tags of Chinese, and
// Windows' older culture names (zh-CHS, zh-CHT, no).
constexpr std::string_view kEnglish[] = {"en-US", "en"};
constexpr std::string_view kArabic[] = {"ar-SA", "ar"};
constexpr std::string_view kBrazilian[] = {"pt-BR"};
constexpr std::string_view kBulgarian[] = {"bg-BG", "bg"};
constexpr std::string_view kCzech[] = {"cs-CZ", "cs"};
constexpr std::string_view kDanish[] = {"da-DK", "da"};
constexpr std::string_view kDutch[] = {"nl-NL", "nl"};
constexpr std::string_view kEstonian[] = {"et-EE", "et"};
constexpr std::string_view kFinnish[] = {"fi-FI", "fi"};
constexpr std::string_view kFrench[] = {"fr-FR", "fr"};
constexpr std::string_view kGerman[] = {"de-DE", "de"};
constexpr std::string_view kGreek[] = {"el-GR", "el"};
constexpr std::string_view kHebrew[] = {"he-IL", "he"};
constexpr std::string_view kHungarian[] = {"hu-HU", "hu"};
constexpr std::string_view kItalian[] = {"it-IT", "it"};
constexpr std::string_view kJapanese[] = {"ja-JP", "ja"};
constexpr std::string_view kKorean[] = {"ko-KR", "ko"};
constexpr std::string_view kLatvian[] = {"lv-LV", "lv"};
constexpr std::string_view kLithuanian[] = {"lt-LT", "lt"};
constexpr std::string_view kNorwegian[] = {"nb-NO", "nb", "no", "no-NO"};
constexpr std::string_view kPolish[] = {"pl-PL", "pl"};
constexpr std::string_view kPortuguese[] = {"pt-PT"};
constexpr std::string_view kRussian[] = {"ru-RU", "ru"};
constexpr std::string_view kSimplifiedChinese[] = {"zh-CN", "zh-Hans", "zh-SG", "zh-CHS"};
constexpr std::string_view kSpanish[] = {"es-ES", "es"};
constexpr std::string_view kSwedish[] = {"sv-SE", "sv"};
constexpr std::string_view kThai[] = {"th-TH", "th"};
constexpr std::string_view kTraditionalChinese[] = {"zh-TW", "zh-Hant", "zh-HK", "zh-MO", "zh-CHT"};
constexpr std::string_view kTurkish[] = {"tr-TR", "tr"};
constexpr std::string_view kUkrainian[] = {"uk-UA", "uk"};
constexpr std::string_view kVietnamese[] = {"vi-VN", "vi"};

// English is the defaults' language; its texts are default.txt. The identifiers are Windows'
// LANGIDs of the tags first listed (0x0C0A: Spanish with the modern sort, as Windows sets up).
constexpr Language kLanguages[] = {
    {"english", 1252, 0x0409, "English (the defaults)", kEnglish},
    {"arabic", 1256, 0x0401, "Arabic", kArabic},
    {"brazilian", 1252, 0x0416, "Portuguese (Brazil)", kBrazilian},
    {"bulgarian", 1251, 0x0402, "Bulgarian", kBulgarian},
    {"czech", 1250, 0x0405, "Czech", kCzech},
    {"danish", 1252, 0x0406, "Danish", kDanish},
    {"dutch", 1252, 0x0413, "Dutch", kDutch},
    {"estonian", 1257, 0x0425, "Estonian", kEstonian},
    {"finnish", 1252, 0x040B, "Finnish", kFinnish},
    {"french", 1252, 0x040C, "French", kFrench},
    {"german", 1252, 0x0407, "German", kGerman},
    {"greek", 1253, 0x0408, "Greek", kGreek},
    {"hebrew", 1255, 0x040D, "Hebrew", kHebrew},
    {"hungarian", 1250, 0x040E, "Hungarian", kHungarian},
    {"italian", 1252, 0x0410, "Italian", kItalian},
    {"japanese", 932, 0x0411, "Japanese", kJapanese},
    {"korean", 949, 0x0412, "Korean", kKorean},
    {"latvian", 1257, 0x0426, "Latvian", kLatvian},
    {"lithuanian", 1257, 0x0427, "Lithuanian", kLithuanian},
    {"norwegian", 1252, 0x0414, "Norwegian (Bokmal)", kNorwegian},
    {"polish", 1250, 0x0415, "Polish", kPolish},
    {"portuguese", 1252, 0x0816, "Portuguese (Portugal)", kPortuguese},
    {"russian", 1251, 0x0419, "Russian", kRussian},
    {"simpchinese", 936, 0x0804, "Chinese (Simplified)", kSimplifiedChinese},
    {"spanish", 1252, 0x0C0A, "Spanish", kSpanish},
    {"swedish", 1252, 0x041D, "Swedish", kSwedish},
    {"thai", 874, 0x041E, "Thai", kThai},
    {"tradchinese", 950, 0x0404, "Chinese (Traditional)", kTraditionalChinese},
    {"turkish", 1254, 0x041F, "Turkish", kTurkish},
    {"ukrainian", 1251, 0x0422, "Ukrainian", kUkrainian},
    {"vietnamese", 1258, 0x042A, "Vietnamese", kVietnamese},
};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == '_' ? '-' : c;
}

std::string Folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// The language one of whose names is `folded` (already Folded) exactly.
const Language* Exactly(const std::string& folded) {
  for (const Language& language : kLanguages) {
    if (folded == language.name)
      return &language;
    for (std::string_view tag : language.tags)
      if (folded == Folded(tag))
        return &language;
  }
  return nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Whether `word` stands in `text` as a word of its own.
bool HoldsWord(const std::string& text, const std::string& word) {
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if ((at == 0 || !letter(text[at - 1])) &&
        (at + word.size() == text.size() || !letter(text[at + word.size()])))
      return true;
  return false;
}

std::string_view CarriedSource(std::string_view name) {
  for (const MessageFile& file : MessageFiles())
    if (file.name == name)
      return file.source;
  return {};
}

// The installed copy of the messages file `name`, where an installation has one.
std::optional<std::string> InstalledSource(std::string_view name) {
  std::filesystem::path installed = InstalledDataFolder() / (std::string(name) + ".txt");
  std::error_code error;
  if (!std::filesystem::is_regular_file(installed, error))
    return std::nullopt;
  Bytes bytes = ReadInput(PathText(installed), "the installed messages");
  return std::string(bytes.begin(), bytes.end());
}

// `texts` with those of the messages file `name` over them: the one pkgtool carries, then the
// installed copy where there is one, so that an installation can change what it lists.
std::vector<std::string> WithFile(std::vector<std::string> texts, std::string_view name,
                                  unsigned codePage) {
  texts =
      Overlay(std::move(texts), ParseMessagesSource(std::string(CarriedSource(name)), codePage));
  if (std::optional<std::string> installed = InstalledSource(name))
    return Overlay(std::move(texts), ParseMessagesSource(*installed, codePage));
  return texts;
}

std::string_view FileName(const Language& language) {
  return &language == &kLanguages[0] ? kDefaultsFile : language.name;
}

// The FileDescription= of the messages file `name`: its installed copy's, else the carried one's.
std::optional<std::string> FileDescriptionOf(std::string_view name) {
  if (std::optional<std::string> installed = InstalledSource(name))
    if (std::optional<std::string> description = SourceFileDescription(*installed))
      return description;
  return SourceFileDescription(std::string(CarriedSource(name)));
}

} // namespace

std::span<const Language> Languages() {
  return kLanguages;
}

const Language* FindLanguage(std::string_view name) {
  std::string folded = Folded(name);
  for (;;) {
    if (const Language* found = Exactly(folded))
      return found;
    // A BCP 47 lookup: drop the last subtag (and a lone one before it, such as a private-use
    // "x") until a known tag remains.
    std::size_t dash = folded.rfind('-');
    if (dash == std::string::npos)
      return nullptr;
    folded.resize(dash);
    if (folded.size() >= 2 && folded[folded.size() - 2] == '-')
      folded.resize(folded.size() - 2);
  }
}

namespace {

// Names that are no language tag but are often written for one: ISO 639-2 codes (three letters,
// bibliographic and terminology forms) and country codes, each with the primary tag it stands
// for. They are suggested, never taken: "uk" is Ukrainian, not the United Kingdom.
struct ShortForm {
  std::string_view written, primary;
};
constexpr ShortForm kShortForms[] = {
    {"ara", "ar"}, {"bul", "bg"}, {"chi", "zh"}, {"zho", "zh"}, {"cn", "zh"},  {"chs", "zh"},
    {"cht", "zh"}, {"tw", "zh"},  {"hk", "zh"},  {"cze", "cs"}, {"ces", "cs"}, {"cz", "cs"},
    {"dan", "da"}, {"dk", "da"},  {"dut", "nl"}, {"nld", "nl"}, {"eng", "en"}, {"gb", "en"},
    {"us", "en"},  {"est", "et"}, {"ee", "et"},  {"fin", "fi"}, {"fre", "fr"}, {"fra", "fr"},
    {"ger", "de"}, {"deu", "de"}, {"gre", "el"}, {"ell", "el"}, {"gr", "el"},  {"heb", "he"},
    {"il", "he"},  {"iw", "he"},  {"hun", "hu"}, {"ita", "it"}, {"jpn", "ja"}, {"jp", "ja"},
    {"kor", "ko"}, {"kr", "ko"},  {"lav", "lv"}, {"lit", "lt"}, {"nor", "nb"}, {"nob", "nb"},
    {"pol", "pl"}, {"por", "pt"}, {"br", "pt"},  {"rus", "ru"}, {"spa", "es"}, {"esp", "es"},
    {"swe", "sv"}, {"se", "sv"},  {"tha", "th"}, {"tur", "tr"}, {"ukr", "uk"}, {"ua", "uk"},
    {"vie", "vi"}, {"vn", "vi"},
};

} // namespace

std::vector<const Language*> SuggestLanguages(std::string_view name) {
  std::string folded = Folded(name);
  std::vector<const Language*> found;
  if (folded.empty())
    return found;
  std::string primary = folded.substr(0, folded.find('-'));
  for (const ShortForm& form : kShortForms)
    if (primary == form.written)
      primary = form.primary;
  for (const Language& language : kLanguages) {
    bool samePrimary = false;
    for (std::string_view tag : language.tags)
      samePrimary = samePrimary || Folded(tag.substr(0, tag.find('-'))) == primary;
    if ((folded.size() >= 3 && HoldsWord(Folded(language.description), folded)) ||
        (folded.size() >= 4 && language.name.find(folded) != std::string_view::npos) ||
        (primary.size() == 2 && samePrimary))
      found.push_back(&language);
  }
  if (!found.empty())
    return found;
  // Typos: the languages nearest by name or tag, if near enough to be one.
  std::size_t best = std::max<std::size_t>(1, std::min<std::size_t>(2, folded.size() / 3));
  for (const Language& language : kLanguages) {
    std::size_t distance = Distance(folded, language.name);
    for (std::string_view tag : language.tags)
      if (tag.size() > 2)
        distance = std::min(distance, Distance(folded, Folded(tag)));
    if (distance < best)
      found.clear();
    if (distance <= best) {
      best = distance;
      found.push_back(&language);
    }
  }
  return found;
}

const Language* LanguageOfId(std::uint16_t id) {
  for (const Language& language : kLanguages)
    if (language.id == id)
      return &language;
  return nullptr;
}

std::string_view LanguageSource(const Language& language) {
  return CarriedSource(FileName(language));
}

std::vector<std::string> LanguageTexts(const Language& language, unsigned codePage) {
  // The defaults are ASCII, so they can be written in every code page.
  std::vector<std::string> texts =
      WithFile(std::vector<std::string>(kMessageCount), kDefaultsFile, codePage);
  if (&language != &kLanguages[0])
    texts = WithFile(std::move(texts), language.name, codePage);
  return texts;
}

std::string LanguageFileDescription(const Language& language) {
  if (std::optional<std::string> own = FileDescriptionOf(FileName(language)))
    return *own;
  return FileDescriptionOf(kDefaultsFile).value_or("%1");
}

} // namespace setup::pkgtool
