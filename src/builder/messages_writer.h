// Writer of the messages file from 145 texts. By default it writes the layout the loader's own
// packages have: every length the text's size plus its zero byte rounded up to 4, the pad
// bringing the first text to a multiple of 4, both checksums filled in. Every field can be
// overridden to write other layouts or damaged files.
#pragma once

#include "builder/compressed_block_writer.h"
#include "messages/messages_file_layout.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace setup {

struct MessagesLayout {
  std::uint32_t alignment = 4;            // lengths are rounded up to a multiple of this
  std::optional<std::uint32_t> padLength; // default: the first text lands on `alignment`
  std::array<std::uint8_t, kMessagesIdSize> id = std::to_array(kMessagesId);
  // Header fields as written; by default the true ones.
  std::optional<std::uint32_t> messageCount;
  std::optional<std::uint32_t> messagesSize;
  std::optional<std::uint32_t> notMessagesSize;
  std::optional<std::uint32_t> lengthsAdler;
  std::optional<std::uint32_t> textsAdler;
  // Entries of the length table as written, by message number; the texts are laid out by their
  // true lengths all the same.
  std::vector<std::pair<int, std::uint16_t>> lengthOverrides;
  Bytes trailing; // written behind the texts, beyond MessagesSize
};

// The texts the loader itself shows, at their numbers; every other entry empty.
std::vector<std::string> DefaultMessageTexts();

// The messages file for `texts` (145 of them; a text must hold no zero byte).
Bytes BuildMessagesFile(const std::vector<std::string>& texts, const MessagesLayout& layout = {});

} // namespace setup
