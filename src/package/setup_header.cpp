/*
 * Copies one length-prefixed record out of the decoded block, then splits it into strings and the
 * fixed part, checking each length against the bytes left before using it.
 */
#include "package/setup_header.h"

#include "compression/zlib_binding.h"
#include "errors/byte_order.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstring>

namespace setup {

std::string SetupHeader::AppName() const {
  const std::optional<std::string>& name = strings[0];
  if (!name)
    return {};
  // Without a zero byte find gives npos, and substr takes the whole string.
  return name->substr(0, name->find('\0'));
}

void ReadSetupRecord(BlockReader& reader, SetupHeader& header, std::size_t stringCount,
                     std::size_t fixedSize) {
  stringCount = std::min(stringCount, header.strings.size());
  fixedSize = std::min(fixedSize, header.fixed.size());

  std::uint8_t lengthBytes[4];
  reader.ReadBlock(lengthBytes, sizeof lengthBytes);
  std::uint32_t length = LoadLE32(lengthBytes);
  if (length > kMaxRecordLength)
    throw EZlibDataError();

  HeapBlock record = HeapBlock::Allocate(length);
  reader.ReadBlock(record.Data(), length);

  std::size_t walk = 0;
  for (std::size_t k = 0; k < stringCount; ++k) {
    if (length - walk < 4)
      throw EZlibDataError();
    std::uint32_t n = LoadLE32(record.Data() + walk);
    walk += 4;
    // Compared with the bytes left because walk + n could wrap in 32 bits: 4 + 0xFFFFFFFF gives 3.
    if (n > length - walk)
      throw EZlibDataError();
    header.strings[k].emplace(reinterpret_cast<const char*>(record.Data() + walk), n);
    walk += n;
  }
  std::memcpy(header.fixed.data(), record.Data() + walk, std::min(fixedSize, length - walk));
}

} // namespace setup
