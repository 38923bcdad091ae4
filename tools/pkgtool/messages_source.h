// The messages source format: a plain text file with one "N=text" line per message (N from 0 to
// 144). Lines that are empty or start with "#" are ignored; numbers not given are empty texts.
// Escapes in a text: "\n" a line break (the bytes 0D 0A), "\\" a backslash, "\xHH" the byte HH
// (not 00), unconverted. Everything else is UTF-8, written in the package's single-byte code
// page.
#pragma once

#include "platform/code_page.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup::pkgtool {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 145 texts of a source file, in `codePage`; throws SourceError naming the line that is
// wrong: a bad line, a line that is not UTF-8, a character the code page cannot write.
std::vector<std::string> ParseMessagesSource(const std::string& source,
                                             unsigned codePage = kDefaultCodePage);

// The source for 145 texts of `codePage`, every entry written, so that parsing gives them back;
// bytes the code page leaves undefined are written as \xHH.
std::string FormatMessagesSource(const std::vector<std::string>& texts,
                                 unsigned codePage = kDefaultCodePage);

// The 145 texts of a binary messages file; throws SourceError when it is not one.
std::vector<std::string> ParseMessagesBinary(const std::vector<std::uint8_t>& file);

} // namespace setup::pkgtool
