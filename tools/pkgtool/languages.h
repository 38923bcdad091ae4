// The languages the loader's own texts are translated into: messages/<name>.txt, each written in
// the Windows ANSI code page of its language, and the defaults (messages/default.txt, English).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup::pkgtool {

struct Language {
  std::string_view name; // as --language takes it, the name of its file without ".txt"
  unsigned codePage;     // the ANSI code page of Windows set up for this language
  std::string_view description;
};

// Every language, English (the defaults) first, then by name.
std::span<const Language> Languages();

// The language called `name` (any case); nullptr when there is none.
const Language* FindLanguage(std::string_view name);

// The source of a language's texts as pkgtool carries it (default.txt for English); empty when it
// has no file.
std::string_view LanguageSource(const Language& language);

// The 145 texts of `language` in `codePage`: the defaults with the language's texts in their
// place, each as pkgtool carries it with its installed copy (share/<project>/NAME.txt) over it
// where there is one. Throws SourceError as ParseMessagesSource does; an installed file that
// cannot be read fails with exit 3.
std::vector<std::string> LanguageTexts(const Language& language, unsigned codePage);

} // namespace setup::pkgtool
