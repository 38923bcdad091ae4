// The first record of the setup data: the setup header, from which the loader takes the name of
// the application (the first string) and the option to skip the startup prompt.
//
// A record in the decoded block: a 32-bit length L of what follows, then string fields (each a
// 32-bit length and that many bytes, no terminator), then the fixed part: the rest of the L
// bytes. The setup header has 7 strings and 53 fixed bytes; bit 0 of fixed byte 50 is
// SkipStartupPrompt.
#pragma once

#include "compression/block_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace setup {

inline constexpr std::size_t kSetupHeaderStrings = 7;
inline constexpr std::size_t kSetupHeaderFixedSize = 53;
inline constexpr std::size_t kSkipStartupPromptByte = 50;
inline constexpr std::uint8_t kSkipStartupPromptBit = 0x01;
// Records longer than this are refused (this long is accepted); the loader's own record is a few
// hundred bytes.
inline constexpr std::uint32_t kMaxRecordLength = 65535;

struct SetupHeader {
  // Unset until read; a read field holds the string's bytes (any values, zeros included).
  std::array<std::optional<std::string>, kSetupHeaderStrings> strings;
  std::array<std::uint8_t, kSetupHeaderFixedSize> fixed{};

  // The application's name as a zero-terminated text would show it: up to its first zero byte.
  std::string AppName() const;
  bool SkipStartupPrompt() const noexcept {
    return (fixed[kSkipStartupPromptByte] & kSkipStartupPromptBit) != 0;
  }
};

// Reads the next record from `reader` into `header`: `stringCount` string fields (at most 7),
// then at most `fixedSize` bytes of the rest into the fixed part; a shorter rest leaves the back
// of the fixed part as it was. Consumes exactly 4 + L decoded bytes. A block that ends early, a
// record of kMaxRecordLength + 1 bytes or more, and strings that run past the record throw
// EZlibDataError; on failure fields already filled stay filled.
void ReadSetupRecord(BlockReader& reader, SetupHeader& header, std::size_t stringCount,
                     std::size_t fixedSize);

} // namespace setup
