// Every operation of a sound run made to fail in turn: one box with that failure's text (none
// where the result is ignored or the operation is tried again), and every invariant of a run
// (run_invariants.h): every file closed once, no reader left open, no engine file or folder left
// in the temporary folder, the box only after they are gone, exit code 1 after a box and 0
// otherwise.
#include "compression/block_reader.h"
#include "loader/main_sequence.h"
#include "messages/setup_messages.h"
#include "package_fixture.h"
#include "platform/memory.h"
#include "run_invariants.h"
#include "test_memory.h"
#include "test_platform.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace setup {
namespace {

using test::Fault;

// The memory services' fault: the k-th request of one kind.
struct MemoryFault {
  MemoryKind kind = MemoryKind::Heap;
  int failAt = 0;
  int counts[2] = {0, 0};
  std::optional<bool> messagesLoadedAtFault;
} memoryFault;

bool FailChosenRequest(MemoryKind kind, std::size_t) {
  int count = ++memoryFault.counts[static_cast<int>(kind)];
  if (kind != memoryFault.kind || count != memoryFault.failAt)
    return false;
  memoryFault.messagesLoadedAtFault = MessagesLoaded();
  return true;
}

struct FaultKind {
  const char* name;
  std::optional<Fault> platformFault; // nullopt: a memory fault of `memoryKind`
  MemoryKind memoryKind;
  std::optional<std::string> shown; // nullopt: no box

  friend void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.name; }
};

const FaultKind kKinds[] = {
    {"open", Fault::Open, {}, "I/O error 32."},
    // The engine file is made and opened for writing in one step: no file, no temporary file.
    {"create", Fault::Create, {}, "Test: no temporary file."},
    {"size", Fault::Size, {}, "I/O error 6."},
    {"seek", Fault::Seek, {}, "I/O error 25."},
    {"read", Fault::Read, {}, "I/O error 30."},
    {"short_read", Fault::ShortRead, {}, "Read beyond end of file."},
    {"write", Fault::Write, {}, "I/O error 29."},
    {"short_write", Fault::ShortWrite, {}, "Disk full."},
    {"close", Fault::Close, {}, "I/O error 6."},
    {"delete", Fault::Delete, {}, std::nullopt}, // tried again, and then it works
    {"folder", Fault::Folder, {}, "Test: no temporary file."},
    {"remove_folder", Fault::RemoveFolder, {}, std::nullopt}, // likewise
    {"temp_name", Fault::TempName, {}, "Test: no temporary file."},
    {"start", Fault::Start, {}, "Test: engine did not start."},
    {"heap", std::nullopt, MemoryKind::Heap, "Out of memory."},
    {"zlib", std::nullopt, MemoryKind::Zlib, "Out of memory."},
};

class FaultInjectionTest : public ::testing::TestWithParam<FaultKind> {
protected:
  void TearDown() override {
    test::SetMemoryFaultHook(nullptr);
    ReleaseMessages();
  }

  // Runs the loader on a sound package (prompt answered Yes) with the `k`-th operation of the
  // kind failing; 0: nothing fails. Returns the number of operations of the kind it made.
  int RunWithFault(int k) {
    test::TempFolder folder;
    test::TestPlatform platform(folder.Path());
    const FaultKind& kind = GetParam();
    memoryFault = {kind.memoryKind, kind.platformFault ? 0 : k, {0, 0}, std::nullopt};
    test::SetMemoryFaultHook(FailChosenRequest);
    if (kind.platformFault)
      platform.FailNth(*kind.platformFault, k);

    std::string exe = folder.Write("setup.exe", package).string();
    platform.moduleFileName = exe;
    int exitCode = RunMainSequence(platform);
    test::SetMemoryFaultHook(nullptr);

    std::optional<bool> loadedAtFault =
        kind.platformFault ? platform.messagesLoadedAtFault : memoryFault.messagesLoadedAtFault;
    bool faulted = loadedAtFault.has_value();
    // Every invariant of a run (run_invariants.h); the engine ends with 0 where nothing is shown.
    test::RunRecord record = test::RecordOf(platform, exitCode);
    record.exitCodeWithoutError = 0;
    std::string broken = test::BrokenRunInvariants(record);
    EXPECT_TRUE(broken.empty()) << broken;
    // And this fault's own outcome: its box, under the caption the messages gave when it came,
    // or, where it is ignored or tried again, the prompt alone and the engine started.
    EXPECT_EQ(exitCode, faulted && kind.shown ? 1 : 0);
    std::size_t prompts = 1;
    if (!faulted || !kind.shown) {
      EXPECT_EQ(platform.boxes.size(), prompts) << "a box beyond the prompt";
      EXPECT_EQ(platform.engineStarts.size(), 1u);
    } else if (platform.boxes.empty()) {
      ADD_FAILURE() << "no error box";
    } else {
      const test::ShownBox& box = platform.boxes.back();
      EXPECT_EQ(box.text, *kind.shown);
      EXPECT_EQ(box.caption,
                *loadedAtFault ? std::optional<std::string>("Test error caption") : std::nullopt);
      EXPECT_EQ(box.style, kMbOk | kMbIconError);
    }

    if (kind.platformFault)
      return platform.Count(*kind.platformFault);
    return memoryFault.counts[static_cast<int>(kind.memoryKind)];
  }

  Bytes package = BuildPackage(test::SoundParts()).bytes;
};

TEST_P(FaultInjectionTest, EveryOperationFailingInTurn) {
  int operations = RunWithFault(0);
  ASSERT_GT(operations, 0) << "a sound run makes no such operation";
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE(::testing::Message() << GetParam().name << " #" << k << " of " << operations);
    RunWithFault(k);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultInjectionTest, ::testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace setup
