// A package read as the engine sees it: checked as the loader checks it (package/
// package_acceptance.h), with its messages, setup header, texts' code page and the extents of
// the engine's setup data and of the payload. Everything is read once, when it is opened; the
// streams open the file again, each on its own.
#pragma once

#include "messages/messages_file_layout.h"
#include "package/package_format.h"
#include "package/setup_header.h"
#include "payload/payload_record.h"
#include "setup_engine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace setup::kit {

using KitText = std::basic_string<se_char16>;

// `wtf8` in the interface's UTF-16.
KitText KitTextOf(std::string_view wtf8);
// The interface's UTF-16 in WTF-8.
std::string Wtf8Of(const se_char16* text);

// A text of the package in UTF-16, or why it has none.
struct DecodedText {
  std::optional<KitText> text;
  std::string problem; // set when `text` is not
};

// What the package records of its payload.
struct PayloadRecordState {
  enum class Kind { kNone, kNewer, kDamaged, kFound };
  Kind kind = Kind::kNone;
  std::optional<PayloadRecord> record; // with kFound
  std::string problem;                 // with kDamaged and kNewer
};

struct Extent {
  std::int32_t offset = 0;
  std::int32_t size = 0;
};

class KitPackage {
public:
  // Opens and checks the package at `path` (WTF-8). When `offsets` is given, the command line's
  // three offsets must be the package's. Throws KitError, EInOutError, EOutOfMemory.
  struct Offsets {
    std::int32_t messages, setupData, payload;
  };
  KitPackage(const std::string& path, const std::optional<Offsets>& offsets);

  const std::string& Path() const { return path_; }
  const OffsetTable& Table() const { return table_; }
  std::int32_t FileSize() const { return fileSize_; }
  std::int32_t OffsetTableOffset() const { return marker_.OffsetTableOffset; }
  unsigned CodePage() const { return codePage_; }
  std::uint16_t Language() const { return language_; }
  bool TextsRecorded() const { return textsRecorded_; }

  const std::string& Message(int number) const { return messages_.at(number); }
  const DecodedText& MessageText(int number) const { return messageTexts_.at(number); }
  const SetupHeader& Header() const { return header_; }
  const DecodedText& HeaderText(int index) const { return headerTexts_.at(index); }

  Extent SetupData() const { return setupData_; }
  // Where the setup header's block begins, and the bytes it decodes to.
  std::int32_t HeaderBlock() const { return headerBlock_; }
  std::int32_t HeaderBlockSize() const { return headerBlockSize_; }
  Extent Payload() const { return payload_; }
  const PayloadRecordState& PayloadCheck() const { return payloadRecord_; }

  // `bytes` of the package's code page in UTF-16; DecodedText says why not.
  DecodedText Decode(std::string_view bytes) const;

private:
  std::string path_;
  std::int32_t fileSize_ = 0;
  PackageMarker marker_{};
  OffsetTable table_{};
  unsigned codePage_ = 1252;
  std::uint16_t language_ = 0x0409;
  bool textsRecorded_ = false;
  std::array<std::string, kMessageCount> messages_;
  std::array<DecodedText, kMessageCount> messageTexts_;
  SetupHeader header_;
  std::array<DecodedText, kSetupHeaderStrings> headerTexts_;
  Extent setupData_;
  std::int32_t headerBlock_ = 0;
  std::int32_t headerBlockSize_ = 0;
  Extent payload_;
  PayloadRecordState payloadRecord_;
};

} // namespace setup::kit
