/*
 * Splits a command tail into parameters with one scanner, NextParameter, whose only state is the
 * position its caller holds. Counting, picking by index and looking for a switch each start at
 * position 0 and call it again until they have their answer or get an empty text, so an empty
 * result has to mean that no parameter is left.
 */
#include "process/command_line.h"

namespace setup {

namespace {

constexpr char kQuote = '"';

// The character at `position`, or the end (0) past the text.
unsigned char At(std::string_view text, std::size_t position) noexcept {
  return position < text.size() ? static_cast<unsigned char>(text[position]) : 0;
}

// Bytes from 0x80 up pass unchanged, so characters of several bytes are compared exactly.
unsigned char UpperAscii(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool SwitchEquals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(static_cast<unsigned char>(a[i])) !=
        UpperAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

} // namespace

std::string GetCommandTail(std::string_view rawTail) {
  std::size_t start = rawTail.find_first_not_of("\t ");
  return start == std::string_view::npos ? std::string() : std::string(rawTail.substr(start));
}

std::string NextParameter(std::string_view text, std::size_t& position) {
  for (;;) {
    while (IsParameterSeparator(At(text, position)))
      ++position;
    // Passing over empty pairs here keeps the empty result for the end alone: in "" /a the pair is
    // skipped and /a returned, where callers would otherwise stop early.
    if (At(text, position) == kQuote && At(text, position + 1) == kQuote)
      position += 2;
    else
      break;
  }
  std::string parameter;
  for (unsigned char c = At(text, position); c != 0 && !IsParameterSeparator(c);
       c = At(text, position)) {
    if (c == kQuote) {
      ++position;
      // A quote that is never closed runs to the end of the text, separators included. The text
      // a"b c"d gives ab cd.
      while (At(text, position) != 0 && At(text, position) != kQuote)
        parameter += text[position++];
      if (At(text, position) == kQuote)
        ++position;
    } else {
      parameter += static_cast<char>(c);
      ++position;
    }
  }
  return parameter;
}

std::int16_t ParameterCount(std::string_view tail) {
  std::int16_t count = 0;
  std::size_t position = 0;
  while (!NextParameter(tail, position).empty())
    ++count;
  return count;
}

std::string Parameter(std::string_view exePath, std::string_view tail, std::int16_t index) {
  if (index == 0)
    return std::string(exePath);
  if (index < 0)
    return {};
  std::size_t position = 0;
  for (;;) {
    std::string parameter = NextParameter(tail, position);
    if (index == 1 || parameter.empty())
      return parameter;
    // With index 2 and the tail /a /b, the first round takes /a and lowers index to 1, so the
    // second returns /b.
    --index;
  }
}

bool SwitchGiven(std::string_view tail, std::string_view name) {
  std::string wanted = "/" + std::string(name);
  std::size_t position = 0;
  for (std::string parameter = NextParameter(tail, position); !parameter.empty();
       parameter = NextParameter(tail, position)) {
    if (SwitchEquals(parameter, wanted))
      return true;
  }
  return false;
}

} // namespace setup
