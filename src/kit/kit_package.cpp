/*
 * Opens a package, checks it and copies out what an engine asks for later, all in the constructor.
 * Each step rests on the one before: the marker locates the offset table, the table locates the
 * messages, setup header and payload, and the stub's resources name the code page in which the
 * texts are then decoded. A failed structural check throws, so an object that exists has passed
 * them all. A text that cannot be decoded and an unusable payload record are kept as states
 * instead, and reported when they are asked for.
 */
#include "kit_package.h"

#include "compression/block_reader.h"
#include "errors/byte_order.h"
#include "kit_error.h"
#include "kit_system.h"
#include "messages/setup_messages.h"
#include "package/package_acceptance.h"
#include "pe/pe_error.h"
#include "pe/pe_image.h"
#include "pe/version_info.h"
#include "text/code_page.h"
#include "text/unicode.h"

#include <memory>
#include <vector>

namespace setup::kit {

namespace {

// Being [[noreturn]], it ends a switch case without a break; if it could return, the cases below
// would fall through into each other.
[[noreturn]] void Damaged(const std::string& what) {
  throw KitError(SE_E_DAMAGED, "the package is damaged: " + what);
}

// The bytes the compressed block at `offset` takes in the file (BlockSizeInFile), read from its
// header; `decodedSize` is what it decodes to.
std::int64_t BlockLength(File& file, std::int32_t offset, std::int32_t& decodedSize) {
  // The stored length is read at byte 4 of the header and the decoded size at byte 8, both signed,
  // so a damaged header can give negative values. `decodedSize` is set only after both have passed
  // the check.
  std::uint8_t header[kBlockHeaderSize];
  file.Seek(offset);
  file.ReadExact(header, sizeof header);
  std::int32_t uncompressed = LoadLE32Signed(header + 8);
  std::int64_t length = BlockSizeInFile(LoadLE32Signed(header + 4), uncompressed);
  if (length < 0 || uncompressed < 0)
    Damaged("the setup header's block has a negative size");
  decodedSize = uncompressed;
  return length;
}

struct Texts {
  unsigned codePage = kDefaultCodePage;
  std::uint16_t language = pe::kLanguageUsEnglish;
  bool recorded = false;
};

// The stub's resources; nullopt where the stub has none or they cannot be read (the loader never
// reads them either).
std::optional<pe::ResourceTree> StubResources(std::span<const std::uint8_t> stub) {
  // A stub without usable resources is no error: the caller goes on with the default code page and
  // language.
  if (!pe::LooksLikePeImage(stub))
    return std::nullopt;
  try {
    return pe::PeImage(stub).Resources();
  } catch (const pe::EPeFormatError&) {
    return std::nullopt;
  }
}

// The first translation of the version information in a code page the texts can be in, as
// pkgtool records it; the defaults where there is none.
Texts RecordedTexts(const std::optional<pe::ResourceTree>& resources) {
  // Only the first version resource counts, whatever becomes of it: the break below ends the loop
  // even when that resource cannot be decoded or names no supported code page. `recorded` tells
  // defaults from values that were really found, since the two can be equal.
  Texts texts;
  if (!resources)
    return texts;
  for (const auto& [id, data] : resources->OfType(pe::kTypeVersion)) {
    try {
      pe::VersionInfo info = pe::DecodeVersionInfo(data->bytes);
      for (const auto& [language, codePage] : info.translations)
        if (IsSupportedCodePage(codePage))
          return {codePage, language, true};
    } catch (const pe::EPeFormatError&) {
    }
    break;
  }
  return texts;
}

} // namespace

KitText KitTextOf(std::string_view wtf8) {
  std::u16string wide = Wtf8ToUtf16(wtf8);
  return KitText(wide.begin(), wide.end());
}

// `text` must not be null and must end in a zero unit, which is the only thing that stops the
// loop.
std::string Wtf8Of(const se_char16* text) {
  std::u16string wide;
  for (; *text != 0; ++text)
    wide += static_cast<char16_t>(*text);
  return Utf16ToWtf8(wide);
}

// Only a code page failure becomes a `problem`; other exceptions, such as lack of memory, pass to
// the caller. It uses codePage_, so the constructor may call it only after that is set.
DecodedText KitPackage::Decode(std::string_view bytes) const {
  try {
    return {KitTextOf(DecodeCodePage(bytes, codePage_, /*escapeUndefined=*/false)), {}};
  } catch (const ECodePageError& error) {
    return {std::nullopt, "the text cannot be read in code page " + std::to_string(codePage_) +
                              ": " + std::string(error.Text())};
  }
}

KitPackage::KitPackage(const std::string& path, const std::optional<Offsets>& offsets)
    : path_(path) {
  std::unique_ptr<File> file = OpenPackageFile(path);
  fileSize_ = file->Size();

  // The loader's own checks, in its order.
  if (fileSize_ < kMarkerOffset + static_cast<std::int32_t>(kMarkerSize))
    throw KitError(SE_E_NOT_A_PACKAGE, "the file is too short to be a package");
  marker_ = ReadMarker(*file);
  switch (CheckMarker(marker_, fileSize_)) {
  case MarkerCheck::Sound:
    break;
  case MarkerCheck::WrongId:
    throw KitError(SE_E_NOT_A_PACKAGE, "the file has no package marker: it is no package");
  case MarkerCheck::WrongComplement:
    Damaged("the marker's check of the offset table's place is wrong");
  case MarkerCheck::TableOutsideFile:
    Damaged("the offset table lies outside the file");
  }
  // The marker says where the table is, so it must have passed its checks before the table is
  // read.
  table_ = ReadOffsetTable(*file, marker_);
  switch (CheckOffsetTable(table_, fileSize_)) {
  case OffsetTableCheck::Sound:
    break;
  case OffsetTableCheck::WrongId:
    Damaged("the offset table's identifier is wrong");
  case OffsetTableCheck::FileTooShort:
    Damaged("the file is shorter than the package's size");
  }
  // The package was found by its path, so this comparison is what ties the file to the command
  // line: one differing offset is enough to refuse it.
  if (offsets &&
      (offsets->messages != table_.OffsetMessages || offsets->setupData != table_.OffsetSetupData ||
       offsets->payload != table_.OffsetPayload))
    Damaged("the command line's offsets are not this package's");

  HeapBlockReader reader;
  try {
    LoadedMessages loaded = ReadMessagesFile(*file, table_.OffsetMessages, *reader);
    for (int i = 0; i < kMessageCount; ++i)
      messages_[i] = loaded.texts[static_cast<std::size_t>(i)];
  } catch (const EInOutError&) {
    // File errors and lack of memory keep their own kind; the broad handler below would otherwise
    // report them as damage to the package.
    throw;
  } catch (const EOutOfMemory&) {
    throw;
  } catch (const Exception&) {
    Damaged("its messages cannot be read");
  }

  if (!HasSetupDataId(*file, table_))
    Damaged("the setup data's identifier is wrong");
  if (!ReadSetupHeader(*file, header_))
    Damaged("the setup header cannot be read");

  // Behind the setup header's block, up to the offset table: the engine's own setup data.
  std::int32_t headerBlock = table_.OffsetSetupData + static_cast<std::int32_t>(kSetupDataIdSize);
  // The sum is 64 bits wide, so a huge length in the header cannot wrap round to a small offset.
  // With a block at 1064 that takes 500 bytes, the setup data starts at 1564.
  std::int64_t setupDataStart = headerBlock + BlockLength(*file, headerBlock, headerBlockSize_);
  headerBlock_ = headerBlock;
  if (setupDataStart > marker_.OffsetTableOffset)
    Damaged("the setup header's block runs into the offset table");
  // The check above keeps the start at or below the table's offset, so both values fit 32 bits and
  // the size is not negative. A start of 1564 and a table at 9000 give 7436 bytes; equal offsets
  // give an empty extent.
  setupData_ = {static_cast<std::int32_t>(setupDataStart),
                static_cast<std::int32_t>(marker_.OffsetTableOffset - setupDataStart)};

  // The payload: from its offset to the engine's stream. The loader only passes the offset on,
  // so it is checked here.
  if (table_.OffsetPayload < kMarkerOffset + static_cast<std::int32_t>(kMarkerSize) ||
      table_.OffsetEngine < table_.OffsetPayload || table_.OffsetEngine > table_.TotalSize)
    Damaged("the payload's offset lies outside the package");
  payload_ = {table_.OffsetPayload, table_.OffsetEngine - table_.OffsetPayload};

  // The stub's resources: the texts' code page and language, and the payload's record.
  std::vector<std::uint8_t> stub(static_cast<std::size_t>(table_.OffsetPayload));
  // The stub is everything before the payload. The lower bound checked above keeps its size
  // positive.
  file->Seek(0);
  file->ReadExact(stub.data(), static_cast<std::uint32_t>(stub.size()));
  std::optional<pe::ResourceTree> resources = StubResources(stub);
  Texts texts = RecordedTexts(resources);
  codePage_ = texts.codePage;
  language_ = texts.language;
  textsRecorded_ = texts.recorded;
  for (int i = 0; i < kMessageCount; ++i)
    messageTexts_[i] = Decode(messages_[i]);
  for (std::size_t i = 0; i < kSetupHeaderStrings; ++i) {
    // The decoded text ends at the first zero byte, while header_ keeps the whole field. Without a
    // zero byte, find gives npos and substr takes everything; an absent field becomes an empty
    // text.
    const std::optional<std::string>& field = header_.strings[i];
    std::string_view bytes = field ? std::string_view(*field) : std::string_view();
    headerTexts_[i] = Decode(bytes.substr(0, bytes.find('\0')));
  }
  PayloadRecordSearch search = FindPayloadRecord(stub);
  switch (search.outcome) {
  case PayloadRecordSearch::Outcome::kAbsent:
    break;
  case PayloadRecordSearch::Outcome::kNewer:
    payloadRecord_ = {PayloadRecordState::Kind::kNewer, std::nullopt,
                      "the package records its payload in a newer form than this kit reads"};
    break;
  case PayloadRecordSearch::Outcome::kDamaged:
    payloadRecord_ = {PayloadRecordState::Kind::kDamaged, std::nullopt,
                      "its record cannot be read: " + search.problem};
    break;
  case PayloadRecordSearch::Outcome::kFound: {
    // A record that can be read but does not fit the payload's place in this file counts as
    // damaged too, and is not kept.
    std::string problem = PayloadExtentProblem(*search.record, table_.OffsetPayload,
                                               PayloadAreaEnd(marker_, table_, fileSize_));
    if (problem.empty())
      payloadRecord_ = {PayloadRecordState::Kind::kFound, search.record, {}};
    else
      payloadRecord_ = {PayloadRecordState::Kind::kDamaged, std::nullopt, problem};
    break;
  }
  }
  file->Close();
}

} // namespace setup::kit
