// The version information resource (VS_VERSIONINFO): the fixed file and product version
// numbers and the strings Explorer shows, in one language and code page.
#pragma once

#include "pe/byte_access.h"
#include "pe/resource_tree.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup::pe {

struct VersionNumber {
  std::array<std::uint16_t, 4> parts{};

  // "X.Y.Z.W", four decimal numbers from 0 to 65535. Throws EPeFormatError otherwise.
  static VersionNumber Parse(std::string_view text);
  std::string Text() const;
  auto operator<=>(const VersionNumber&) const = default;
};

struct VersionInfo {
  VersionNumber fileVersion;
  VersionNumber productVersion;
  // The language and the code page of the strings, as the string table's key and the
  // translation (VarFileInfo's Translation, which Windows' version API lists) name them. The
  // strings themselves are always UTF-16; a program that writes single-byte texts records their
  // ANSI code page here.
  std::uint16_t language = kLanguageUsEnglish;
  std::uint16_t codePage = 1200;                            // UTF-16
  std::vector<std::pair<std::string, std::string>> strings; // UTF-8 key and value, in order
  // When read back: every language and code page pair of the translation, in order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;

  const std::string* Find(std::string_view key) const;
};

// The resource's bytes; strings with empty values are left out.
Bytes EncodeVersionInfo(const VersionInfo& info);

// Reads the resource back: the fixed part and the strings of its first string table. Throws
// EPeFormatError when a block runs past its parent or the fixed part's signature is missing.
VersionInfo DecodeVersionInfo(std::span<const std::uint8_t> resource);

// Replaces every version resource of `tree` by `info`, under the first one's name (1 when there
// was none) and the language of `info`.
void SetVersionInfo(ResourceTree& tree, const VersionInfo& info);

} // namespace setup::pe
