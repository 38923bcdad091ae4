// The messages source format: a plain text file with one "N=text" line per message (N from 0 to
// 144), the number at the start of the line and "=" right behind it. Lines that are empty or
// blank or start with "#" (behind blanks, too) are ignored, and so is a UTF-8 byte order mark at
// the start. "FileDescription=text" gives a language's default FileDescription ("%1" for the
// application's name). A source lists the texts it changes: a number it does not give keeps the
// text it has underneath (the language's, or the defaults), and "N=" makes that text empty. Escapes
// in a text: "\n" a line break (the bytes 0D 0A), "\\" a backslash, "\xHH" the byte HH (not 00),
// unconverted. Everything else is UTF-8, written in the package's code page.
#pragma once

#include "text/code_page.h"
#include "tool_error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setup::pkgtool {

// What is wrong with a messages file, said without the file's name, which the caller puts in
// front. On its own it is an input that cannot work (exit 2); a caller for which the file is
// damaged (exit 4) says so.
class SourceError : public ToolError {
public:
  explicit SourceError(const std::string& what) : ToolError(kUsage, what) {}
};

// The texts a source lists, in `codePage`, by number (145 entries, nullopt for a number it does
// not list); throws SourceError saying what is wrong and where ("line 3, column 4: ...", columns
// in characters from the start of the line): a number past 144 or given twice, a blank around
// the number, a missing "=", a byte that is not UTF-8, a character the code page cannot write, a
// bad escape; and for a file of UTF-16 or UTF-32, which it names.
std::vector<std::optional<std::string>> ParseMessagesSource(const std::string& source,
                                                            unsigned codePage = kDefaultCodePage);

// A text of a source that begins or ends with a blank, which the user sees as part of it, one
// sentence each with its line and column: "113= text" is a prompt that begins with a blank.
// "\x20" writes a blank that is meant, and is not warned about. Empty for a source that cannot be
// read (ParseMessagesSource reports that).
std::vector<std::string> SourceBlankWarnings(const std::string& source);

// The FileDescription= text of a source, as UTF-8; nullopt when it gives none (or cannot be
// read, which ParseMessagesSource reports).
std::optional<std::string> SourceFileDescription(const std::string& source);

// `base` (145 texts) with the texts `listed` gives in their place.
std::vector<std::string> Overlay(std::vector<std::string> base,
                                 const std::vector<std::optional<std::string>>& listed);

// What keeps the loader's own texts (62, 85, 86, 109, 110, 113; `text` gives them by number)
// from working, one sentence each that names the message: an empty one, a prompt without %1, an
// error box's text past the 255 bytes the loader shows. Empty when all work.
std::vector<std::string> LoaderTextProblems(const std::function<std::string(int)>& text);

// What the user would see other than meant in the loader's own texts, one sentence each that
// names the message and quotes it (`shown` gives a text as UTF-8): a placeholder that nothing
// fills, "%1" to "%9" in a text the loader shows as it stands (every one but 113), or "%2" to
// "%9" in the prompt, where the loader fills only %1. Empty when there is none.
std::vector<std::string>
LoaderTextWarnings(const std::function<std::string(int)>& text,
                   const std::function<std::string(const std::string&)>& shown);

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
