// The languages the loader's own texts are translated into: messages/<name>.txt, each written in
// the Windows ANSI code page of its language, and the defaults (messages/default.txt, English).
// A language is named as pkgtool's files are ("japanese"), by its BCP 47 tag ("ja", "ja-JP") or
// by Windows' culture name ("zh-CHS"), in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup::pkgtool {

struct Language {
  std::string_view name; // as pkgtool's files name it, the name of its file without ".txt"
  unsigned codePage;     // the ANSI code page of Windows set up for this language
  std::uint16_t id;      // its Windows language identifier (LANGID), as resources record it
  std::string_view description;
  // The tags that name it: the first is its own (that of `id`), the others are its BCP 47
  // language and script tags and the culture names Windows gives it.
  std::span<const std::string_view> tags;

  std::string_view Tag() const { return tags.front(); }
};

// Every language, English (the defaults) first, then by name.
std::span<const Language> Languages();

// The language `name` names, by its file's name or one of its tags (any case, "_" for "-"); a
// tag with more subtags than the language's (de-AT, zh-Hans-HK) names the language of its
// longest known prefix, as a BCP 47 lookup does. nullptr when there is none, or more than one.
const Language* FindLanguage(std::string_view name);

// For a name FindLanguage does not know: the languages it most likely meant (those whose
// description holds it as a word, those sharing its primary tag, else those whose name or a tag
// is a typo or two away), best first; empty when none is close.
std::vector<const Language*> SuggestLanguages(std::string_view name);

// The language whose identifier is `id`; nullptr for one pkgtool has no texts of.
const Language* LanguageOfId(std::uint16_t id);

// The source of a language's texts as pkgtool carries it (default.txt for English); empty when it
// has no file.
std::string_view LanguageSource(const Language& language);

// The 145 texts of `language` in `codePage`: the defaults with the language's texts in their
// place, each as pkgtool carries it with its installed copy (share/<project>/NAME.txt) over it
// where there is one. Throws SourceError as ParseMessagesSource does; an installed file that
// cannot be read fails with exit 3.
std::vector<std::string> LanguageTexts(const Language& language, unsigned codePage);

// The language's default FileDescription, "%1" standing for the application's name: the
// FileDescription= line of its file (installed copy first), else of the defaults'.
std::string LanguageFileDescription(const Language& language);

} // namespace setup::pkgtool
