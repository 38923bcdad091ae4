// The C interface over the kit's readers. Every entry point catches whatever the readers throw
// and turns it into a status and a text: nothing crosses the C boundary but return values.
#include "setup_engine.h"

#include "compression/block_reader.h"
#include "compression/zlib_binding.h"
#include "digest/sha256.h"
#include "errors/byte_order.h"
#include "errors/exception.h"
#include "kit_command_line.h"
#include "kit_error.h"
#include "kit_package.h"
#include "kit_report.h"
#include "kit_system.h"
#include "messages/message_placeholders.h"
#include "process/command_line.h"
#include "text/code_page.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using setup::kit::KitError;
using setup::kit::KitPackage;
using setup::kit::KitText;

// The parsed line in both encodings. The accessors return pointers into the UTF-16 copies, so
// these pointers end with se_command_line_free; the WTF-8 original stays because the switch search
// and the opening of the package use it.
struct se_command_line {
  setup::kit::EngineCommandLine line;
  KitText package;
  KitText tail;
  std::vector<KitText> arguments;
};

// Gives C an opaque handle for a KitPackage. The message and header functions return pointers into
// it, except se_message_format_w, whose text is the caller's own. Those pointers end with
// se_package_close. An open stream does not need the package any more, since it copies its extent
// and record and opens its own file.
struct se_package {
  KitPackage package;
};

// One reader over a part of the package, with its own file handle and position, so that several
// streams do not disturb each other. Without `block` the bytes are read straight from the file at
// the extent; with it they are decoded from the setup header's block.
struct se_stream {
  std::unique_ptr<setup::File> file;
  // A stream inside the setup header's block: decoded by `block`, which stands at `decoded`
  // bytes of the stream (behind the header record, whose 4 + length bytes `skip` counts).
  std::unique_ptr<setup::HeapBlockReader> block;
  std::int32_t blockOffset = 0;
  std::int64_t skip = 0;
  std::int64_t decoded = 0;
  // For a plain stream a place in the file. For the header block the offset is 0 and the size
  // counts decoded bytes.
  setup::kit::Extent extent;
  // Counted from the start of the extent, from 0 up to and including its size.
  std::int64_t position = 0;
  // The payload's check: the bytes read in order from the start are hashed; once all of them
  // are, the hash is compared with the record.
  std::optional<setup::PayloadRecord> record;
  std::string recordProblem; // a record that names another payload: damaged at the end
  std::unique_ptr<setup::Sha256> hash;
  // How many bytes from the payload's start `hash` has taken in without a gap, and so the only
  // position at which the next read can continue the check.
  std::int64_t hashed = 0;
};

namespace {

// A null `error` means the caller wants only the status. A long text is cut to leave room for the
// closing zero.
void Fill(se_error* error, se_status status, std::string_view text, int systemCode = 0) {
  if (error == nullptr)
    return;
  error->code = status;
  error->system_code = systemCode;
  std::size_t length = std::min(text.size(), sizeof error->text - 1);
  std::memcpy(error->text, text.data(), length);
  error->text[length] = '\0';
}

// Runs `body`, which returns nothing and throws on failure, and answers its status.
template <class Body> se_status Guard(se_error* error, Body&& body) noexcept {
  // The handlers run from the special to the general: a KitError is also a setup::Exception and
  // would lose its status and system code if that handler came first. On success the error is
  // filled as well, so a struct used again does not keep an old failure.
  try {
    body();
    Fill(error, SE_OK, "");
    return SE_OK;
  } catch (const KitError& failure) {
    Fill(error, failure.Status(), failure.Text(), failure.SystemCode());
    return failure.Status();
  } catch (const setup::EInOutError& failure) {
    // The loader holds the package unchanged while the engine runs: a read past its end comes
    // from a record that points there.
    if (failure.Code() == setup::kIoReadBeyondEnd) {
      Fill(error, SE_E_DAMAGED, "the package is damaged: a record points past the file's end",
           failure.Code());
      return SE_E_DAMAGED;
    }
    Fill(error, SE_E_IO, "the package could not be read: " + std::string(failure.Text()),
         failure.Code());
    return SE_E_IO;
  } catch (const setup::EOutOfMemory&) {
    // Two types stand for lack of memory, the readers' own and the C++ library's; both give the
    // same status.
    Fill(error, SE_E_OUT_OF_MEMORY, "out of memory");
    return SE_E_OUT_OF_MEMORY;
  } catch (const std::bad_alloc&) {
    Fill(error, SE_E_OUT_OF_MEMORY, "out of memory");
    return SE_E_OUT_OF_MEMORY;
  } catch (const setup::ECodePageError& failure) {
    Fill(error, SE_E_TEXT, "a text cannot be converted: " + std::string(failure.Text()));
    return SE_E_TEXT;
  } catch (const setup::EZlibError&) {
    Fill(error, SE_E_DAMAGED, "the package is damaged: a compressed block cannot be read");
    return SE_E_DAMAGED;
  } catch (const setup::Exception& failure) {
    // What is left of the readers' own exceptions comes from content they could not make sense of,
    // so it counts as damage.
    Fill(error, SE_E_DAMAGED, "the package is damaged: " + std::string(failure.Text()));
    return SE_E_DAMAGED;
  } catch (const std::exception& failure) {
    Fill(error, SE_E_DAMAGED, std::string("unexpected failure: ") + failure.what());
    return SE_E_DAMAGED;
  } catch (...) {
    Fill(error, SE_E_DAMAGED, "unexpected failure");
    return SE_E_DAMAGED;
  }
}

// It throws, so it may be called only inside a Guard body; elsewhere the exception would leave
// through the C interface.
void Require(bool condition, const char* what) {
  if (!condition)
    throw KitError(SE_E_ARGUMENT, what);
}

void RequireNumber(bool inRange, const char* what, int number) {
  if (!inRange)
    throw KitError(SE_E_ARGUMENT,
                   std::string(what) + " " + std::to_string(number) + " does not exist");
}

// Uses malloc because the caller returns the block through se_free, which calls std::free. An
// empty text still gets one unit for its closing zero.
const se_char16* Copy(const KitText& text) {
  auto* copy = static_cast<se_char16*>(std::malloc((text.size() + 1) * sizeof(se_char16)));
  if (copy == nullptr)
    throw std::bad_alloc();
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

// Turns a decoding problem noted when the package was opened into SE_E_TEXT now. A package with
// one unreadable text thus still opens, and its other texts stay usable.
const setup::kit::DecodedText& Available(const setup::kit::DecodedText& text) {
  if (!text.text)
    throw KitError(SE_E_TEXT, text.problem);
  return text;
}

se_status OpenPackage(const std::string& path, const std::optional<KitPackage::Offsets>& offsets,
                      se_package** out, se_error* error) {
  // Cleared before anything can fail, so that after an error the caller holds null and not an old
  // or undefined handle.
  if (out != nullptr)
    *out = nullptr;
  return Guard(error, [&] {
    Require(out != nullptr, "no place for the package was given");
    *out = new se_package{KitPackage(path, offsets)};
  });
}

std::string DigestProblem(const setup::Sha256Digest& found, const setup::Sha256Digest& recorded) {
  return "the payload is damaged: its SHA-256 is " + setup::DigestHex(found) +
         ", the package records " + setup::DigestHex(recorded);
}

// Reads and drops `count` decoded bytes of `reader`.
void SkipDecoded(setup::BlockReader& reader, std::int64_t count) {
  // Compressed data has no random access, so moving forward means decoding and throwing away. A
  // count of 10000 is read as 4096, 4096 and 1808 bytes; a count of 0 or less reads nothing.
  std::uint8_t scratch[4096];
  while (count > 0) {
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof scratch));
    reader.ReadBlock(scratch, n);
    count -= static_cast<std::int64_t>(n);
  }
}

// Starts the block of `stream` again, behind the setup header record.
void RestartBlock(se_stream& stream) {
  // The order matters: the reader starts from the file's current place, and the record counted by
  // `skip` must be decoded before byte 0 of the stream is reached. `decoded` is set last, so a
  // failure on the way cannot pass for a finished restart.
  stream.file->Seek(stream.blockOffset);
  (*stream.block)->InitBlockReader(*stream.file);
  SkipDecoded(**stream.block, stream.skip);
  stream.decoded = 0;
}

// Reads `count` bytes at the stream's position; the caller advances the position afterwards. With
// `decoded` at 100, a position of 300 drops 200 bytes and goes on, while a position of 40 restarts
// the block and drops 40. Reading backwards therefore costs a new decoding from the block's start.
void ReadBlockStream(se_stream& stream, void* buffer, std::size_t count) {
  try {
    if (stream.position < stream.decoded)
      RestartBlock(stream);
    SkipDecoded(**stream.block, stream.position - stream.decoded);
    (*stream.block)->ReadBlock(buffer, count);
    stream.decoded = stream.position + static_cast<std::int64_t>(count);
  } catch (...) {
    // A reader that failed may only be started again.
    stream.decoded = INT64_MAX;
    throw;
  }
}

} // namespace

extern "C" {

// Takes an int, so a number outside the enumeration is answered too. The texts are literals: they
// stay valid and must not be freed.
const char* se_status_text(int status) {
  switch (status) {
  case SE_OK:
    return "no error";
  case SE_E_ARGUMENT:
    return "a null handle or pointer, or a number out of range";
  case SE_E_NOT_FROM_LOADER:
    return "the engine was not started by the setup loader (no /ZK2)";
  case SE_E_COMMAND_LINE:
    return "the command line lacks the package or its offsets";
  case SE_E_IO:
    return "a file could not be opened or read";
  case SE_E_NOT_A_PACKAGE:
    return "the file is no package";
  case SE_E_DAMAGED:
    return "the package is damaged";
  case SE_E_PAYLOAD_DAMAGED:
    return "the payload is damaged";
  case SE_E_PAYLOAD_UNCHECKED:
    return "the package records no check of its payload";
  case SE_E_TEXT:
    return "a text cannot be converted";
  case SE_E_OUT_OF_MEMORY:
    return "out of memory";
  case SE_E_UNSUPPORTED:
    return "not available on this system";
  default:
    return "unknown status";
  }
}

// For blocks allocated by Copy, that is, the text from se_message_format_w. Handles have their own
// closing functions, because they are made with new. Null does nothing.
void se_free(void* block) {
  std::free(block);
}

// A null `line` means the process's own command line, which not every system can give.
se_status se_command_line_read(const se_char16* line, se_command_line** out, se_error* error) {
  if (out != nullptr)
    *out = nullptr;
  return Guard(error, [&] {
    Require(out != nullptr, "no place for the command line was given");
    std::string text = line != nullptr ? setup::kit::Wtf8Of(line) : setup::kit::OwnCommandLine();
    // Owned here until the release at the end, so a failure in parsing or conversion frees the
    // half-filled object.
    auto result = std::make_unique<se_command_line>();
    result->line = setup::kit::ReadEngineCommandLine(text);
    result->package = setup::kit::KitTextOf(result->line.package);
    result->tail = setup::kit::KitTextOf(result->line.tail);
    for (const std::string& argument : result->line.arguments)
      result->arguments.push_back(setup::kit::KitTextOf(argument));
    *out = result.release();
  });
}

void se_command_line_free(se_command_line* line) {
  delete line;
}

// The pointer belongs to the handle and must not be freed.
const se_char16* se_command_line_package(const se_command_line* line) {
  return line != nullptr ? line->package.c_str() : nullptr;
}

// -1 cannot be mistaken for a real offset, since the parser refuses negative numbers.
int32_t se_command_line_messages_offset(const se_command_line* line) {
  return line != nullptr ? line->line.messagesOffset : -1;
}

int32_t se_command_line_setup_data_offset(const se_command_line* line) {
  return line != nullptr ? line->line.setupDataOffset : -1;
}

int32_t se_command_line_payload_offset(const se_command_line* line) {
  return line != nullptr ? line->line.payloadOffset : -1;
}

const se_char16* se_command_line_tail(const se_command_line* line) {
  return line != nullptr ? line->tail.c_str() : nullptr;
}

size_t se_command_line_argument_count(const se_command_line* line) {
  return line != nullptr ? line->arguments.size() : 0;
}

// Null answers both a null handle and an index past the end, so a caller may also loop until null.
const se_char16* se_command_line_argument(const se_command_line* line, size_t index) {
  if (line == nullptr || index >= line->arguments.size())
    return nullptr;
  return line->arguments[index].c_str();
}

// There is no status to return here, so any failure in the search reads as "not given", and no
// exception reaches the C caller.
int se_command_line_switch(const se_command_line* line, const char* name) {
  if (line == nullptr || name == nullptr)
    return 0;
  try {
    return setup::SwitchGiven(line->line.tail, name) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// A null line is answered before OpenPackage, because its fields are read while the arguments are
// built, outside any Guard.
se_status se_package_open(const se_command_line* line, se_package** out, se_error* error) {
  if (line == nullptr) {
    if (out != nullptr)
      *out = nullptr;
    Fill(error, SE_E_ARGUMENT, "no command line was given");
    return SE_E_ARGUMENT;
  }
  // With the three offsets given, KitPackage also checks that they are the ones in the package's
  // own table.
  return OpenPackage(line->line.package,
                     KitPackage::Offsets{line->line.messagesOffset, line->line.setupDataOffset,
                                         line->line.payloadOffset},
                     out, error);
}

// Opens a package without a loader's command line, so there are no offsets to compare. The path is
// converted in a Guard of its own, because that can fail before OpenPackage and its Guard are
// reached.
se_status se_package_open_path(const se_char16* path, se_package** out, se_error* error) {
  std::string wtf8;
  se_status status = Guard(error, [&] {
    Require(path != nullptr, "no path was given");
    wtf8 = setup::kit::Wtf8Of(path);
  });
  if (status != SE_OK) {
    if (out != nullptr)
      *out = nullptr;
    return status;
  }
  return OpenPackage(wtf8, std::nullopt, out, error);
}

void se_package_close(se_package* package) {
  delete package;
}

// Starting from a zeroed struct leaves the digest all zero unless a usable record was found.
se_status se_package_info_get(const se_package* package, se_package_info* info, se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr && info != nullptr, "no package or no place for its facts");
    const KitPackage& p = package->package;
    *info = se_package_info{};
    info->file_size = p.FileSize();
    info->offset_table = p.OffsetTableOffset();
    info->total_size = p.Table().TotalSize;
    info->offset_engine = p.Table().OffsetEngine;
    info->offset_messages = p.Table().OffsetMessages;
    info->offset_setup_data = p.Table().OffsetSetupData;
    info->offset_payload = p.Table().OffsetPayload;
    info->payload_size = p.Payload().size;
    info->setup_data_size = p.SetupData().size;
    info->code_page = p.CodePage();
    info->language = p.Language();
    info->texts_recorded = p.TextsRecorded() ? 1 : 0;
    const setup::kit::PayloadRecordState& check = p.PayloadCheck();
    using Kind = setup::kit::PayloadRecordState::Kind;
    // A damaged record counts as recorded, though its digest stays zero; one in a newer form
    // counts as not recorded. se_payload_check tells these cases apart.
    info->payload_recorded = check.kind == Kind::kFound || check.kind == Kind::kDamaged ? 1 : 0;
    if (check.record)
      std::copy(check.record->sha256.begin(), check.record->sha256.end(), info->payload_sha256);
  });
}

// Gives the message's bytes as they are in the package's code page, so it works even for a message
// that cannot be decoded. The pointer is valid until the package is closed.
se_status se_message(const se_package* package, int number, const char** text, se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr && text != nullptr, "no package or no place for the text");
    RequireNumber(number >= 0 && number < SE_MESSAGE_COUNT, "message", number);
    *text = package->package.Message(number).c_str();
  });
}

se_status se_message_w(const se_package* package, int number, const se_char16** text,
                       se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr && text != nullptr, "no package or no place for the text");
    RequireNumber(number >= 0 && number < SE_MESSAGE_COUNT, "message", number);
    *text = Available(package->package.MessageText(number)).text->c_str();
  });
}

// Fills a message's placeholders and returns a new text that the caller frees with se_free. The
// expansion runs on bytes in WTF-8 and the result is converted back at the end.
se_status se_message_format_w(const se_package* package, int number,
                              const se_char16* const* arguments, size_t count, se_char16** text,
                              se_error* error) {
  if (text != nullptr)
    *text = nullptr;
  return Guard(error, [&] {
    Require(package != nullptr && text != nullptr, "no package or no place for the text");
    Require(count == 0 || arguments != nullptr, "no arguments were given");
    RequireNumber(number >= 0 && number < SE_MESSAGE_COUNT, "message", number);
    const KitText& message = *Available(package->package.MessageText(number)).text;
    std::string utf8 = setup::kit::Wtf8Of(message.c_str());
    std::vector<std::string> values;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      Require(arguments[i] != nullptr, "an argument is null");
      values.push_back(setup::kit::Wtf8Of(arguments[i]));
      longest = std::max(longest, values.back().size());
    }
    // Built only when `values` is complete: a growing vector moves its strings, and a view of a
    // short string, whose characters may lie inside the string object, would then point to freed
    // memory.
    std::vector<std::string_view> views(values.begin(), values.end());
    // Room for every placeholder filled by the longest argument; the loader's limit of 255
    // characters is for its boxes, not for an engine's texts.
    std::size_t room = utf8.size() + std::count(utf8.begin(), utf8.end(), '%') * longest;
    // ExpandArgs takes the limit as a 16-bit number, so a larger room would be cut by the cast
    // below.
    Require(room < 65535, "the text would be longer than 65534 bytes");
    // One byte more than the limit, for the closing zero.
    std::string expanded(room + 1, '\0');
    setup::ExpandArgs(expanded.data(), static_cast<std::uint16_t>(room), utf8.c_str(), views);
    // Cuts the buffer back to the text really written; otherwise the unused zero bytes would go
    // into the conversion.
    expanded.resize(std::strlen(expanded.c_str()));
    *text = const_cast<se_char16*>(Copy(setup::kit::KitTextOf(expanded)));
  });
}

// Gives the field's raw bytes with their length, because a field may hold zero bytes; the UTF-16
// form stops at the first one.
se_status se_header_string(const se_package* package, int index, const char** bytes, size_t* length,
                           se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr && bytes != nullptr && length != nullptr,
            "no package or no place for the string");
    RequireNumber(index >= 0 && index < SE_HEADER_STRING_COUNT, "header string", index);
    const std::optional<std::string>& field =
        package->package.Header().strings[static_cast<std::size_t>(index)];
    // Static, so the pointer given for an absent field stays valid after the call. Such a field
    // looks like an empty one: length 0 and an empty string.
    static const std::string kNone;
    *bytes = field ? field->c_str() : kNone.c_str();
    *length = field ? field->size() : 0;
  });
}

se_status se_header_string_w(const se_package* package, int index, const se_char16** text,
                             se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr && text != nullptr, "no package or no place for the text");
    RequireNumber(index >= 0 && index < SE_HEADER_STRING_COUNT, "header string", index);
    *text = Available(package->package.HeaderText(index)).text->c_str();
  });
}

se_status se_header_fixed(const se_package* package, const uint8_t** bytes, se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr && bytes != nullptr, "no package or no place for the bytes");
    *bytes = package->package.Header().fixed.data();
  });
}

// Opens the package file again for each stream. The setup data and the payload are plain parts of
// the file; the header block needs a decoder placed behind the setup header record.
se_status se_stream_open(const se_package* package, se_stream_kind kind, se_stream** out,
                         se_error* error) {
  if (out != nullptr)
    *out = nullptr;
  return Guard(error, [&] {
    Require(package != nullptr && out != nullptr, "no package or no place for the stream");
    Require(kind == SE_STREAM_SETUP_DATA || kind == SE_STREAM_PAYLOAD ||
                kind == SE_STREAM_HEADER_BLOCK,
            "no such stream");
    const KitPackage& p = package->package;
    auto stream = std::make_unique<se_stream>();
    stream->extent = kind == SE_STREAM_PAYLOAD ? p.Payload() : p.SetupData();
    stream->file = setup::kit::OpenPackageFile(p.Path());
    if (kind == SE_STREAM_HEADER_BLOCK) {
      stream->block = std::make_unique<setup::HeapBlockReader>();
      stream->blockOffset = p.HeaderBlock();
      stream->file->Seek(stream->blockOffset);
      (*stream->block)->InitBlockReader(*stream->file);
      std::uint8_t length[4];
      (*stream->block)->ReadBlock(length, sizeof length);
      // The record starts with its own length, which does not count these 4 bytes. A length of 100
      // makes `skip` 104, of which 4 are already decoded, so 100 remain to be dropped.
      stream->skip = 4 + static_cast<std::int64_t>(setup::LoadLE32(length));
      SkipDecoded(**stream->block, stream->skip - 4);
      // Keeps the size below from going negative. A block that decodes to 5000 bytes with a `skip`
      // of 104 leaves a stream of 4896.
      if (p.HeaderBlockSize() < stream->skip)
        throw KitError(SE_E_DAMAGED, "the package is damaged: the setup header's block is short");
      stream->extent = {0, static_cast<std::int32_t>(p.HeaderBlockSize() - stream->skip)};
    }
    using Kind = setup::kit::PayloadRecordState::Kind;
    // Without a record, or with one in a newer form, neither field is set and the payload is read
    // without a check. A damaged record does not stop the opening; it is reported when the
    // payload's end is read.
    if (kind == SE_STREAM_PAYLOAD && p.PayloadCheck().kind == Kind::kFound) {
      stream->record = p.PayloadCheck().record;
      stream->hash = std::make_unique<setup::Sha256>();
    } else if (kind == SE_STREAM_PAYLOAD && p.PayloadCheck().kind == Kind::kDamaged) {
      stream->recordProblem = p.PayloadCheck().problem;
    }
    *out = stream.release();
  });
}

void se_stream_close(se_stream* stream) {
  delete stream;
}

// -1 marks a null handle; an empty stream answers 0.
int64_t se_stream_size(const se_stream* stream) {
  return stream != nullptr ? stream->extent.size : -1;
}

int64_t se_stream_position(const se_stream* stream) {
  return stream != nullptr ? stream->position : -1;
}

// Only notes the position; the file or decoder moves at the next read. The end itself is allowed,
// and a read there gives 0 bytes.
se_status se_stream_seek(se_stream* stream, int64_t position, se_error* error) {
  return Guard(error, [&] {
    Require(stream != nullptr, "no stream was given");
    Require(position >= 0 && position <= stream->extent.size,
            "the position lies outside the stream");
    stream->position = position;
  });
}

// Reads at the position and advances it. Success with `*got` at 0 means the end of the stream, or
// a `count` of 0.
se_status se_stream_read(se_stream* stream, void* buffer, size_t count, size_t* got,
                         se_error* error) {
  if (got != nullptr)
    *got = 0;
  return Guard(error, [&] {
    Require(stream != nullptr && got != nullptr && (buffer != nullptr || count == 0),
            "no stream or no buffer");
    std::int64_t left = stream->extent.size - stream->position;
    // One call gives at most 1 GiB, so the count fits the file's 32-bit read, and fewer bytes than
    // asked for may come before the end. Callers must go by `*got`. The inner limit also comes
    // before the cast to a signed type, so a huge `count` cannot turn negative.
    auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(std::min<size_t>(count, 1u << 30))));
    if (n == 0)
      return;
    if (stream->block) {
      ReadBlockStream(*stream, buffer, n);
    } else {
      // Sought before each read, because se_stream_seek changes only the position.
      stream->file->Seek(static_cast<std::int32_t>(stream->extent.offset + stream->position));
      stream->file->ReadExact(buffer, static_cast<std::uint32_t>(n));
    }
    *got = n;
    if (stream->hash) {
      // Read again from the start: the check starts again.
      if (stream->position == 0 && stream->hashed != 0) {
        stream->hash = std::make_unique<setup::Sha256>();
        stream->hashed = 0;
      }
      // Only a read that starts just where the hash stands adds to it. After bytes 0 to 99, a read
      // at 500 is left out, and a later one at 100 carries on. A read from 50 to 149 adds nothing,
      // although it passes byte 100.
      if (stream->position == stream->hashed) {
        stream->hash->Update({static_cast<const std::uint8_t*>(buffer), n});
        stream->hashed += static_cast<std::int64_t>(n);
      }
    }
    // Position and `*got` are set before the checks below, so a call that ends in
    // SE_E_PAYLOAD_DAMAGED has still filled the buffer and moved the stream to its end.
    stream->position += static_cast<std::int64_t>(n);
    if (stream->hash && stream->hashed == stream->extent.size) {
      setup::Sha256Digest found = stream->hash->Finish();
      stream->hash.reset();
      if (found != stream->record->sha256)
        throw KitError(SE_E_PAYLOAD_DAMAGED, DigestProblem(found, stream->record->sha256));
    }
    if (!stream->recordProblem.empty() && stream->position == stream->extent.size)
      throw KitError(SE_E_PAYLOAD_DAMAGED, "the payload is damaged: " + stream->recordProblem);
  });
}

// Reads the whole payload through a file of its own, so open streams keep their positions and
// their own checks. It succeeds only if there is a usable record and the digest matches; no record
// and a damaged record give different statuses.
se_status se_payload_check(const se_package* package, se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr, "no package was given");
    const KitPackage& p = package->package;
    using Kind = setup::kit::PayloadRecordState::Kind;
    switch (p.PayloadCheck().kind) {
    case Kind::kNone:
      throw KitError(SE_E_PAYLOAD_UNCHECKED,
                     "the package records no check of its payload (built without one)");
    case Kind::kNewer:
      throw KitError(SE_E_PAYLOAD_UNCHECKED, p.PayloadCheck().problem);
    case Kind::kDamaged:
      throw KitError(SE_E_PAYLOAD_DAMAGED, "the payload is damaged: " + p.PayloadCheck().problem);
    case Kind::kFound:
      break;
    }
    const setup::PayloadRecord& record = *p.PayloadCheck().record;
    std::unique_ptr<setup::File> file = setup::kit::OpenPackageFile(p.Path());
    file->Seek(p.Payload().offset);
    setup::Sha256 hash;
    // Pieces of 1 MiB keep the memory use the same for any payload: 2.5 MiB takes two full reads
    // and one of half a MiB. An empty payload reads nothing, and the digest of no bytes is
    // compared.
    std::vector<std::uint8_t> buffer(1 << 20);
    for (std::int64_t left = p.Payload().size; left > 0;) {
      auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, buffer.size()));
      file->ReadExact(buffer.data(), n);
      hash.Update({buffer.data(), n});
      left -= n;
    }
    setup::Sha256Digest found = hash.Finish();
    if (found != record.sha256)
      throw KitError(SE_E_PAYLOAD_DAMAGED, DigestProblem(found, record.sha256));
  });
}

// The line may be null, in which case the prompt counts as not skipped.
se_status se_run_facts_get(const se_command_line* line, se_run_facts* facts, se_error* error) {
  return Guard(error, [&] {
    Require(facts != nullptr, "no place for the facts was given");
    *facts = se_run_facts{};
    // Set before the system is asked, so it is filled in even when ReadSystemFacts throws and the
    // call returns an error.
    facts->prompt_skipped = line != nullptr && setup::SwitchGiven(line->line.tail, "SP-") ? 1 : 0;
    setup::kit::SystemFacts system = setup::kit::ReadSystemFacts();
    facts->boxes_visible = system.boxesVisible ? 1 : 0;
    facts->session_zero = system.sessionZero ? 1 : 0;
    facts->elevated = system.elevated ? 1 : 0;
  });
}

se_status se_harden_dll_search(se_error* error) {
  return Guard(error, [] { setup::kit::HardenDllSearch(); });
}

// Any number without a meaning of its own here is left to the engine, so there is an answer for
// every int.
const char* se_exit_code_meaning(int code) {
  switch (code) {
  case SE_EXIT_SUCCESS:
    return "success";
  case SE_EXIT_LOADER_ERROR:
    return "the setup loader reported an error (an engine must not return it: it cannot be told "
           "from the loader's own)";
  case SE_EXIT_CANCELLED:
    return "the user cancelled the installation (ERROR_INSTALL_USEREXIT)";
  case SE_EXIT_FATAL:
    return "the installation failed (ERROR_INSTALL_FAILURE)";
  case SE_EXIT_REBOOT_REQUIRED:
    return "success; a restart completes the installation (ERROR_SUCCESS_REBOOT_REQUIRED)";
  default:
    return "the engine's own code";
  }
}

// The package may be null, for failures before one is open: the report then has no file name in
// its prefix and no caption.
se_status se_report_failure_w(const se_package* package, unsigned id, const se_char16* text,
                              se_error* error) {
  return Guard(error, [&] {
    Require(text != nullptr, "no text was given");
    // FailureId has 16 bits; a larger number would be cut by the cast below and logged as another
    // failure.
    Require(id <= 0xFFFF, "failure numbers go up to 65535");
    std::string name, caption;
    if (package != nullptr) {
      name = std::string(setup::kit::FileNameOf(package->package.Path()));
      caption = package->package.Message(SE_MESSAGE_ERROR_CAPTION);
    }
    // Converted first and cut afterwards, so the length limit applies to the bytes of the box text
    // and not to those of the WTF-8 form.
    std::string shown = setup::kit::BoxSentence(setup::kit::BoxText(setup::kit::Wtf8Of(text)));
    auto failure = static_cast<setup::FailureId>(id);
    setup::kit::WriteFailure(failure, name, setup::kit::ReportPrefix(name, failure),
                             package != nullptr ? caption.c_str() : nullptr, shown);
  });
}

// The message's number is also the failure's number: message 110 of setup.exe is reported with the
// prefix "setup.exe: error 110: ".
se_status se_report_message(const se_package* package, int number, se_error* error) {
  return Guard(error, [&] {
    Require(package != nullptr, "no package was given");
    RequireNumber(number >= 0 && number < SE_MESSAGE_COUNT, "message", number);
    const KitPackage& p = package->package;
    std::string name(setup::kit::FileNameOf(p.Path()));
    auto failure = static_cast<setup::FailureId>(number);
    // The package's own text, as the loader shows it: its bytes as box text.
    setup::kit::WriteFailure(failure, name, setup::kit::ReportPrefix(name, failure),
                             p.Message(SE_MESSAGE_ERROR_CAPTION).c_str(),
                             setup::kit::BoxSentence(p.Message(number)));
  });
}

} // extern "C"
