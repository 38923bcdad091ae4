// The messages a package carries: the defaults or a language's, a source's changes or a binary
// file over them, checked and compiled. Shared by `pkgtool messages` and `pkgtool build`.
#pragma once

#include "languages.h"
#include "tool_system.h"

#include <optional>
#include <string>
#include <vector>

namespace setup::pkgtool {

// What --language and --codepage choose: the language (English, the defaults, when none is
// named) and the code page, the language's own unless --codepage names one.
struct TextChoice {
  const Language* language;
  unsigned codePage;
};
// Fails with exit 2 for a language pkgtool does not know or a code page it cannot write.
TextChoice ChooseTexts(const std::optional<std::string>& language,
                       const std::optional<unsigned>& codePage);

// The 145 texts of `choice`'s language in its code page, with the file at `path` over them when
// given: a binary messages file as it is, or a source (UTF-8) whose texts take the place of
// theirs. Fails with exit 3 when the file cannot be read, exit 2 when it is wrong or the
// language cannot be written in the code page.
std::vector<std::string> LoadMessageTexts(const TextChoice& choice,
                                          const std::optional<std::string>& path);

// The messages file of `texts` in `codePage`; fails with exit 2, naming `from`, when it passes
// the loader's 65528 bytes or one of the loader's own texts cannot work (LoaderTextProblems),
// and, when `appName` is given, when the prompt with it passes the 255 bytes the loader shows.
Bytes CompileMessages(const std::vector<std::string>& texts, const std::string& from,
                      unsigned codePage, const std::optional<std::string>& appName = std::nullopt);

// The default FileDescription for `appName`: the FileDescription= line of the source at `path`
// when it gives one, else the language's, with the name for its %1.
std::string DefaultFileDescription(const TextChoice& choice, const std::optional<std::string>& path,
                                   const std::string& appName);

// Whether `file` is a binary messages file, or the start of one cut short.
bool IsMessagesBinary(const Bytes& file);

// What `from` names in a message: the messages file, else the language's texts.
std::string MessagesOrigin(const TextChoice& choice, const std::optional<std::string>& path);

} // namespace setup::pkgtool
