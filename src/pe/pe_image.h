// A Windows executable (PE32 or PE32+) read from its bytes, and rewritten with new resources.
//
// Only what the resource work needs is read: the headers, the section table and the data
// directories. The rewrite puts the resource section last, moving a base relocation section
// that followed it behind it (that section holds no reference into the others' places, only
// the places themselves), and updates the section table, SizeOfImage, the data directories and
// the checksum. Layouts it cannot rewrite safely are refused with EPeFormatError.
#pragma once

#include "pe/byte_access.h"
#include "pe/resource_tree.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace setup::pe {

struct Section {
  std::string name;
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
  std::uint32_t characteristics = 0;
};

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// The COFF machine types of the programs Windows runs on today's PCs.
inline constexpr std::uint16_t kMachineI386 = 0x14C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;
// COFF characteristics: the image is a DLL.
inline constexpr std::uint16_t kCharacteristicDll = 0x2000;
// The data directory of an Authenticode signature: a file offset, not an address.
inline constexpr std::size_t kCertificateDirectory = 4;

// "x86", "x64", "arm64", or "machine 0xNNNN" for any other.
std::string MachineName(std::uint16_t machine);

// True when `file` starts like a PE image: "MZ", and "PE\0\0" where 0x3C points.
bool LooksLikePeImage(std::span<const std::uint8_t> file);

class PeImage {
public:
  // Reads the headers of `file` (which may carry data behind its sections, such as a package).
  // Throws EPeFormatError when a header is missing, damaged or of a kind not handled here, and
  // before any of it is used when SizeOfHeaders lies beyond the file, the file alignment is not
  // a power of two from 512 to 64 KiB, the section alignment is smaller than it, or a section's
  // data or a data directory lies outside the file or the image.
  explicit PeImage(std::span<const std::uint8_t> file);

  const std::vector<Section>& Sections() const { return sections_; }
  std::uint16_t Machine() const { return machine_; }
  std::uint16_t Characteristics() const { return characteristics_; }
  // Directory `index` (2 resources, 4 certificates, 5 base relocations); empty when absent.
  DataDirectory Directory(std::size_t index) const;
  // The Authenticode signature's certificate table (a file offset and size); nullopt when the
  // image is not signed.
  std::optional<DataDirectory> Signature() const;

  // The resource tree; nullopt when the image has none.
  std::optional<ResourceTree> Resources() const;

  // The image with its resources replaced by `tree`, in a resource section of its own placed
  // last, and a correct checksum. Throws EPeFormatError for a layout it cannot rewrite: a
  // section other than the base relocations behind the resources, data behind the last
  // section, a signed image, no room for another section header.
  Bytes WithResources(const ResourceTree& tree) const;

  // Where the checksum field lies in the file.
  std::size_t ChecksumOffset() const { return optionalHeader_ + 64; }

private:
  std::span<const std::uint8_t> file_;
  std::size_t coffHeader_ = 0;
  std::size_t optionalHeader_ = 0;
  std::size_t sectionTable_ = 0;
  std::size_t directories_ = 0;
  std::uint32_t directoryCount_ = 0;
  std::uint32_t sectionAlignment_ = 0;
  std::uint32_t fileAlignment_ = 0;
  std::uint32_t sizeOfHeaders_ = 0;
  std::uint32_t sizeOfImage_ = 0;
  std::uint16_t machine_ = 0;
  std::uint16_t characteristics_ = 0;
  std::vector<Section> sections_;
};

// The PE checksum of `file`: the sum of its 16-bit little-endian words with the carries folded
// back in, the four bytes at `checksumOffset` counted as zero, plus the file's length.
std::uint32_t PeChecksum(std::span<const std::uint8_t> file, std::size_t checksumOffset);

// Writes the correct checksum into `file`, a PE image (possibly with data behind it).
void UpdatePeChecksum(Bytes& file);

} // namespace setup::pe
