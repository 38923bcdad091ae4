// Reads and writes the resource directory: three levels of directory tables (type, name,
// language) whose entries lead to data entries that give each resource's place and size.
#include "pe/resource_tree.h"

#include <algorithm>
#include <set>

namespace setup::pe {

namespace {

constexpr std::uint32_t kDirectorySize = 16;
constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::uint32_t kHighBit = 0x80000000;
// Windows places resource data on 8-byte boundaries; so does this writer.
constexpr std::size_t kDataAlignment = 8;

class Reader {
public:
  Reader(std::span<const std::uint8_t> section, std::uint32_t rva) : section_(section), rva_(rva) {}

  // A hostile tree can lead many entries to one table, which walked naively costs the product
  // of the entry counts of its levels. Every table is therefore visited once, and the entries
  // together cannot outnumber what the section can hold.
  void Directory(std::uint32_t offset, int level, ResourceId& id, ResourceTree& tree) {
    if (!visited_.insert(offset).second)
      throw EPeFormatError("the resource directory leads to one of its tables twice (damaged)");
    std::uint32_t named = Read16(section_, std::uint64_t{offset} + 12, "a resource directory");
    std::uint32_t numbered = Read16(section_, std::uint64_t{offset} + 14, "a resource directory");
    RequireRange(section_, std::uint64_t{offset} + kDirectorySize,
                 std::uint64_t{named + numbered} * kEntrySize, "a resource directory's entries");
    entries_ += named + numbered;
    if (entries_ > section_.size() / kEntrySize)
      throw EPeFormatError("the resource directory lists more entries than its section holds");
    for (std::uint32_t i = 0; i < named + numbered; ++i) {
      std::uint64_t entry = std::uint64_t{offset} + kDirectorySize + i * kEntrySize;
      std::uint32_t key = Read32(section_, entry, "a resource entry");
      std::uint32_t target = Read32(section_, entry + 4, "a resource entry");
      ResourceKey value = key & kHighBit ? ResourceKey(Name(key & ~kHighBit))
                                         : ResourceKey(static_cast<std::uint16_t>(key));
      bool isDirectory = (target & kHighBit) != 0;
      if (level == 0)
        id.type = value;
      else if (level == 1)
        id.name = value;
      else if (std::holds_alternative<std::uint16_t>(value))
        id.language = std::get<std::uint16_t>(value);
      else
        throw EPeFormatError("a resource's language is a name, not a number");
      if (isDirectory != (level < 2))
        throw EPeFormatError("the resource directory is not three levels deep");
      if (isDirectory) {
        Directory(target & ~kHighBit, level + 1, id, tree);
      } else {
        // Every resource has a language entry and a data entry of its own in a sound section.
        if (++resources_ > section_.size() / (kEntrySize + kDataEntrySize))
          throw EPeFormatError("the resource directory lists more resources than its section "
                               "holds (damaged)");
        Charge(2 * (KeyLength(id.type) + KeyLength(id.name))); // its own copy of its names
        tree.Put(id, Data(target));
      }
    }
  }

private:
  std::u16string Name(std::uint32_t offset) {
    std::uint16_t length = Read16(section_, offset, "a resource name");
    RequireRange(section_, std::uint64_t{offset} + 2, std::uint64_t{length} * 2, "a resource name");
    std::u16string name;
    for (std::uint32_t i = 0; i < length; ++i)
      name.push_back(Read16(section_, std::uint64_t{offset} + 2 + 2 * i, "a resource name"));
    return name;
  }

  ResourceData Data(std::uint32_t offset) {
    std::uint32_t rva = Read32(section_, offset, "a resource data entry");
    std::uint32_t size = Read32(section_, std::uint64_t{offset} + 4, "a resource data entry");
    ResourceData data;
    data.codePage = Read32(section_, std::uint64_t{offset} + 8, "a resource data entry");
    if (rva < rva_)
      throw EPeFormatError("a resource's data lies outside the resource section");
    RequireRange(section_, rva - rva_, size, "a resource's data");
    Charge(size);
    data.bytes.assign(section_.begin() + (rva - rva_), section_.begin() + (rva - rva_ + size));
    return data;
  }

  static std::uint64_t KeyLength(const ResourceKey& key) {
    return std::holds_alternative<std::u16string>(key) ? std::get<std::u16string>(key).size() : 0;
  }

  // What the tree copies of the section: each resource's data and names, counted against the
  // section's size. In a section as linkers write it every resource has data of its own and
  // its names are short beside its entries, so the count stays within the section; entries
  // that share data or a long name would have it copied once each, many times the file's size.
  void Charge(std::uint64_t bytes) {
    kept_ += bytes;
    if (kept_ > section_.size())
      throw EPeFormatError("the resources' names and data add up to more than their section "
                           "holds: entries share them (damaged)");
  }

  std::span<const std::uint8_t> section_;
  std::uint32_t rva_;
  std::set<std::uint32_t> visited_; // the tables already read
  std::uint64_t entries_ = 0;
  std::uint64_t resources_ = 0;
  std::uint64_t kept_ = 0; // what Charge counted
};

// The tree as nested maps, the shape the directory is written in.
using LanguageLevel = std::map<std::uint16_t, const ResourceData*>;
using NameLevel = std::map<ResourceKey, LanguageLevel>;
using TypeLevel = std::map<ResourceKey, NameLevel>;

void PutDirectory(Bytes& out, std::size_t at, std::uint16_t named, std::uint16_t numbered) {
  Put16(out, at + 12, named);
  Put16(out, at + 14, numbered);
}

template <typename Map> std::pair<std::uint16_t, std::uint16_t> CountKinds(const Map& level) {
  std::uint16_t named = 0;
  for (const auto& [key, value] : level)
    named =
        static_cast<std::uint16_t>(named + (std::holds_alternative<std::u16string>(key) ? 1 : 0));
  return {named, static_cast<std::uint16_t>(level.size() - named)};
}

} // namespace

ResourceTree ResourceTree::Parse(std::span<const std::uint8_t> section, std::uint32_t sectionRva) {
  ResourceTree tree;
  ResourceId id;
  Reader(section, sectionRva).Directory(0, 0, id, tree);
  return tree;
}

Bytes ResourceTree::Encode(std::uint32_t sectionRva) const {
  TypeLevel types;
  for (const auto& [id, data] : entries_)
    types[id.type][id.name][id.language] = &data;

  // The tables first, then the data entries, then the names, then the data.
  std::size_t tables = kDirectorySize + kEntrySize * types.size();
  std::size_t dataEntries = 0;
  for (const auto& [type, names] : types) {
    tables += kDirectorySize + kEntrySize * names.size();
    for (const auto& [name, languages] : names) {
      tables += kDirectorySize + kEntrySize * languages.size();
      dataEntries += languages.size();
    }
  }
  Bytes out(tables + kDataEntrySize * dataEntries, 0);

  std::vector<std::pair<std::size_t, std::u16string>> names; // entry offset, name to write
  std::vector<std::pair<std::size_t, const ResourceData*>> data;
  std::size_t nextTable = 0;
  std::size_t nextDataEntry = tables;
  auto putEntry = [&](std::size_t entry, const ResourceKey& key, std::uint32_t target) {
    if (std::holds_alternative<std::u16string>(key))
      names.emplace_back(entry, std::get<std::u16string>(key));
    else
      Put32(out, entry, std::get<std::uint16_t>(key));
    Put32(out, entry + 4, target);
  };
  auto openTable = [&](std::size_t count) {
    std::size_t at = nextTable;
    nextTable += kDirectorySize + kEntrySize * count;
    return at;
  };

  std::size_t root = openTable(types.size());
  auto [namedTypes, numberedTypes] = CountKinds(types);
  PutDirectory(out, root, namedTypes, numberedTypes);
  std::size_t typeEntry = root + kDirectorySize;
  for (const auto& [type, nameLevel] : types) {
    std::size_t typeTable = openTable(nameLevel.size());
    auto [namedNames, numberedNames] = CountKinds(nameLevel);
    PutDirectory(out, typeTable, namedNames, numberedNames);
    putEntry(typeEntry, type, static_cast<std::uint32_t>(typeTable) | kHighBit);
    typeEntry += kEntrySize;
    std::size_t nameEntry = typeTable + kDirectorySize;
    for (const auto& [name, languages] : nameLevel) {
      std::size_t nameTable = openTable(languages.size());
      PutDirectory(out, nameTable, 0, static_cast<std::uint16_t>(languages.size()));
      putEntry(nameEntry, name, static_cast<std::uint32_t>(nameTable) | kHighBit);
      nameEntry += kEntrySize;
      std::size_t languageEntry = nameTable + kDirectorySize;
      for (const auto& [language, resource] : languages) {
        putEntry(languageEntry, language, static_cast<std::uint32_t>(nextDataEntry));
        languageEntry += kEntrySize;
        data.emplace_back(nextDataEntry, resource);
        nextDataEntry += kDataEntrySize;
      }
    }
  }

  for (const auto& [entry, name] : names) {
    Put32(out, entry, static_cast<std::uint32_t>(out.size()) | kHighBit);
    Append16(out, static_cast<std::uint16_t>(name.size()));
    for (char16_t c : name)
      Append16(out, static_cast<std::uint16_t>(c));
  }
  for (const auto& [entry, resource] : data) {
    PadTo(out, kDataAlignment);
    Put32(out, entry, sectionRva + static_cast<std::uint32_t>(out.size()));
    Put32(out, entry + 4, static_cast<std::uint32_t>(resource->bytes.size()));
    Put32(out, entry + 8, resource->codePage);
    out.insert(out.end(), resource->bytes.begin(), resource->bytes.end());
  }
  PadTo(out, kDataAlignment);
  return out;
}

std::vector<std::pair<ResourceId, const ResourceData*>>
ResourceTree::OfType(std::uint16_t type) const {
  std::vector<std::pair<ResourceId, const ResourceData*>> found;
  for (const auto& [id, data] : entries_)
    if (id.type == ResourceKey(type))
      found.emplace_back(id, &data);
  return found;
}

void ResourceTree::RemoveType(std::uint16_t type) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.first.type == ResourceKey(type); });
}

} // namespace setup::pe
