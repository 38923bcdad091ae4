// Reading the PE headers and rewriting the image's tail: every section in front of the
// resources keeps its bytes and place; the base relocations (if they followed the resources)
// move up into the resources' old place; the new resource section goes last.
#include "pe/pe_image.h"

#include "text/hex.h"

#include <algorithm>

namespace setup::pe {

namespace {

// The PeImage constructor checks the headers and section table once and keeps offsets and sections
// in members; Directory, Signature and Resources then read through those and the caller's bytes,
// which file_ only views, so they must outlive the object. WithResources leaves the input alone.
// It first settles which sections stay and which move, refusing layouts it cannot handle, then
// copies bytes into a new buffer, assigns addresses and patches the headers. The checksum comes
// last because it sums the finished bytes.
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kRelocationDirectory = 5;
constexpr std::size_t kMaxDirectories = 16;
constexpr std::size_t kMaxSections = 96; // the most the Windows loader accepts
// Initialised data, readable: what a resource section is.
constexpr std::uint32_t kResourceCharacteristics = 0x40000040;

// Offsets inside the optional header, the same for PE32 and PE32+.
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kFileAlignment = 36;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
// The file alignment the format allows: a power of two from 512 to 64 KiB.
constexpr std::uint32_t kMinFileAlignment = 512;
constexpr std::uint32_t kMaxFileAlignment = 0x10000;

// Clearing the lowest set bit leaves 0 only for a power of two: 0x1000 & 0x0FFF is 0, while 0x1200
// & 0x11FF leaves 0x1000. Zero would pass that test too, so it is excluded first.
bool IsPowerOfTwo(std::uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// Either size can be the larger: file data is padded to the file alignment, and a zero-filled tail
// exists only in memory. Sizes 0x1234 in memory and 0x1400 in the file give 0x1400, so address
// ranges built on this cover both.
std::uint32_t VirtualExtent(const Section& section) {
  return std::max(section.virtualSize, section.rawSize);
}

// Writes one 40-byte header; `out` must already reach at + 40. The relocation and line-number
// fields at 24 to 35 stay zero, for kept sections too. A name of 8 characters fills its field
// without a terminating zero.
void PutSection(Bytes& out, std::size_t at, const Section& section) {
  std::fill(out.begin() + at, out.begin() + at + kSectionHeaderSize, 0);
  std::copy_n(section.name.begin(), std::min<std::size_t>(section.name.size(), 8),
              out.begin() + at);
  Put32(out, at + 8, section.virtualSize);
  Put32(out, at + 12, section.virtualAddress);
  Put32(out, at + 16, section.rawSize);
  Put32(out, at + 20, section.rawPointer);
  Put32(out, at + 36, section.characteristics);
}

} // namespace

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
  case kMachineI386:
    return "x86";
  case kMachineAmd64:
    return "x64";
  case kMachineArm64:
    return "arm64";
  default:
    return "machine 0x" + UpperHex(machine, 4);
  }
}

// The minimum of 0x40 bytes makes the 4-byte field at 0x3C readable and keeps size() - 4 from
// wrapping. Comparing the offset with size() - 4 then leaves room for all four signature bytes.
bool LooksLikePeImage(std::span<const std::uint8_t> file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z')
    return false;
  std::uint32_t pe = Read32(file, kPeOffsetField, "the PE header's offset");
  return pe <= file.size() - 4 && file[pe] == 'P' && file[pe + 1] == 'E' && file[pe + 2] == 0 &&
         file[pe + 3] == 0;
}

PeImage::PeImage(std::span<const std::uint8_t> file) : file_(file) {
  if (!LooksLikePeImage(file))
    throw EPeFormatError("not a Windows program: no PE header");
  // The COFF header follows the 4-byte signature, which LooksLikePeImage has just found inside the
  // file.
  coffHeader_ = Read32(file, kPeOffsetField, "the PE header's offset") + std::size_t{4};
  machine_ = Read16(file, coffHeader_, "the COFF header");
  std::uint16_t sectionCount = Read16(file, coffHeader_ + 2, "the COFF header");
  std::uint16_t optionalSize = Read16(file, coffHeader_ + 16, "the COFF header");
  characteristics_ = Read16(file, coffHeader_ + 18, "the COFF header");
  optionalHeader_ = coffHeader_ + kCoffHeaderSize;
  std::uint16_t magic = Read16(file, optionalHeader_, "the optional header");
  if (magic != kMagicPe32 && magic != kMagicPe32Plus)
    throw EPeFormatError("the optional header is neither PE32 nor PE32+");
  // The count sits 16 bytes later in PE32+, where the four stack and heap sizes take 8 bytes each
  // instead of 4. The wider ImageBase adds nothing, as it takes the place of PE32's BaseOfData.
  std::size_t countField = optionalHeader_ + (magic == kMagicPe32 ? 92 : 108);
  directories_ = countField + 4;
  // A larger declared count is cut to 16, so the members describe only the entries the format
  // defines.
  directoryCount_ =
      std::min<std::uint32_t>(Read32(file, countField, "the optional header"), kMaxDirectories);
  // With 16 entries a PE32 header needs 96 + 128 = 224 bytes and a PE32+ header 112 + 128 = 240.
  // Passing this also puts the fixed fields read below inside the optional header.
  if (directories_ + 8 * directoryCount_ > optionalHeader_ + optionalSize)
    throw EPeFormatError("the data directories do not fit in the optional header");
  RequireRange(file, optionalHeader_, optionalSize, "the optional header");
  sectionAlignment_ = Read32(file, optionalHeader_ + kSectionAlignment, "the optional header");
  fileAlignment_ = Read32(file, optionalHeader_ + kFileAlignment, "the optional header");
  sizeOfHeaders_ = Read32(file, optionalHeader_ + kSizeOfHeaders, "the optional header");
  sizeOfImage_ = Read32(file, optionalHeader_ + kSizeOfImage, "the optional header");
  // Every later step sizes buffers and pads by these, so they are checked before any is used.
  if (!IsPowerOfTwo(fileAlignment_) || fileAlignment_ < kMinFileAlignment ||
      fileAlignment_ > kMaxFileAlignment)
    throw EPeFormatError("its file alignment " + std::to_string(fileAlignment_) +
                         " is not a power of two from 512 to 65536");
  if (!IsPowerOfTwo(sectionAlignment_) || sectionAlignment_ < fileAlignment_)
    throw EPeFormatError("its section alignment " + std::to_string(sectionAlignment_) +
                         " is not a power of two of at least the file alignment");

  // The table begins where the declared optional header size ends, so that size decides its place,
  // not the number of directories.
  sectionTable_ = optionalHeader_ + optionalSize;
  std::uint64_t tableEnd = sectionTable_ + std::uint64_t{sectionCount} * kSectionHeaderSize;
  RequireRange(file, sectionTable_, tableEnd - sectionTable_, "the section table");
  // WithResources copies at least SizeOfHeaders bytes before it rewrites the table in place, so
  // this bound keeps the old table inside its output buffer.
  if (sizeOfHeaders_ > file.size() || sizeOfHeaders_ < tableEnd)
    throw EPeFormatError("its SizeOfHeaders " + std::to_string(sizeOfHeaders_) +
                         " does not cover the section table or lies beyond the end of the file");
  for (std::size_t i = 0; i < sectionCount; ++i) {
    std::size_t at = sectionTable_ + i * kSectionHeaderSize;
    Section section;
    const char* name = reinterpret_cast<const char*>(file.data() + at);
    section.name.assign(name, std::find(name, name + 8, '\0'));
    section.virtualSize = Read32(file, at + 8, "a section header");
    section.virtualAddress = Read32(file, at + 12, "a section header");
    section.rawSize = Read32(file, at + 16, "a section header");
    section.rawPointer = Read32(file, at + 20, "a section header");
    section.characteristics = Read32(file, at + 36, "a section header");
    // A section without file data, such as uninitialised data, may hold any raw pointer, so only
    // sections with bytes in the file are checked.
    if (section.rawSize != 0)
      RequireRange(file, section.rawPointer, section.rawSize, ("section " + section.name).c_str());
    // Added in 64 bits, so a sum past 32 bits is refused here instead of wrapping round to a low
    // address.
    if (std::uint64_t{section.virtualAddress} + VirtualExtent(section) > UINT32_MAX)
      throw EPeFormatError("section " + section.name + " reaches past the 4 GiB address space");
    sections_.push_back(section);
  }
  for (std::size_t i = 0; i < directoryCount_; ++i) {
    DataDirectory d = Directory(i);
    std::uint64_t end = std::uint64_t{d.rva} + d.size;
    // The certificate table is the one directory that gives a file offset, not an address.
    if (d.rva != 0 && (i == kCertificateDirectory ? end > file.size() : end > sizeOfImage_))
      throw EPeFormatError("data directory " + std::to_string(i) + " lies beyond the " +
                           (i == kCertificateDirectory ? "end of the file" : "image"));
  }
}

// An index beyond the stored count gives {0, 0}, the same as an empty entry, so callers need only
// test rva for 0. The constructor calls this too, after directories_ and directoryCount_ are set.
DataDirectory PeImage::Directory(std::size_t index) const {
  if (index >= directoryCount_)
    return {};
  return {Read32(file_, directories_ + 8 * index, "a data directory"),
          Read32(file_, directories_ + 8 * index + 4, "a data directory")};
}

// For this directory `rva` holds a file offset; 0 means the image is unsigned.
std::optional<DataDirectory> PeImage::Signature() const {
  DataDirectory certificates = Directory(kCertificateDirectory);
  if (certificates.rva == 0)
    return std::nullopt;
  return certificates;
}

// Turns the directory's address into a file position through the section that contains it: address
// 0x5010 in a section at 0x5000 with raw pointer 0x3000 gives start 0x10 and file offset 0x3010.
// No directory gives nullopt; a directory that cannot be located throws.
std::optional<ResourceTree> PeImage::Resources() const {
  DataDirectory directory = Directory(kResourceDirectory);
  if (directory.rva == 0)
    return std::nullopt;
  for (const Section& section : sections_) {
    if (directory.rva < section.virtualAddress ||
        directory.rva >= std::uint64_t{section.virtualAddress} + VirtualExtent(section))
      continue;
    std::uint32_t start = directory.rva - section.virtualAddress;
    // The section's extent may include a zero-filled tail that has no bytes in the file. A start
    // in that tail would make rawSize - start wrap.
    if (start >= section.rawSize)
      throw EPeFormatError("the resource directory lies outside its section's data");
    // The parser gets the section's data from the directory to its end, together with the address
    // of the first byte, because resource data entries give image addresses, not offsets.
    return ResourceTree::Parse(file_.subspan(section.rawPointer + start, section.rawSize - start),
                               directory.rva);
  }
  throw EPeFormatError("the resource directory lies in no section");
}

Bytes PeImage::WithResources(const ResourceTree& tree) const {
  if (Signature())
    throw EPeFormatError("the stub is signed; build from the unsigned program and sign the "
                         "package afterwards");
  // The steps below take a higher index to mean a higher address: what follows `kept` is the tail,
  // and the last kept section gives the next free address.
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (sections_[i].virtualAddress < sections_[i - 1].virtualAddress)
      throw EPeFormatError("the sections are not in address order");

  // The resource section, and what lies behind it: only the base relocations may move.
  DataDirectory resources = Directory(kResourceDirectory);
  DataDirectory relocations = Directory(kRelocationDirectory);
  // `kept` counts the sections that stay in place. It remains the full count when there are no
  // resources yet, and the new section is then simply appended.
  std::size_t kept = sections_.size();
  if (resources.rva != 0) {
    // The whole section is replaced, so the directory must be at its very start; anything in front
    // of it would be lost.
    auto found = std::find_if(sections_.begin(), sections_.end(),
                              [&](const Section& s) { return s.virtualAddress == resources.rva; });
    if (found == sections_.end())
      throw EPeFormatError("the resources do not begin a section of their own, so pkgtool "
                           "cannot replace them");
    kept = static_cast<std::size_t>(found - sections_.begin());
  }
  std::vector<Section> moved;
  // Base relocations can move because the image finds them through their data directory alone;
  // their contents name the places to fix up, not their own address.
  for (std::size_t i = kept + 1; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (relocations.rva != s.virtualAddress || relocations.size > VirtualExtent(s))
      throw EPeFormatError("section '" + s.name +
                           "' lies behind the resources and other sections may refer to it, so "
                           "pkgtool cannot move it; link the stub with the resources last");
    moved.push_back(s);
  }
  if (kept < sections_.size()) {
    std::uint32_t tailStart = sections_[kept].virtualAddress;
    // Apart from the resource and relocation entries, no directory is rewritten, so one that
    // points into the tail would be left with a stale address. The certificate entry, a file
    // offset, is known to be 0 here.
    for (std::size_t i = 0; i < directoryCount_; ++i) {
      DataDirectory d = Directory(i);
      if (i != kResourceDirectory && i != kRelocationDirectory && d.rva >= tailStart)
        throw EPeFormatError("data directory " + std::to_string(i) +
                             " points into the sections pkgtool would move");
    }
  }
  // The output is assembled from headers and sections, so bytes behind the furthest section would
  // vanish without notice. Data ending at 0x8000 in a file of 0x8200 bytes is refused.
  std::uint64_t rawEnd = sizeOfHeaders_;
  for (const Section& s : sections_)
    if (s.rawSize != 0)
      rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{s.rawPointer} + s.rawSize);
  if (rawEnd < file_.size())
    throw EPeFormatError("the stub carries data behind its last section (a symbol table?); "
                         "use the stripped program");

  std::size_t sectionCount = kept + moved.size() + (tree.Empty() ? 0 : 1);
  // The grown table must end before both SizeOfHeaders and the first section's data. With the
  // table at 0x188 and both limits at 0x400, 632 bytes are free, which is room for 15 headers of
  // 40 bytes.
  std::uint64_t firstRaw = rawEnd;
  for (const Section& s : sections_)
    if (s.rawSize != 0)
      firstRaw = std::min<std::uint64_t>(firstRaw, s.rawPointer);
  if (sectionCount > kMaxSections || sectionTable_ + sectionCount * kSectionHeaderSize >
                                         std::min<std::uint64_t>(sizeOfHeaders_, firstRaw))
    throw EPeFormatError("the stub's headers leave no room for another section header");

  // Everything in front of the moved sections stays where it is.
  std::uint64_t keptEnd = sizeOfHeaders_;
  std::uint32_t rva = sections_.empty()
                          ? static_cast<std::uint32_t>(AlignUp(sizeOfHeaders_, sectionAlignment_))
                          : 0;
  // Leaves `rva` at the first free address behind the last kept section: one at 0x4000 with extent
  // 0x1234 and alignment 0x1000 gives 0x6000.
  for (std::size_t i = 0; i < kept; ++i) {
    const Section& s = sections_[i];
    if (s.rawSize != 0)
      keptEnd = std::max<std::uint64_t>(keptEnd, std::uint64_t{s.rawPointer} + s.rawSize);
    rva = static_cast<std::uint32_t>(
        AlignUp(std::uint64_t{s.virtualAddress} + VirtualExtent(s), sectionAlignment_));
  }
  // The tail restarts at the old resource section's address, which also supplies `rva` when the
  // resources come first and nothing is kept.
  if (kept < sections_.size())
    rva = sections_[kept].virtualAddress;
  Bytes out(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(keptEnd));
  PadTo(out, fileAlignment_);

  std::vector<Section> table(sections_.begin(), sections_.begin() + kept);
  // With resources at 0x9000, relocations at 0xB000 of extent 0x600 and alignment 0x1000, the
  // relocations move to 0x9000 and the new resources follow at 0xA000.
  for (Section s : moved) {
    Bytes data(file_.begin() + s.rawPointer, file_.begin() + s.rawPointer + s.rawSize);
    // The directory is redirected while `s` still has its old address; after the next assignment
    // the comparison would no longer recognise the section.
    if (s.virtualAddress == relocations.rva)
      relocations.rva = rva;
    s.virtualAddress = rva;
    s.rawPointer = s.rawSize ? static_cast<std::uint32_t>(out.size()) : 0;
    out.insert(out.end(), data.begin(), data.end());
    PadTo(out, fileAlignment_);
    rva = static_cast<std::uint32_t>(AlignUp(rva + VirtualExtent(s), sectionAlignment_));
    table.push_back(s);
  }
  std::uint32_t oldResourceRaw = kept < sections_.size() ? sections_[kept].rawSize : 0;
  DataDirectory newResources;
  if (!tree.Empty()) {
    Section s;
    s.name = ".rsrc";
    s.characteristics =
        kept < sections_.size() ? sections_[kept].characteristics : kResourceCharacteristics;
    // Encoding needs the final address, so the moved sections must be placed first. Being last,
    // the section can take whatever size results without shifting another.
    Bytes data = tree.Encode(rva);
    s.virtualAddress = rva;
    // The virtual size is the unpadded length and the raw size the padded one: 1000 bytes at file
    // alignment 512 give 1000 and 1024.
    s.virtualSize = static_cast<std::uint32_t>(data.size());
    s.rawPointer = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), data.begin(), data.end());
    PadTo(out, fileAlignment_);
    s.rawSize = static_cast<std::uint32_t>(out.size() - s.rawPointer);
    rva = static_cast<std::uint32_t>(AlignUp(rva + s.virtualSize, sectionAlignment_));
    newResources = {s.virtualAddress, s.virtualSize};
    table.push_back(s);
  }

  std::size_t oldTableEnd = sectionTable_ + sections_.size() * kSectionHeaderSize;
  std::size_t newTableEnd = sectionTable_ + table.size() * kSectionHeaderSize;
  // Clearing up to the longer of the two tables removes the leftover header when an empty tree
  // drops the resource section.
  std::fill(out.begin() + sectionTable_, out.begin() + std::max(oldTableEnd, newTableEnd), 0);
  for (std::size_t i = 0; i < table.size(); ++i)
    PutSection(out, sectionTable_ + i * kSectionHeaderSize, table[i]);
  Put16(out, coffHeader_ + 2, static_cast<std::uint16_t>(table.size()));
  // After the last section `rva` is the aligned end of the image, which is what SizeOfImage holds.
  Put32(out, optionalHeader_ + kSizeOfImage, rva);
  std::uint32_t initialised =
      Read32(out, optionalHeader_ + kSizeOfInitializedData, "the optional header");
  // A non-empty tree put its section last in `table`. Moved sections keep their raw size, so only
  // the resource sizes are exchanged: 0x6000 - 0x1000 + 0x1800 = 0x6800.
  std::uint32_t newResourceRaw = tree.Empty() ? 0 : table.back().rawSize;
  Put32(out, optionalHeader_ + kSizeOfInitializedData,
        initialised - oldResourceRaw + newResourceRaw);
  // An empty tree leaves newResources at zero, which clears the entry.
  if (directoryCount_ > kResourceDirectory) {
    Put32(out, directories_ + 8 * kResourceDirectory, newResources.rva);
    Put32(out, directories_ + 8 * kResourceDirectory + 4, newResources.size);
  } else if (!tree.Empty()) {
    throw EPeFormatError("the stub's optional header has no resource directory entry");
  }
  // Only the address is written; the size stands because the relocation bytes were copied
  // unchanged.
  if (directoryCount_ > kRelocationDirectory)
    Put32(out, directories_ + 8 * kRelocationDirectory, relocations.rva);
  Put32(out, ChecksumOffset(), PeChecksum(out, ChecksumOffset()));
  return out;
}

// Adds the file as little-endian 16-bit words, folding each carry back in, then adds the file's
// length. The checksum field counts as zero, so its old value has no effect, and an odd last byte
// is paired with 0. Bytes FF FF 02 00, with the field elsewhere, sum to 0x10001, fold to 2 and
// give 6 with the length.
std::uint32_t PeChecksum(std::span<const std::uint8_t> file, std::size_t checksumOffset) {
  auto byte = [&](std::size_t i) -> std::uint32_t {
    bool inField = i >= checksumOffset && i < checksumOffset + 4;
    return i < file.size() && !inField ? file[i] : 0;
  };
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

// Building a PeImage finds the field and throws for a file it rejects before a byte is changed.
// The write is in place, so the image's view of `file` stays valid.
void UpdatePeChecksum(Bytes& file) {
  PeImage image(file);
  std::size_t at = image.ChecksumOffset();
  Put32(file, at, PeChecksum(file, at));
}

} // namespace setup::pe
