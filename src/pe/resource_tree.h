// A PE image's resources as a sorted tree of types, names and languages, read from and written
// to the bytes of a resource section.
//
// Parse takes every entry apart and keeps its data; Encode writes the directory in the order the
// format requires (named entries first, by name, then numbered ones, ascending) with zero time
// stamps and zero padding, so the same tree always gives the same bytes.
#pragma once

#include "pe/byte_access.h"

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace setup::pe {

// A resource type or name: a string or a number. Strings sort before numbers, as the directory
// lists them.
using ResourceKey = std::variant<std::u16string, std::uint16_t>;

// The standard types this program reads and writes.
inline constexpr std::uint16_t kTypeIcon = 3;
inline constexpr std::uint16_t kTypeGroupIcon = 14;
inline constexpr std::uint16_t kTypeVersion = 16;
inline constexpr std::uint16_t kTypeManifest = 24;

// US English, the language the loader's own resources are written in.
inline constexpr std::uint16_t kLanguageUsEnglish = 0x0409;

struct ResourceId {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  auto operator<=>(const ResourceId&) const = default;
};

struct ResourceData {
  Bytes bytes;
  std::uint32_t codePage = 0;
};

class ResourceTree {
public:
  // Reads the tree from `section`, the resource section's bytes as loaded at `sectionRva`.
  // Throws EPeFormatError when a directory, name or data entry lies outside the section.
  static ResourceTree Parse(std::span<const std::uint8_t> section, std::uint32_t sectionRva);

  // The section's bytes for loading at `sectionRva`.
  Bytes Encode(std::uint32_t sectionRva) const;

  // Every entry of `type`, in directory order.
  std::vector<std::pair<ResourceId, const ResourceData*>> OfType(std::uint16_t type) const;
  void RemoveType(std::uint16_t type);
  void Remove(const ResourceId& id) { entries_.erase(id); }
  void Put(const ResourceId& id, ResourceData data) { entries_[id] = std::move(data); }
  bool Empty() const { return entries_.empty(); }

private:
  std::map<ResourceId, ResourceData> entries_;
};

} // namespace setup::pe
