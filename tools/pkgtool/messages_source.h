// The messages source format: a plain text file with one "N=text" line per message (N from 0 to
// 144). Lines that are empty or start with "#" are ignored, and so is a UTF-8 byte order mark at
// the start. A source lists the texts it changes: a number it does not give keeps the text it
// has underneath (the language's, or the defaults), and "N=" makes that text empty. Escapes in a
// text: "\n" a line break (the bytes 0D 0A), "\\" a backslash, "\xHH" the byte HH (not 00),
// unconverted. Everything else is UTF-8, written in the package's code page.
#pragma once

#include "platform/code_page.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup::pkgtool {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The texts a source lists, in `codePage`, by number (145 entries, nullopt for a number it does
// not list); throws SourceError naming the line that is wrong: a bad line, a line that is not
// UTF-8, a character the code page cannot write.
std::vector<std::optional<std::string>> ParseMessagesSource(const std::string& source,
                                                            unsigned codePage = kDefaultCodePage);

// `base` (145 texts) with the texts `listed` gives in their place.
std::vector<std::string> Overlay(std::vector<std::string> base,
                                 const std::vector<std::optional<std::string>>& listed);

// What keeps the loader's own texts (62, 85, 86, 109, 110, 113; `text` gives them by number)
// from working, one sentence each that names the message: an empty one, a prompt without %1, an
// error box's text past the 255 bytes the loader shows. Empty when all work.
std::vector<std::string> LoaderTextProblems(const std::function<std::string(int)>& text);

// The source for 145 texts of `codePage`, every entry written, so that parsing gives them back
// byte for byte: bytes the code page leaves undefined, and a character at the one of its two
// places that the code page does not write it at, are written as \xHH.
std::string FormatMessagesSource(const std::vector<std::string>& texts,
                                 unsigned codePage = kDefaultCodePage);

// The startup prompt `prompt` (message 113) as the loader fills it with `appName`, uncut.
std::string ExpandedPrompt(const std::string& prompt, const std::string& appName);

// The 145 texts of a binary messages file; throws SourceError when it is not one or is damaged
// (cut short included).
std::vector<std::string> ParseMessagesBinary(const std::vector<std::uint8_t>& file);

} // namespace setup::pkgtool
