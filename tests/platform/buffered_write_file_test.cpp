// The write buffer of the engine file: the same bytes as written, in whole aligned pieces, and
// every failure reported once, by a later write or by Close.
#include "errors/exception.h"
#include "memory_file.h"
#include "package_fixture.h"
#include "platform/buffered_write_file.h"

#include <gtest/gtest.h>
#include <random>

namespace setup {
namespace {

// A file in memory that records where each write began and how long it was, and refuses
// writes once `room` bytes have been stored, as a full disk does.
class RecordingFile final : public File {
public:
  struct Write {
    std::int32_t at;
    std::uint32_t count;
  };
  // The three pointers are borrowed and must outlive the file. They let a test look at the bytes,
  // the writes and the closed flag after the file itself is gone.
  RecordingFile(Bytes* bytes, std::vector<Write>* writes, bool* closed)
      : file_(bytes), writes_(writes), closed_(closed) {}

  std::int32_t Size() override { return file_.Size(); }
  std::int32_t Position() override { return file_.Position(); }
  void Seek(std::int32_t position) override { file_.Seek(position); }
  void ReadExact(void* buffer, std::uint32_t count) override { file_.ReadExact(buffer, count); }
  void WriteExact(const void* buffer, std::uint32_t count) override {
    // The room is checked before anything is stored or recorded, so a refused write leaves no
    // trace. The sum is made in 64 bits so that a large count cannot wrap around and seem to fit.
    if (file_.Size() + static_cast<std::int64_t>(count) > room)
      throw EInOutError(kIoDiskFull);
    // The position has to be taken before the write, which moves it.
    writes_->push_back({file_.Position(), count});
    file_.WriteExact(buffer, count);
  }
  void Close() override {
    *closed_ = true;
    // The flag is already set at this point, so a close that fails still shows as having been
    // asked for.
    if (failClose)
      throw EInOutError(5);
  }

  std::int64_t room = INT32_MAX;
  bool failClose = false;

private:
  test::MemoryFile file_;
  std::vector<Write>* writes_;
  bool* closed_;
};

class BufferedWriteFileTest : public ::testing::Test {
protected:
  // A buffered file over the recording one, which stays reachable through `recording`.
  std::unique_ptr<BufferedWriteFile> Open() {
    auto inner = std::make_unique<RecordingFile>(&written, &writes, &closed);
    // The plain pointer is taken before ownership moves into the buffered file. It must not be
    // used once that file is destroyed.
    recording = inner.get();
    return std::make_unique<BufferedWriteFile>(std::move(inner));
  }

  Bytes written;
  std::vector<RecordingFile::Write> writes;
  bool closed = false;
  RecordingFile* recording = nullptr;
};

TEST_F(BufferedWriteFileTest, WritesTheSameBytesInWholeAlignedPieces) {
  Bytes data = test::SampleEngine(1'000'000, 7);
  struct Row {
    const char* name;
    std::vector<std::uint32_t> pieces; // repeated until the data is used up
  } rows[] = {
      {"the engine decoder's pieces", {32000}},
      {"single bytes and odd sizes", {1, 4095, 70001, 3}},
      {"pieces of the buffer's size and larger, some straight through", {65536, 200000, 1, 131072}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share the fixture's members, and bytes left from the row before would end up in
    // this row's comparison.
    written.clear();
    writes.clear();
    auto file = Open();
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
      // The last piece is cut to what is left: with pieces of 32000, 31 of them make 992000 and
      // the final one is 8000.
      auto count = static_cast<std::uint32_t>(
          std::min<std::size_t>(row.pieces[i % row.pieces.size()], data.size() - at));
      file->WriteExact(data.data() + at, count);
      at += count;
      EXPECT_EQ(file->Position(), static_cast<std::int32_t>(at)) << "held bytes count as written";
    }
    file->Close();
    EXPECT_EQ(written, data);
    // The last write is left out because Close may have only a remainder to write: 15 pieces of
    // 65536 bytes make 983040 of the million, leaving 16960. Writing the bound as i + 1 also keeps
    // an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
      EXPECT_EQ(writes[i].at % kWriteBufferSize, 0u) << "write " << i;
      EXPECT_EQ(writes[i].count % kWriteBufferSize, 0u) << "write " << i;
    }
  }
}

TEST_F(BufferedWriteFileTest, ReadingSeekingAndTheSizeSeeTheHeldBytes) {
  auto file = Open();
  Bytes data = test::SampleEngine(1000, 3);
  // A thousand bytes are far less than the buffer holds, so nothing has forced them out when the
  // size, the seek and the read ask about them.
  file->WriteExact(data.data(), 1000);
  EXPECT_EQ(file->Size(), 1000);
  file->Seek(10);
  Bytes back(20);
  file->ReadExact(back.data(), 20);
  EXPECT_EQ(back, Bytes(data.begin() + 10, data.begin() + 30));
  file->Close();
}

TEST_F(BufferedWriteFileTest, AFailedWriteIsReportedOnceAndTheFileIsClosedAnyway) {
  Bytes data(100000, 0x5A);
  {
    SCOPED_TRACE("the disk fills up behind the held bytes: Close reports it");
    auto file = Open();
    // The first 65536 bytes fit. The 4464 still held would bring the file to 70000, over this
    // limit, so the failure can only appear when Close writes them.
    recording->room = 68000;
    file->WriteExact(data.data(), 70000); // one whole piece written, the rest held
    try {
      file->Close();
      FAIL() << "no failure";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code(), kIoDiskFull);
    }
    EXPECT_TRUE(closed);
    // The refused remainder stored nothing, not even the part that had room.
    EXPECT_EQ(written.size(), kWriteBufferSize);
  }
  {
    SCOPED_TRACE("the disk is full at a whole piece: that write reports it, Close nothing more");
    written.clear();
    closed = false;
    auto file = Open();
    recording->room = 1000;
    // 100000 bytes contain a whole piece, which is more than the 1000 there is room for, so the
    // failure comes from this call.
    EXPECT_THROW(file->WriteExact(data.data(), 100000), EInOutError);
    // The room is still 1000, so trying the failed piece again would throw a second time. Close
    // has to give that data up and still close the file beneath.
    EXPECT_NO_THROW(file->Close());
    EXPECT_TRUE(closed);
  }
  {
    SCOPED_TRACE("the close itself fails");
    written.clear();
    closed = false;
    auto file = Open();
    recording->failClose = true;
    file->WriteExact(data.data(), 10);
    EXPECT_THROW(file->Close(), EInOutError);
    // The ten bytes were held until Close and have to be written before the inner close, which
    // then fails.
    EXPECT_EQ(written.size(), 10u);
  }
}

TEST_F(BufferedWriteFileTest, TheHeldBytesAreWrittenWhenTheFileIsDroppedUnclosed) {
  Bytes data = test::SampleEngine(5000, 9);
  // The buffered file is a temporary, destroyed at the end of this statement without a Close, so
  // its destructor has to write the held bytes.
  Open()->WriteExact(data.data(), 5000);
  EXPECT_EQ(written, data);
}

} // namespace
} // namespace setup
