#include "compression/stream_decompressor.h"

#include "compression/zlib_binding.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstring>

namespace setup {

namespace {

// zlib's state for one call, ended however the call ends. A failing inflateEnd on the normal
// path is reported; on the way out of an exception it is ignored, as the first failure wins.
class InflateSession {
public:
  explicit InflateSession(z_stream& stream) : stream_(stream) {
    InitZStream(stream_);
    InflateInit(stream_);
  }
  ~InflateSession() {
    if (!ended_)
      inflateEnd(&stream_);
  }
  InflateSession(const InflateSession&) = delete;
  InflateSession& operator=(const InflateSession&) = delete;

  void End() {
    ended_ = true;
    int result = CheckZlibResult(inflateEnd(&stream_));
    if (result != Z_OK)
      throw EZlibInternalError(result);
  }

private:
  z_stream& stream_;
  bool ended_ = false;
};

} // namespace

std::size_t StreamSource::Read(std::uint8_t* buffer, std::size_t count) {
  count = std::min(count, static_cast<std::size_t>(remaining_));
  if (file_ != nullptr) {
    file_->ReadExact(buffer, static_cast<std::uint32_t>(count));
  } else if (count > 0) { // an empty source may have no address at all
    std::memcpy(buffer, memory_, count);
    memory_ += count;
  }
  remaining_ -= static_cast<std::int32_t>(count);
  return count;
}

std::size_t StreamSink::Write(const std::uint8_t* buffer, std::size_t count) {
  if (remaining_ != kNoDestinationLimit)
    count = std::min(count, static_cast<std::size_t>(remaining_));
  if (file_ != nullptr) {
    file_->WriteExact(buffer, static_cast<std::uint32_t>(count));
  } else if (count > 0) {
    std::memcpy(memory_, buffer, count);
    memory_ += count;
  }
  if (remaining_ != kNoDestinationLimit)
    remaining_ -= static_cast<std::int32_t>(count);
  return count;
}

bool InflateStream(StreamSource& source, StreamSink& sink, std::uint32_t& adler) {
  // Declared in this order so that they are freed output first, then input.
  HeapBlock input = HeapBlock::Allocate(kStreamBufferSize);
  HeapBlock output = HeapBlock::Allocate(kStreamBufferSize);
  z_stream stream;
  InflateSession session(stream);

  bool sourceEnded = false;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      stream.next_in = input.Data();
      if (!sourceEnded) {
        std::size_t got = source.Read(input.Data(), kStreamBufferSize);
        stream.avail_in = static_cast<uInt>(got);
        sourceEnded = got == 0;
      }
    }
    stream.next_out = output.Data();
    stream.avail_out = kStreamBufferSize;
    stream.total_out = 0;

    result = CheckZlibResult(inflate(&stream, sourceEnded ? Z_FINISH : Z_NO_FLUSH));
    if (result == Z_DATA_ERROR)
      throw EZlibDataError();
    if (result != Z_OK && result != Z_STREAM_END)
      throw EZlibInternalError(result);

    if (auto produced = static_cast<std::size_t>(stream.total_out); produced > 0) {
      if (sink.Write(output.Data(), produced) < produced)
        return false; // the session and the buffers are released on the way out
    }
  }
  // The Adler-32 of everything written: zlib computes it over its output as it inflates and, at
  // the stream's end, has checked it against the stream's own trailer, so it needs no second
  // pass over the data.
  adler = static_cast<std::uint32_t>(stream.adler);
  session.End();
  return true;
}

bool DecompressStream(void* source, std::int32_t sourceLimit, bool sourceIsFile, void* destination,
                      std::int32_t destinationLimit, bool destIsFile, std::uint32_t& adler) {
  // Limits like these come only from a damaged package; a negative count must never reach the
  // callbacks, where it would turn into a huge one.
  if (sourceLimit < 0 || destinationLimit < kNoDestinationLimit)
    throw EZlibDataError();
  StreamSource from = sourceIsFile
                          ? StreamSource(*static_cast<File*>(source), sourceLimit)
                          : StreamSource(static_cast<const std::uint8_t*>(source), sourceLimit);
  StreamSink to = destIsFile
                      ? StreamSink(*static_cast<File*>(destination), destinationLimit)
                      : StreamSink(static_cast<std::uint8_t*>(destination), destinationLimit);
  return InflateStream(from, to, adler);
}

} // namespace setup
