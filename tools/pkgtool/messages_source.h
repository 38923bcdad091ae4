// The messages source format: a plain text file with one "N=text" line per message (N from 0 to
// 144). Lines that are empty or start with "#" are ignored; numbers not given are empty texts.
// Escapes in a text: "\n" a line break (the bytes 0D 0A), "\\" a backslash, "\xHH" the byte HH
// (not 00). Every other byte stands for itself, so texts in any single-byte code page work.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace setup::pkgtool {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 145 texts of a source file; throws SourceError naming the line that is wrong.
std::vector<std::string> ParseMessagesSource(const std::string& source);

// The source for 145 texts, every entry written, so that parsing gives them back.
std::string FormatMessagesSource(const std::vector<std::string>& texts);

// The 145 texts of a binary messages file; throws SourceError when it is not one.
std::vector<std::string> ParseMessagesBinary(const std::vector<std::uint8_t>& file);

} // namespace setup::pkgtool
