// VS_VERSIONINFO is a tree of blocks, each "length, value length, type, key, padding, value,
// padding, children" on 32-bit boundaries: the root holds VS_FIXEDFILEINFO, a StringFileInfo
// block holds one string table per language (key "040904B0": language and code page in hex),
// and VarFileInfo's Translation lists the same language and code page.
#include "pe/version_info.h"

#include "text/hex.h"
#include "text/unicode.h"

#include <charconv>

namespace setup::pe {

namespace {

// Turns a `VersionInfo` into resource bytes and back through one in-between form, a tree of
// `Block`. Encoding builds the whole tree first and then lets `EncodeBlock` lay it out
// recursively, because a block's length is known only after its children are written. Decoding
// runs the other way: `DecodeBlock` checks and splits the nested bytes, then `DecodeVersionInfo`
// picks out the blocks it knows by key and ignores the others. `SetVersionInfo` puts the encoded
// result into a `ResourceTree` in place of the version resources there.
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::size_t kFixedSize = 52;
constexpr std::uint32_t kFlagsMask = 0x3F;        // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t kOsWindowsNt32 = 0x40004; // VOS_NT_WINDOWS32
constexpr std::uint32_t kTypeApplication = 1;     // VFT_APP
constexpr std::uint16_t kBinaryValue = 0;
constexpr std::uint16_t kTextValue = 1;

// Lengths and padding are not kept here: `EncodeBlock` works them out and `DecodeBlock` drops
// them, so a tree can be changed without keeping sizes in step.
struct Block {
  std::u16string key;
  std::uint16_t type = kBinaryValue;
  Bytes value; // binary values as they are; text as UTF-16 without its zero
  std::vector<Block> children;
};

void AppendText(Bytes& out, std::u16string_view text) {
  for (char16_t c : text)
    Append16(out, static_cast<std::uint16_t>(c));
  Append16(out, 0);
}

// Offsets count from this block's own start. A parent pads to 4 before it appends a child, so what
// is aligned within the child is aligned in the finished resource too.
Bytes EncodeBlock(const Block& block) {
  // Room for the three 16-bit header fields, filled in at the end when the sizes are known.
  Bytes out(6, 0);
  AppendText(out, block.key);
  PadTo(out, 4);
  std::size_t valueLength = block.value.size();
  if (block.type == kTextValue && !block.children.empty()) {
    valueLength = 0; // a block of blocks, such as StringFileInfo: no value of its own
  } else if (block.type == kTextValue) {
    out.insert(out.end(), block.value.begin(), block.value.end());
    Append16(out, 0);
    // "1.0" is 6 bytes of UTF-16, so 6 / 2 + 1 gives 4. A binary value keeps its length in bytes,
    // 52 for the fixed part.
    valueLength = block.value.size() / 2 + 1; // in characters, with the terminating zero
  } else {
    out.insert(out.end(), block.value.begin(), block.value.end());
  }
  for (const Block& child : block.children) {
    // Padding goes in before a child and not after it, so neither the child's length nor the
    // parent's counts padding behind the last child.
    PadTo(out, 4);
    Bytes bytes = EncodeBlock(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // The length field has 16 bits, so a larger size has to be refused before the casts below would
  // cut it short.
  if (out.size() > 0xFFFF)
    throw EPeFormatError("the version information's texts add up to more than 64 KiB; shorten "
                         "them");
  Put16(out, 0, static_cast<std::uint16_t>(out.size()));
  Put16(out, 2, static_cast<std::uint16_t>(valueLength));
  Put16(out, 4, block.type);
  return out;
}

// Leaves the terminating zero out, since `EncodeBlock` adds it and counts it.
Bytes TextValue(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text)
    Append16(out, static_cast<std::uint16_t>(c));
  return out;
}

// Reads the block at `at` inside bytes [at, limit).
Block DecodeBlock(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t limit,
                  int depth) {
  std::uint16_t length = Read16(bytes, at, "a version information block");
  // The least length of 6 covers the header and also keeps the caller's loop over children moving
  // forward. The root has depth 0 and a string inside a table depth 3, so the limit of 4 leaves
  // one level spare while bounding the recursion.
  if (length < 6 || at + length > limit || depth > 4)
    throw EPeFormatError("a version information block runs past its parent");
  std::size_t end = at + length;
  Block block;
  std::uint16_t valueLength = Read16(bytes, at + 2, "a version information block");
  block.type = Read16(bytes, at + 4, "a version information block");
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > end)
      throw EPeFormatError("a version information key has no end");
    std::uint16_t c = Read16(bytes, p, "a version information key");
    if (c == 0)
      break;
    block.key.push_back(static_cast<char16_t>(c));
  }
  // `p` stands on the key's zero character, so p + 2 is the first byte behind it.
  p = static_cast<std::size_t>(AlignUp(p + 2, 4));
  std::size_t valueBytes = block.type == kTextValue ? std::size_t{valueLength} * 2 : valueLength;
  // A text length that claims too much, such as one counted in bytes and doubled above, is cut at
  // the block's end. After this the test below fails only when the padding behind the key already
  // passes that end.
  valueBytes = std::min(valueBytes, end > p ? end - p : 0);
  if (p + valueBytes > end)
    throw EPeFormatError("a version information value runs past its block");
  block.value.assign(bytes.begin() + p, bytes.begin() + p + valueBytes);
  if (block.type == kTextValue) { // the text ends at its first zero character
    for (std::size_t i = 0; i + 1 < block.value.size(); i += 2)
      if (block.value[i] == 0 && block.value[i + 1] == 0) {
        block.value.resize(i);
        break;
      }
  }
  // Fewer than 6 bytes cannot hold a header, so a shorter rest is taken as padding and ignored.
  for (p = static_cast<std::size_t>(AlignUp(p + valueBytes, 4)); p + 6 <= end;) {
    Block child = DecodeBlock(bytes, p, end, depth + 1);
    // Steps by the length the child itself records, which `DecodeBlock` has just checked against
    // `end`.
    p = static_cast<std::size_t>(AlignUp(p + Read16(bytes, p, "a block"), 4));
    block.children.push_back(std::move(child));
  }
  return block;
}

std::uint32_t High(const VersionNumber& v) {
  return std::uint32_t{v.parts[0]} << 16 | v.parts[1];
}
std::uint32_t Low(const VersionNumber& v) {
  return std::uint32_t{v.parts[2]} << 16 | v.parts[3];
}
VersionNumber FromHalves(std::uint32_t high, std::uint32_t low) {
  return {{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
           static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)}};
}

// Language 0x0409 and code page 1200 (0x04B0) give "040904B0". Both halves need their leading
// zeros, as the reader expects exactly eight digits.
std::u16string TableKey(std::uint16_t language, std::uint16_t codePage) {
  return Utf8OrLatin1ToUtf16(UpperHex(language, 4) + UpperHex(codePage, 4));
}

} // namespace

VersionNumber VersionNumber::Parse(std::string_view text) {
  VersionNumber number;
  std::size_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The dot is required before every number but the first, so "1.2.3" fails here when the fourth
    // is due.
    if (i > 0) {
      if (at >= text.size() || text[at] != '.')
        throw EPeFormatError("a version is four numbers X.Y.Z.W, not '" + std::string(text) + "'");
      ++at;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    std::size_t used = static_cast<std::size_t>(end - (text.data() + at));
    // The limit of five digits also refuses zero-padded numbers such as "000001", whose value
    // alone would pass.
    if (error != std::errc() || used == 0 || used > 5 || value > 65535 || text[at] == '+')
      throw EPeFormatError("a version is four numbers from 0 to 65535, X.Y.Z.W, not '" +
                           std::string(text) + "'");
    number.parts[i] = static_cast<std::uint16_t>(value);
    at += used;
  }
  if (at != text.size())
    throw EPeFormatError("a version is four numbers X.Y.Z.W, not '" + std::string(text) + "'");
  return number;
}

std::string VersionNumber::Text() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

// Keys are compared exactly, case included, and the first of several equal keys wins. The pointer
// refers into `strings` and lasts only until that list changes.
const std::string* VersionInfo::Find(std::string_view key) const {
  for (const auto& [name, value] : strings)
    if (name == key)
      return &value;
  return nullptr;
}

Bytes EncodeVersionInfo(const VersionInfo& info) {
  Block root{u"VS_VERSION_INFO", kBinaryValue, {}, {}};
  Bytes& fixed = root.value;
  // Thirteen fields of 4 bytes make the 52 of `kFixedSize`. Their order fixes the offsets
  // `DecodeVersionInfo` reads: file version at 8 and 12, product version at 16 and 20.
  for (std::uint32_t field :
       {kFixedSignature, kFixedStructVersion, High(info.fileVersion), Low(info.fileVersion),
        High(info.productVersion), Low(info.productVersion), kFlagsMask, 0u, kOsWindowsNt32,
        kTypeApplication, 0u, 0u, 0u})
    Append32(fixed, field);

  Block table{TableKey(info.language, info.codePage), kTextValue, {}, {}};
  for (const auto& [key, value] : info.strings)
    if (!value.empty())
      table.children.push_back(
          {Utf8OrLatin1ToUtf16(key), kTextValue, TextValue(Utf8OrLatin1ToUtf16(value)), {}});
  // `table` is copied here, so its strings must all be in place by now.
  root.children.push_back({u"StringFileInfo", kTextValue, {}, {table}});

  Bytes translation;
  Append16(translation, info.language);
  Append16(translation, info.codePage);
  Block var{u"Translation", kBinaryValue, translation, {}};
  root.children.push_back({u"VarFileInfo", kTextValue, {}, {var}});
  return EncodeBlock(root);
}

VersionInfo DecodeVersionInfo(std::span<const std::uint8_t> resource) {
  Block root = DecodeBlock(resource, 0, resource.size(), 0);
  // The size test comes first so that the fixed offsets read below lie inside the value.
  if (root.value.size() < kFixedSize ||
      Read32(root.value, 0, "VS_FIXEDFILEINFO") != kFixedSignature)
    throw EPeFormatError("the version information has no fixed part");
  VersionInfo info;
  info.fileVersion = FromHalves(Read32(root.value, 8, "VS_FIXEDFILEINFO"),
                                Read32(root.value, 12, "VS_FIXEDFILEINFO"));
  info.productVersion = FromHalves(Read32(root.value, 16, "VS_FIXEDFILEINFO"),
                                   Read32(root.value, 20, "VS_FIXEDFILEINFO"));
  for (const Block& child : root.children) {
    if (child.key != u"VarFileInfo")
      continue;
    for (const Block& var : child.children)
      if (var.key == u"Translation")
        for (std::size_t i = 0; i + 4 <= var.value.size(); i += 4)
          info.translations.emplace_back(Read16(var.value, i, "a translation"),
                                         Read16(var.value, i + 2, "a translation"));
  }
  for (const Block& child : root.children) {
    if (child.key != u"StringFileInfo" || child.children.empty())
      continue;
    const Block& table = child.children.front();
    std::string key = Utf16ToUtf8Replacing(table.key);
    unsigned code = 0;
    // The key is read as one 32-bit number and split: 0x040904B0 gives language 0x0409 and code
    // page 0x04B0. A key of another length leaves the defaults of `VersionInfo` in place.
    if (key.size() == 8 &&
        std::from_chars(key.data(), key.data() + 8, code, 16).ec == std::errc()) {
      info.language = static_cast<std::uint16_t>(code >> 16);
      info.codePage = static_cast<std::uint16_t>(code);
    }
    for (const Block& string : table.children) {
      std::u16string value;
      for (std::size_t i = 0; i + 1 < string.value.size(); i += 2)
        value.push_back(static_cast<char16_t>(string.value[i] | string.value[i + 1] << 8));
      info.strings.emplace_back(Utf16ToUtf8Replacing(string.key), Utf16ToUtf8Replacing(value));
    }
    break;
  }
  return info;
}

void SetVersionInfo(ResourceTree& tree, const VersionInfo& info) {
  auto existing = tree.OfType(kTypeVersion);
  ResourceId id{kTypeVersion, std::uint16_t{1}, info.language};
  // The name has to be taken before `RemoveType`, which drops the entries that `existing` points
  // to.
  if (!existing.empty())
    id.name = existing.front().first.name;
  tree.RemoveType(kTypeVersion);
  tree.Put(id, {EncodeVersionInfo(info), 0});
}

} // namespace setup::pe
