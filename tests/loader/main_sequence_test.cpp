// The whole run on the host: packages built by the writer, the platform a test double.
#include "builder/package_writer.h"
#include "engine_damage.h"
#include "loader/error_box.h"
#include "loader/main_sequence.h"
#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "package_fixture.h"
#include "platform/command_line_limit.h"
#include "platform/command_tail.h"
#include "process/command_line.h"
#include "process/elevation.h"
#include "process/engine_files.h"
#include "run_invariants.h"
#include "test_platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace setup {
namespace {

using test::FixtureOptions;
using test::SoundParts;

class MainSequenceTest : public ::testing::Test {
protected:
  void TearDown() override { ReleaseMessages(); }

  // Writes the package as the loader's own executable and runs the loader on it.
  void Run(const Bytes& package, const std::string& rawTail = "") {
    exePath = folder.Write(exeName, package).string();
    RunLoader(rawTail);
  }
  void RunLoader(const std::string& rawTail = "") {
    platform.moduleFileName = exePath;
    platform.commandTail = rawTail;
    test::RunStart start = test::RunStartOf(platform);
    exitCode = RunMainSequence(platform);
    // Whatever happened, the run keeps every invariant of run_invariants.h: nothing left open or
    // behind, at most the prompt and one error reported, last, on the right channel.
    std::string broken = test::BrokenRunInvariants(test::RecordOf(platform, exitCode, start));
    EXPECT_TRUE(broken.empty()) << broken;
  }
  BuiltPackage Build(const PackageParts& parts, const PackageOverrides& overrides = {}) {
    return BuildPackage(parts, overrides);
  }
  void RunSound(const FixtureOptions& options = {}, const std::string& rawTail = "") {
    built = Build(SoundParts(options));
    Run(built.bytes, rawTail);
  }

  // The one box shown; fails the test unless exactly one was.
  const test::ShownBox& OnlyBox() {
    EXPECT_EQ(platform.boxes.size(), 1u);
    static const test::ShownBox none{"<no box>", std::nullopt, 0};
    return platform.boxes.empty() ? none : platform.boxes.back();
  }
  void ExpectErrorBox(const std::string& text, std::optional<std::string> caption) {
    const test::ShownBox& box = OnlyBox();
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.style, kMbOk | kMbIconError);
    EXPECT_TRUE(platform.engineStarts.empty()) << "an engine was started";
    EXPECT_EQ(exitCode, 1);
  }
  // The engine command line, with the package path written as `exeForm` (default: as it is).
  std::string ExpectedCommandLine(const std::string& tail,
                                  std::optional<std::string> exeForm = {}) {
    return platform.tempFilesMade.at(0) + " /ZK2 " + exeForm.value_or(exePath) + " " +
           std::to_string(built.table.OffsetMessages) + " " +
           std::to_string(built.table.OffsetSetupData) + " " +
           std::to_string(built.table.OffsetPayload) + " " + tail;
  }

  test::TempFolder folder;
  test::TestPlatform platform{folder.Path()};
  std::string exeName = "setup.exe";
  std::string exePath;
  int exitCode = -1;
  BuiltPackage built;
  const std::string kCaption = "Test error caption";
  const std::string kCorrupt110 = "Test: the package is damaged!";
};

TEST_F(MainSequenceTest, SoundPackageAsksRunsTheEngineAndCleansUp) {
  FixtureOptions options;
  RunSound(options, "  \"a b\" /X ");
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text, "Install Demo App now?");
  EXPECT_EQ(platform.boxes[0].caption, "Test setup caption");
  EXPECT_EQ(platform.boxes[0].style, kMbYesNo | kMbIconQuestion);

  ASSERT_EQ(platform.engineStarts.size(), 1u);
  const test::EngineStart& start = platform.engineStarts[0];
  EXPECT_EQ(start.application, platform.tempFilesMade.at(0));
  EXPECT_FALSE(start.elevated);
  EXPECT_EQ(std::filesystem::path(start.application).filename().string().substr(0, 3), "INS");
  // In a folder of its own inside the temporary folder, made first and removed last.
  ASSERT_EQ(platform.foldersMade.size(), 1u);
  EXPECT_EQ(std::filesystem::path(start.application).parent_path(), platform.foldersMade[0]);
  EXPECT_EQ(std::filesystem::path(platform.foldersMade[0]).parent_path(), folder.Path());
  // Held from its writing to its start, and let go before it is deleted.
  const std::vector<std::string> order = {
      "box Install Demo App now?",   "folder " + platform.foldersMade[0],
      "temp " + start.application,   "hold " + start.application,
      "start " + start.application,  "release " + start.application,
      "delete " + start.application, "rmdir " + platform.foldersMade[0]};
  EXPECT_EQ(platform.events, order);
  EXPECT_TRUE(start.held);
  EXPECT_EQ(start.commandLine, ExpectedCommandLine("\"a b\" /X "));
  // The package checked is held while the engine reads it, and let go once it has ended.
  EXPECT_TRUE(start.packageOpenAtStart);
  EXPECT_EQ(platform.OpenCount(exePath), 0);
  EXPECT_EQ(start.engine, options.engine);
}

// Once the folder is made, the engine goes by it, not by the name of the temporary folder: a
// link in that name, retargeted later, changes nothing of what is started.
TEST_F(MainSequenceTest, EngineStartsByTheFolderAsItResolvesNotByTheTempName) {
  test::TempFolder real;
  std::filesystem::path link = folder.Path() / "temp-link";
  std::filesystem::create_directory_symlink(real.Path(), link);
  test::TestPlatform linked{link};
  built = Build(SoundParts({.skipPrompt = true}));
  linked.moduleFileName = exePath = folder.Write(exeName, built.bytes).string();
  exitCode = RunMainSequence(linked);

  ASSERT_EQ(linked.engineStarts.size(), 1u);
  const test::EngineStart& start = linked.engineStarts[0];
  ASSERT_EQ(linked.tempFilesMade.size(), 1u);
  std::filesystem::path made(linked.tempFilesMade[0]);
  EXPECT_EQ(made.parent_path().parent_path(), link); // made under the name given
  EXPECT_EQ(std::filesystem::path(start.application),
            real.Path() / made.parent_path().filename() / made.filename());
  EXPECT_TRUE(start.held);
  EXPECT_EQ(start.engine, FixtureOptions().engine);
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(made.parent_path()));
}

// The package is the file the system started, not whatever has its name by the time the loader
// opens it: another file there is the damaged package, and nothing is made or started. So is a
// package whose path the platform does not hold: no name that may change is handed on.
TEST_F(MainSequenceTest, FileUnderTheProgramsNameThatIsNotItsImageIsRefused) {
  const struct {
    const char* name;
    bool ownFileReplaced, noHeldPath;
  } rows[] = {{"another file", true, false}, {"no held path", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform.boxes.clear();
    platform.ownFileReplaced = row.ownFileReplaced;
    platform.noHeldPath = row.noHeldPath;
    RunSound({.skipPrompt = true});
    ExpectErrorBox(kSetupCorruptText, std::nullopt);
    EXPECT_TRUE(platform.foldersMade.empty());
  }
}

TEST_F(MainSequenceTest, EmptyTailEndsTheCommandLineWithABlank) {
  RunSound({.skipPrompt = true});
  ASSERT_EQ(platform.engineStarts.size(), 1u);
  EXPECT_EQ(platform.engineStarts[0].commandLine, ExpectedCommandLine(""));
  EXPECT_EQ(platform.engineStarts[0].commandLine.back(), ' ');
}

TEST_F(MainSequenceTest, DecliningThePromptEndsQuietlyWithTheCancelCode) {
  // Any answer but Yes is the user's cancel (1602).
  for (int answer : {kIdNo, kIdOk}) {
    SCOPED_TRACE(answer);
    platform.boxes.clear();
    platform.answers = {answer};
    RunSound();
    EXPECT_EQ(platform.boxes.size(), 1u); // the prompt, and nothing after it
    EXPECT_TRUE(platform.engineStarts.empty());
    EXPECT_TRUE(platform.tempFilesMade.empty());
    EXPECT_TRUE(platform.foldersMade.empty());
    EXPECT_TRUE(platform.errorLines.empty());
    EXPECT_EQ(exitCode, 1602);
  }
}

// A prompt that could not be shown (0) asked nothing: no engine, no cancel, but an error, which
// the event log records when its box cannot be shown either.
TEST_F(MainSequenceTest, PromptThatCouldNotBeShownIsRecorded) {
  platform.answers = {0, 0};
  RunSound();
  ASSERT_EQ(platform.boxes.size(), 2u);
  EXPECT_EQ(platform.boxes[1].text, kPromptNotShownText);
  EXPECT_TRUE(platform.engineStarts.empty());
  EXPECT_TRUE(platform.foldersMade.empty());
  ASSERT_EQ(platform.loggedErrors.size(), 1u);
  EXPECT_EQ(platform.loggedErrors[0].text, kPromptNotShownText);
  EXPECT_EQ(platform.loggedErrors[0].id, kFailurePromptNotShown);
  EXPECT_EQ(platform.errorLines,
            std::vector<std::string>{"setup.exe: error 207: " + std::string(kPromptNotShownText)});
  EXPECT_EQ(exitCode, 1);
}

TEST_F(MainSequenceTest, ExitCodeIsTheEnginesOwn) {
  // Success, a failure, an access violation, and 259 from an engine that really ended with it.
  for (std::uint32_t code : {0u, 3u, 0xC0000005u, 259u}) {
    SCOPED_TRACE(code);
    platform.runs = {{StartOutcome::Ended, code}};
    RunSound({.skipPrompt = true});
    EXPECT_EQ(static_cast<std::uint32_t>(exitCode), code);
    EXPECT_TRUE(platform.boxes.empty());
  }
  // An engine that ended with a code the system would not tell, and one whose end the waits
  // could not see: the loader's own 1, recorded in the log (no box: the engine had its own
  // windows) once its files are removed (or found busy), the second with the folder that may
  // stay behind an engine that may still run.
  for (StartOutcome outcome : {StartOutcome::EndedCodeUnknown, StartOutcome::WaitFailed}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    platform.events.clear();
    platform.loggedErrors.clear();
    platform.errorLines.clear();
    platform.runs = {{outcome}};
    RunSound({.skipPrompt = true});
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(platform.boxes.empty());
    bool waitFailed = outcome == StartOutcome::WaitFailed;
    std::string text = waitFailed
                           ? kEngineWaitFailedText + ("\"" + platform.foldersMade.back() + "\"")
                           : std::string(kEngineCodeUnknownText);
    ASSERT_EQ(platform.loggedErrors.size(), 1u);
    EXPECT_EQ(platform.loggedErrors[0].text, text);
    EXPECT_EQ(platform.loggedErrors[0].id, waitFailed ? 208 : 209);
    EXPECT_EQ(platform.errorLines,
              std::vector<std::string>{
                  (waitFailed ? "setup.exe: error 208: " : "setup.exe: error 209: ") + text});
    ASSERT_GE(platform.events.size(), 2u);
    EXPECT_EQ(platform.events.end()[-2].rfind("rmdir ", 0), 0u);
  }
}

// A hold that cannot be had is a file failure like any other, and nothing is left behind.
TEST_F(MainSequenceTest, EngineThatCannotBeHeldIsNotStarted) {
  platform.FailNth(test::Fault::Hold, 1);
  RunSound({.skipPrompt = true});
  ExpectErrorBox("I/O error 32.", kCaption);
  EXPECT_EQ(platform.tempFilesMade.size(), 1u);
}

// Another program puts a file of its own under the engine's name between the writer's close and
// the hold: nothing is started, message 86, and the loader deletes neither that file (not its
// own) nor the one it wrote, which is no longer where it left it.
TEST_F(MainSequenceTest, AnotherFileInTheEnginesPlaceIsNotStarted) {
  std::string movedAway, planted;
  platform.beforeHold = [&](const std::string& path) {
    movedAway = path + ".away";
    std::filesystem::rename(path, movedAway);
    std::ofstream(path) << "another program";
    planted = path;
  };
  built = Build(SoundParts({.skipPrompt = true}));
  exePath = folder.Write(exeName, built.bytes).string();
  platform.moduleFileName = exePath;
  exitCode = RunMainSequence(platform);
  ExpectErrorBox("Test: engine did not start.", kCaption);
  EXPECT_TRUE(std::filesystem::exists(planted)) << "the other program's file was deleted";
  EXPECT_TRUE(std::filesystem::exists(movedAway));
  EXPECT_EQ(platform.openFiles(), 0);
  std::filesystem::remove_all(platform.foldersMade.at(0));
}

TEST_F(MainSequenceTest, PromptIsSkippedByTheHeaderFlagOrTheSwitch) {
  const std::pair<bool, const char*> rows[] = {
      {true, ""}, {false, "/SP-"}, {false, " \t/sp-"}, {false, "x \"/Sp-\""}};
  for (auto [flag, tail] : rows) {
    SCOPED_TRACE(tail);
    platform.boxes.clear();
    platform.engineStarts.clear();
    RunSound({.skipPrompt = flag}, tail);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(platform.engineStarts.size(), 1u);
  }
}

TEST_F(MainSequenceTest, PromptShowsAppNameUpToItsZeroByteAndAtMost255Characters) {
  RunSound({.appName = std::string("Name\0Hidden", 11)});
  EXPECT_EQ(platform.boxes.at(0).text, "Install Name now?");

  platform.boxes.clear();
  RunSound({.appName = std::string(300, 'n')});
  EXPECT_EQ(platform.boxes.at(0).text, "Install " + std::string(247, 'n'));
}

// The package rules checked before any message is loaded: the built-in text, no caption.
TEST_F(MainSequenceTest, MarkerAndTableRules) {
  using Adjust = std::function<void(PackageMarker&, OffsetTable&)>;
  auto moveTable = [](std::int32_t delta) {
    return [delta](PackageMarker& m, OffsetTable&) {
      m.OffsetTableOffset += delta;
      m.NotOffsetTableOffset = ~m.OffsetTableOffset;
    };
  };
  struct Row {
    const char* name;
    Adjust adjust;
    std::string shown; // empty: accepted
  } rows[] = {
      {"marker differs in case", [](auto& m, auto&) { m.MarkerId[0] = 't'; }, kSetupCorruptText},
      {"complement is the offset itself",
       [](auto& m, auto&) { m.NotOffsetTableOffset = m.OffsetTableOffset; }, kSetupCorruptText},
      {"complement is the negation",
       [](auto& m, auto&) { m.NotOffsetTableOffset = -m.OffsetTableOffset; }, kSetupCorruptText},
      {"table one byte past the end", moveTable(1), kSetupCorruptText},
      // Near the top of the range the sum must not wrap round and pass.
      {"table offset near 2^31",
       [](auto& m, auto&) {
         m.OffsetTableOffset = INT32_MAX - 10;
         m.NotOffsetTableOffset = ~m.OffsetTableOffset;
       },
       kSetupCorruptText},
      {"table id's last byte", [](auto&, auto& t) { t.OffsetTableId[11] = 0x79; },
       kSetupCorruptText},
      {"file one byte shorter than TotalSize", [](auto&, auto& t) { ++t.TotalSize; },
       kSetupCorruptText},
      {"file longer than TotalSize", [](auto&, auto& t) { --t.TotalSize; }, ""},
      {"setup data past the end", [](auto&, auto& t) { t.OffsetSetupData += 100000; },
       "Read beyond end of file."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform.boxes.clear();
    platform.engineStarts.clear();
    PackageOverrides overrides;
    overrides.adjust = row.adjust;
    built = Build(SoundParts({.skipPrompt = true}), overrides);
    Run(built.bytes);
    if (row.shown.empty()) {
      EXPECT_TRUE(platform.boxes.empty());
      EXPECT_EQ(platform.engineStarts.size(), 1u);
    } else {
      // The setup data is read after the messages: that box has the package's caption.
      bool loaded = std::string(row.name) == "setup data past the end";
      ExpectErrorBox(row.shown, loaded ? std::optional(kCaption) : std::nullopt);
    }
  }
}

// A table position before the file's start, with its right complement, is damage like any other
// wrong position: found from the marker alone, before the loader seeks anywhere but to it.
TEST_F(MainSequenceTest, NegativeTableOffsetIsTheCorruptErrorBeforeAnySeek) {
  for (std::int32_t offset : {-1, -44, -0x7FFFFFF, INT32_MIN}) {
    SCOPED_TRACE(offset);
    platform.boxes.clear();
    PackageOverrides overrides;
    overrides.adjust = [offset](PackageMarker& m, OffsetTable&) {
      m.OffsetTableOffset = offset;
      m.NotOffsetTableOffset = ~offset;
    };
    built = Build(SoundParts({.skipPrompt = true}), overrides);
    int seeks = platform.Count(test::Fault::Seek);
    Run(built.bytes);
    ExpectErrorBox(kSetupCorruptText, std::nullopt);
    EXPECT_EQ(platform.Count(test::Fault::Seek) - seeks, 1) << "a seek after the marker's";
  }
}

TEST_F(MainSequenceTest, TableEndingAtTheLastByteIsAccepted) {
  built = Build(SoundParts({.skipPrompt = true}));
  ASSERT_EQ(built.marker.OffsetTableOffset + 44, static_cast<std::int32_t>(built.bytes.size()));
  Run(built.bytes);
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(MainSequenceTest, ExtraBytesBehindTheTableAreAccepted) {
  PackageOverrides overrides;
  overrides.trailing = Bytes(5000, 0x33); // a signature, say
  built = Build(SoundParts({.skipPrompt = true}), overrides);
  Run(built.bytes);
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(platform.engineStarts.size(), 1u);
}

TEST_F(MainSequenceTest, ForeignAndUnreadableFiles) {
  Run(Bytes(59, 'M'));
  ExpectErrorBox("Read beyond end of file.", std::nullopt);

  platform.boxes.clear();
  Run(Bytes(4096, 0)); // long enough, but no marker
  ExpectErrorBox(kSetupCorruptText, std::nullopt);

  platform.boxes.clear();
  exePath = (folder.Path() / "gone.exe").string();
  RunLoader();
  ExpectErrorBox("File not found.", std::nullopt);
}

TEST_F(MainSequenceTest, DamageFoundAfterTheMessagesShowsMessage110UnderMessage62) {
  PackageOverrides badId;
  badId.setupDataId[11] = 0x1B;
  Run(Build(SoundParts(), badId).bytes);
  ExpectErrorBox(kCorrupt110, kCaption);

  platform.boxes.clear();
  PackageParts parts = SoundParts();
  parts.setupData[ChunkOffset(0) + 10] ^= 1; // the header's block
  Run(Build(parts).bytes);
  ExpectErrorBox(kCorrupt110, kCaption);
}

TEST_F(MainSequenceTest, DamagedMessagesShowTheBuiltInTextWithoutCaption) {
  PackageParts parts = SoundParts();
  parts.messagesBlock[ChunkOffset(0) + 20] ^= 1;
  Run(Build(parts).bytes);
  ExpectErrorBox(kSetupCorruptText, std::nullopt);
}

TEST_F(MainSequenceTest, EngineThatFailsItsChecksIsNeverStarted) {
  Bytes engine = test::SampleEngine(70000);
  PackageParts parts = SoundParts({.engine = engine, .skipPrompt = true});
  for (const test::EngineDamage& damage : test::EngineDamageCases(engine)) {
    SCOPED_TRACE(damage.name);
    platform.boxes.clear();
    platform.tempFilesMade.clear();
    Run(Build(parts, damage.overrides).bytes);
    ExpectErrorBox(damage.shown, kCaption);
    EXPECT_EQ(platform.tempFilesMade.size(), 1u);
  }
}

// A negative engine size is refused once the temporary file exists (so the clean-up removes it)
// and before a single byte of the engine is written.
TEST_F(MainSequenceTest, NegativeEngineSizeIsRefusedBeforeAnythingIsWritten) {
  PackageOverrides overrides;
  overrides.adjust = [](auto&, auto& t) { t.UncompressedSizeEngine = -1; };
  Run(Build(SoundParts({.skipPrompt = true}), overrides).bytes);
  ExpectErrorBox("Test: the package is damaged!", kCaption);
  EXPECT_EQ(platform.tempFilesMade.size(), 1u);
  EXPECT_EQ(platform.Count(test::Fault::Write), 0);
}

// Closing the package fails in the clean-up after a damaged engine: that failure is the one shown,
// and the half-written engine is deleted all the same.
TEST_F(MainSequenceTest, FailedCloseOfThePackageStillDeletesTheTemporaryFile) {
  PackageOverrides overrides;
  overrides.adjust = [](auto&, auto& t) { t.AdlerEngine ^= 1; };
  built = Build(SoundParts({.skipPrompt = true}), overrides);
  // Closes: the temporary file, then the package (its messages are read through its handle).
  platform.FailNth(test::Fault::Close, 2);
  Run(built.bytes);
  ExpectErrorBox("I/O error 6.", kCaption);
  EXPECT_EQ(platform.tempFilesMade.size(), 1u); // and Run() saw it deleted
  EXPECT_EQ(platform.CloseCount(exePath), 1);   // the package, once
}

TEST_F(MainSequenceTest, ShorterEngineWithTheRightAdlerIsAccepted) {
  PackageOverrides overrides;
  overrides.adjust = [](auto&, auto& t) { t.UncompressedSizeEngine += 10; };
  Run(Build(SoundParts({.skipPrompt = true}), overrides).bytes);
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(platform.engineStarts.size(), 1u);
}

TEST_F(MainSequenceTest, NoTemporaryFileOrFolderIsMessage85) {
  for (test::Fault fault : {test::Fault::Folder, test::Fault::TempName}) {
    SCOPED_TRACE(static_cast<int>(fault));
    platform.boxes.clear();
    platform.FailNth(fault, platform.Count(fault) + 1);
    RunSound({.skipPrompt = true});
    ExpectErrorBox("Test: no temporary file.", kCaption);
    EXPECT_TRUE(platform.tempFilesMade.empty());
  }
  EXPECT_EQ(platform.foldersMade.size(), 1u); // made before the file failed, and removed
}

// A removal that fails while the file is busy (a scanner looking at it, say) is tried again
// until it works; one that never works is given up after the bound, silently.
TEST_F(MainSequenceTest, RemovalsAreRetriedForABoundedTime) {
  for (test::Fault fault : {test::Fault::Delete, test::Fault::RemoveFolder}) {
    SCOPED_TRACE(static_cast<int>(fault));
    platform.pausedMs = 0;
    platform.FailNth(fault, platform.Count(fault) + 1);
    RunSound({.skipPrompt = true});
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(platform.pausedMs, kRemovalRetryPauseMs);
    EXPECT_EQ(exitCode, 0);
  }

  // A delete that never works: no box, the folder cannot go either, and the time is bounded.
  platform.pausedMs = 0;
  platform.FailFrom(test::Fault::Delete, platform.Count(test::Fault::Delete) + 1);
  built = Build(SoundParts({.skipPrompt = true}));
  exePath = folder.Write(exeName, built.bytes).string();
  platform.moduleFileName = exePath;
  EXPECT_EQ(RunMainSequence(platform), 0);
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(platform.pausedMs, 2 * kRemovalRetryTimeMs); // the file's time, then the folder's
  EXPECT_TRUE(std::filesystem::exists(platform.tempFilesMade.back()));
  platform.FailNth(test::Fault::Delete, 0);
  std::filesystem::remove_all(platform.foldersMade.back());
}

// An error box comes only after the removals, however long they took.
TEST_F(MainSequenceTest, ErrorBoxComesAfterTheRetriedRemovals) {
  platform.FailNth(test::Fault::Start, 1);
  platform.FailNth(test::Fault::Delete, 1);
  platform.FailNth(test::Fault::RemoveFolder, 1);
  RunSound({.skipPrompt = true});
  ASSERT_GE(platform.events.size(), 3u);
  EXPECT_EQ(platform.events[platform.events.size() - 3].substr(0, 7), "delete ");
  EXPECT_EQ(platform.events[platform.events.size() - 2].substr(0, 6), "rmdir ");
  EXPECT_EQ(platform.events.back(), "box Test: engine did not start.");
  EXPECT_EQ(platform.pausedMs, 2 * kRemovalRetryPauseMs);
  EXPECT_EQ(exitCode, 1);
}

// Paths outside the ANSI code page: the engine gets the short form where the volume has one,
// the path itself where it has none; the engine file is always started by its real path.
TEST_F(MainSequenceTest, PathsAnEngineCannotReadInTheAnsiCodePage) {
  std::filesystem::create_directories(folder.Path() / "\xD0\x97\xD0\xB0 \xE4\xB8\x8B");
  exeName = "\xD0\x97\xD0\xB0 \xE4\xB8\x8B/setup.exe";
  built = Build(SoundParts({.skipPrompt = true}));
  Run(built.bytes, "/\xD0\x97 \xE4\xB8\x8B");
  ASSERT_EQ(platform.engineStarts.size(), 1u);
  // No short name: the path as it is, quoted for its blank; the tail unchanged.
  EXPECT_EQ(platform.engineStarts[0].commandLine,
            ExpectedCommandLine("/\xD0\x97 \xE4\xB8\x8B", "\"" + exePath + "\""));

  platform.engineStarts.clear();
  platform.tempFilesMade.clear();
  std::string shortForm = (folder.Path() / "ZA~1/setup.exe").string();
  platform.shortPaths[exePath] = shortForm;
  RunLoader("x");
  ASSERT_EQ(platform.engineStarts.size(), 1u);
  EXPECT_EQ(platform.engineStarts[0].commandLine, ExpectedCommandLine("x", shortForm));
  EXPECT_EQ(platform.engineStarts[0].application, platform.tempFilesMade.at(0));
}

// The whole command line reaches the engine up to the system's limit; one unit more and it is
// not started at all, rather than started with a cut line.
TEST_F(MainSequenceTest, CommandLineUpToTheSystemsLimit) {
  RunSound({.skipPrompt = true});
  std::size_t baseLength = platform.engineStarts.at(0).commandLine.size();
  // "\xE4\xB8\x8B" is three bytes but one UTF-16 unit: the limit counts units.
  std::size_t room = kMaxCommandLineUnits - 1 - baseLength;
  std::string tail = std::string(room - 1, 'x') + "\xE4\xB8\x8B";
  platform.engineStarts.clear();
  RunLoader(tail);
  ASSERT_EQ(platform.engineStarts.size(), 1u);
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(platform.engineStarts[0].commandLine.substr(baseLength), tail);

  platform.engineStarts.clear();
  RunLoader(tail + "y");
  const test::ShownBox& box = OnlyBox();
  EXPECT_EQ(box.text, "Test: engine did not start.");
  EXPECT_EQ(exitCode, 1);
}

// The package is opened once, by the name the system started it by: its messages are read
// through that very handle, and the engine is given the path the package resolved to at that
// open, not the name. A link in the name, pointed at another package once every check is done
// (as another program of the user's could retarget a junction), changes nothing it is given.
TEST_F(MainSequenceTest, EngineGetsThePathThePackageResolvedToAndNoNameIsOpenedAgain) {
  FixtureOptions otherOptions{.skipPrompt = true};
  otherOptions.payload = Bytes(FixtureOptions().payload.size(), 0xA5);
  test::TempFolder real, other;
  built = Build(SoundParts({.skipPrompt = true}));
  std::string realPath = real.Write(exeName, built.bytes).string();
  other.Write(exeName, Build(SoundParts(otherOptions)).bytes);
  std::filesystem::path link = folder.Path() / "link";
  std::filesystem::create_directory_symlink(real.Path(), link);
  exePath = (link / exeName).string();
  std::vector<std::string> opened;
  platform.beforeOpen = [&](const std::string& path) { opened.push_back(path); };
  platform.beforeHold = [&](const std::string&) {
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(other.Path(), link);
  };
  RunLoader();
  EXPECT_EQ(opened, std::vector<std::string>{exePath}) << "a file was opened by name again";
  EXPECT_TRUE(MessagesLoaded());
  ASSERT_EQ(platform.engineStarts.size(), 1u);
  EXPECT_EQ(platform.engineStarts[0].commandLine, ExpectedCommandLine("", realPath));
  EXPECT_TRUE(platform.engineStarts[0].packageOpenAtStart);
  EXPECT_EQ(exitCode, 0);
}

TEST_F(MainSequenceTest, EngineThatCannotStartIsMessage86AndItsFileIsDeleted) {
  platform.FailNth(test::Fault::Start, 1);
  RunSound({.skipPrompt = true});
  EXPECT_EQ(platform.engineStarts.size(), 1u);
  const test::ShownBox& box = OnlyBox();
  EXPECT_EQ(box.text, "Test: engine did not start.");
  EXPECT_EQ(box.caption, kCaption);
}

// A policy that forbids programs in the temporary folder is named as such, not taken for a fault
// of the package; the engine's file goes all the same.
TEST_F(MainSequenceTest, StartThePolicyForbidsSaysSo) {
  platform.runs = {{StartOutcome::RefusedByPolicy}};
  RunSound({.skipPrompt = true});
  EXPECT_EQ(platform.engineStarts.size(), 1u);
  const test::ShownBox& box = OnlyBox();
  EXPECT_EQ(box.text, kStartRefusedByPolicyText);
  ASSERT_EQ(platform.errorLines.size(), 1u);
  EXPECT_EQ(platform.errorLines[0].rfind("setup.exe: error 212: ", 0), 0u)
      << platform.errorLines[0];
  EXPECT_EQ(exitCode, 1);
}

// Where nobody could see a box (a service's window station), every error goes to the event
// log instead, under the same caption and with the same full stop, once the files are gone;
// the exit code is 1 as after a box.
TEST_F(MainSequenceTest, ErrorsNobodyCouldSeeGoToTheEventLog) {
  PackageOverrides badId;
  badId.setupDataId[11] = 0x1B;
  struct Row {
    const char* name;
    Bytes package;
    bool engineFails;
    std::string text;
    std::optional<std::string> caption;
    FailureId id;
  } rows[] = {
      {"no marker, no messages yet", Bytes(4096, 0), false, kSetupCorruptText, std::nullopt, 110},
      {"short file, a full stop added", Bytes(59, 'M'), false, "Read beyond end of file.",
       std::nullopt, 1100},
      {"damage after the messages", Build(SoundParts(), badId).bytes, false, kCorrupt110, kCaption,
       110},
      {"engine did not start, its files removed first",
       Build(SoundParts({.skipPrompt = true})).bytes, true, "Test: engine did not start.", kCaption,
       86},
  };
  platform.boxesVisible = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform.loggedErrors.clear();
    platform.errorLines.clear();
    if (row.engineFails)
      platform.FailNth(test::Fault::Start, platform.Count(test::Fault::Start) + 1);
    Run(row.package);
    ASSERT_EQ(platform.loggedErrors.size(), 1u);
    EXPECT_EQ(platform.loggedErrors[0].text, row.text);
    EXPECT_EQ(platform.loggedErrors[0].caption, row.caption);
    EXPECT_EQ(platform.loggedErrors[0].id, row.id);
    EXPECT_EQ(platform.loggedErrors[0].program, exeName);
    EXPECT_EQ(
        platform.errorLines,
        std::vector<std::string>{"setup.exe: error " + std::to_string(row.id) + ": " + row.text});
    EXPECT_EQ(platform.engineStarts.size(), row.engineFails ? 1u : 0u);
    EXPECT_EQ(exitCode, 1);
  }
}

// An error box that could not be shown (0) showed nothing: the event log records the error, with
// its ID and the package's name, and the line follows.
TEST_F(MainSequenceTest, ErrorBoxThatCouldNotBeShownGoesToTheEventLog) {
  exeName = "my setup.exe";
  platform.answers = {0};
  Run(Bytes(4096, 0));
  EXPECT_EQ(OnlyBox().text, kSetupCorruptText);
  ASSERT_EQ(platform.loggedErrors.size(), 1u);
  EXPECT_EQ(platform.loggedErrors[0].text, kSetupCorruptText);
  EXPECT_EQ(platform.loggedErrors[0].id, kFailureSetupCorrupt);
  EXPECT_EQ(platform.loggedErrors[0].program, "my setup.exe");
  EXPECT_EQ(platform.errorLines,
            std::vector<std::string>{"my setup.exe: error 110: " + std::string(kSetupCorruptText)});
  EXPECT_EQ(exitCode, 1);
}

// The startup prompt is never asked where nobody can answer, and the silence is not a Yes: no
// engine, an entry that says how to install without asking, exit 1. The switch or the header
// flag lets the run go on as anywhere else.
TEST_F(MainSequenceTest, PromptNobodyCouldAnswerIsNotAskedAndNotTakenForYes) {
  platform.boxesVisible = false;
  RunSound();
  EXPECT_TRUE(platform.engineStarts.empty());
  EXPECT_TRUE(platform.foldersMade.empty());
  ASSERT_EQ(platform.loggedErrors.size(), 1u);
  EXPECT_EQ(platform.loggedErrors[0].text, kPromptUnanswerableText);
  EXPECT_EQ(platform.loggedErrors[0].caption, kCaption);
  EXPECT_EQ(platform.loggedErrors[0].id, kFailurePromptUnanswerable);
  EXPECT_EQ(platform.errorLines, std::vector<std::string>{"setup.exe: error 205: " +
                                                          std::string(kPromptUnanswerableText)});
  EXPECT_EQ(exitCode, 1);

  const std::pair<bool, const char*> rows[] = {{false, "/SP-"}, {true, ""}};
  for (auto [flag, tail] : rows) {
    SCOPED_TRACE(tail);
    platform.loggedErrors.clear();
    platform.engineStarts.clear();
    platform.runs = {{StartOutcome::Ended, 5}};
    RunSound({.skipPrompt = flag}, tail);
    EXPECT_TRUE(platform.loggedErrors.empty());
    EXPECT_EQ(platform.engineStarts.size(), 1u);
    EXPECT_EQ(exitCode, 5) << "the engine's own exit code";
  }
}

// A script that redirected standard error reads every error there as one line, the box shown
// too; a message's line breaks become blanks. A run without an error writes
// nothing there.
TEST_F(MainSequenceTest, EveryErrorIsAlsoOneLineOnStandardError) {
  FixtureOptions options;
  options.messages[kMsgSetupCorrupt] = "Damaged.\r\n\r\nGet a new copy\r\nplease";
  PackageOverrides badId;
  badId.setupDataId[11] = 0x1B;
  Run(Build(SoundParts(options), badId).bytes);
  EXPECT_EQ(OnlyBox().text, "Damaged.\r\n\r\nGet a new copy\r\nplease.");
  EXPECT_EQ(platform.errorLines,
            std::vector<std::string>{"setup.exe: error 110: Damaged. Get a new copy please."});

  platform.errorLines.clear();
  platform.answers = {kIdNo};
  RunSound(); // declined
  platform.runs = {{StartOutcome::Ended, 3}};
  RunSound(options, "/SP-"); // the engine's own failure is the engine's to report
  EXPECT_TRUE(platform.errorLines.empty());
}

// The identity the test double gives the file at `path`.
FileIdentity IdentityOf(const std::string& path) {
  std::optional<FileIdentity> identity = test::IdentityOfFile(path);
  EXPECT_TRUE(identity.has_value()) << path;
  return identity.value_or(FileIdentity{});
}

// An engine that requires administrator rights: the loader starts its own file elevated, and
// here that start runs the loader's elevated copy on a platform of its own, as the system would
// start it: the shell's command line is the quoted file name, a blank and the parameters.
class ElevationTest : public MainSequenceTest {
protected:
  void SetUp() override {
    platform.runs = {{StartOutcome::ElevationRequired}};
    platform.onElevatedStart = [this](const std::string& application, const std::string& parameters,
                                      const std::string& currentFolder) {
      if (beforeCopy)
        beforeCopy();
      copy = std::make_unique<test::TestPlatform>(folder.Path());
      copy->elevated = true;
      copy->currentFolder = currentFolder;
      copy->moduleFileName = application;
      copy->commandTail = CommandTailFromCommandLine("\"" + application + "\" " + parameters);
      copy->runs = copyRuns;
      ReleaseMessages(); // a process of its own: nothing loaded yet
      copyExitCode = RunMainSequence(*copy);
      // The copy, too, keeps every invariant of a run.
      std::string broken = test::BrokenRunInvariants(test::RecordOf(*copy, copyExitCode));
      EXPECT_TRUE(broken.empty()) << "the elevated copy: " << broken;
      return ProgramRun{StartOutcome::Ended, static_cast<std::uint32_t>(copyExitCode)};
    };
  }

  // The command line the copy's engine got, for the tail `tail`.
  std::string CopysEngineCommandLine(const std::string& tail) {
    return copy->tempFilesMade.at(0) + " /ZK2 " + exePath + " " +
           std::to_string(built.table.OffsetMessages) + " " +
           std::to_string(built.table.OffsetSetupData) + " " +
           std::to_string(built.table.OffsetPayload) + " " + tail;
  }

  std::deque<ProgramRun> copyRuns{{StartOutcome::Ended, 7}};
  std::function<void()> beforeCopy;
  std::unique_ptr<test::TestPlatform> copy;
  int copyExitCode = -1;
};

// Started through a link, the first copy starts the elevated one by the path the package
// resolved to when it was opened, and the copy's engine gets that path too, whatever the link
// has come to mean by the time the copy starts.
TEST_F(ElevationTest, CopyIsStartedByThePathThePackageResolvedTo) {
  test::TempFolder real, elsewhere;
  built = Build(SoundParts({.skipPrompt = true}));
  std::string realPath = real.Write(exeName, built.bytes).string();
  std::filesystem::path link = folder.Path() / "link";
  std::filesystem::create_directory_symlink(real.Path(), link);
  exePath = (link / exeName).string();
  beforeCopy = [&] {
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(elsewhere.Path(), link);
  };
  RunLoader("/x");
  ASSERT_EQ(platform.engineStarts.size(), 2u);
  EXPECT_EQ(platform.engineStarts[1].application, realPath);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->engineStarts.size(), 1u);
  exePath = realPath;
  EXPECT_EQ(copy->engineStarts[0].commandLine, CopysEngineCommandLine("/x"));
  EXPECT_EQ(exitCode, 7);
}

// The first copy asks, removes its engine's files, then starts its own file elevated with the
// sign and the tail; the elevated copy asks nothing and hands its engine the tail byte for byte,
// and its exit code is the first copy's.
TEST_F(ElevationTest, LoaderStartsItselfElevatedAndTheEngineGetsTheTailUnchanged) {
  const char* tails[] = {"", "/x", "  \"a  b\"  /SP \"\" ",
                         "a\x01"
                         "b\tc \"unclosed"};
  for (const char* rawTail : tails) {
    SCOPED_TRACE(rawTail);
    platform.boxes.clear();
    platform.engineStarts.clear();
    platform.tempFilesMade.clear();
    platform.foldersMade.clear();
    platform.events.clear();
    platform.runs = {{StartOutcome::ElevationRequired}};
    RunSound({}, rawTail);
    std::string tail = GetCommandTail(rawTail);

    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, "Install Demo App now?");
    ASSERT_EQ(platform.engineStarts.size(), 2u);
    EXPECT_FALSE(platform.engineStarts[0].elevated);
    const test::EngineStart& relaunch = platform.engineStarts[1];
    EXPECT_TRUE(relaunch.elevated);
    EXPECT_EQ(relaunch.application, exePath);
    EXPECT_EQ(relaunch.commandLine, ElevationSign(IdentityOf(exePath)) + " " + tail);
    EXPECT_EQ(relaunch.folder, platform.currentFolder);
    EXPECT_TRUE(relaunch.packageOpenAtStart) << "let go before the copy could open it";
    // Its own engine's file and folder were gone before the relaunch.
    ASSERT_GE(platform.events.size(), 3u);
    EXPECT_EQ(platform.events.end()[-3], "delete " + platform.tempFilesMade.at(0));
    EXPECT_EQ(platform.events.end()[-2], "rmdir " + platform.foldersMade.at(0));
    EXPECT_EQ(platform.events.end()[-1], "elevated " + exePath);

    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->boxes.empty()) << "the elevated copy asked again";
    ASSERT_EQ(copy->engineStarts.size(), 1u);
    EXPECT_EQ(copy->engineStarts[0].commandLine, CopysEngineCommandLine(tail));
    EXPECT_EQ(copy->engineStarts[0].engine, FixtureOptions().engine);
    EXPECT_EQ(exitCode, 7);
  }
}

TEST_F(ElevationTest, ElevatedCopyThatIsAskedForTheRightsAgainShowsMessage86) {
  copyRuns = {{StartOutcome::ElevationRequired}};
  RunSound({.skipPrompt = true}, "/x");
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->engineStarts.size(), 1u); // no second relaunch
  EXPECT_FALSE(copy->engineStarts[0].elevated);
  ASSERT_EQ(copy->boxes.size(), 1u);
  EXPECT_EQ(copy->boxes[0].text, "Test: engine did not start.");
  EXPECT_EQ(copyExitCode, 1);
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(platform.boxes.empty()); // one box for the user, the copy's
}

// A tail is never cut on the way: one that fills the engine's command line to the system's
// limit reaches the elevated copy's engine whole (the relaunch's own line is shorter); one unit
// more and nothing is started at all.
TEST_F(ElevationTest, TailUpToTheLimitArrivesWholeOrNotAtAll) {
  platform.runs.clear();
  RunSound({.skipPrompt = true});
  std::size_t baseLength = platform.engineStarts.at(0).commandLine.size();
  std::string tail = "/DIR=\"" + std::string(kMaxCommandLineUnits - 1 - baseLength - 7, 'd') + "\"";

  platform.engineStarts.clear();
  platform.runs = {{StartOutcome::ElevationRequired}};
  RunLoader(tail);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->engineStarts.size(), 1u);
  EXPECT_EQ(copy->engineStarts[0].commandLine, CopysEngineCommandLine(tail));
  EXPECT_TRUE(FitsCommandLineLimit(copy->engineStarts[0].commandLine));
  EXPECT_EQ(exitCode, 7);

  copy.reset();
  platform.engineStarts.clear();
  platform.runs = {{StartOutcome::ElevationRequired}};
  RunLoader(tail + "y");
  EXPECT_EQ(copy, nullptr) << "a cut tail was started";
  EXPECT_EQ(platform.engineStarts.size(), 1u);
  EXPECT_EQ(OnlyBox().text, "Test: engine did not start.");
  EXPECT_EQ(exitCode, 1);
}

// The sign counts only at the front of the tail of an elevated process. Typed into a run without
// the rights, or anywhere but first, it is the user's text: the prompt is shown and the engine
// gets the tail whole.
TEST_F(ElevationTest, SignElsewhereIsTheUsersText) {
  platform.runs.clear();
  RunSound({}, "x");
  std::string sign = ElevationSign(IdentityOf(exePath));
  struct Row {
    const char* name;
    bool elevated;
    std::string tail;
  } rows[] = {
      {"typed into a run without the rights", false, sign + " /x"},
      {"not the first parameter", true, "/x " + sign},
      {"glued to the next text", true, sign + "/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform.boxes.clear();
    platform.engineStarts.clear();
    platform.tempFilesMade.clear();
    platform.elevated = row.elevated;
    RunLoader(row.tail);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, "Install Demo App now?");
    ASSERT_EQ(platform.engineStarts.size(), 1u);
    EXPECT_EQ(platform.engineStarts[0].commandLine, ExpectedCommandLine(row.tail));
  }
}

// Another file put in the place of the running package while the system asked for the rights:
// the elevated copy refuses it as damaged and runs nothing.
TEST_F(ElevationTest, PackageReplacedBeforeTheElevatedCopyOpenedItIsRefused) {
  beforeCopy = [this] {
    std::filesystem::path replacement = folder.Write("replacement.exe", built.bytes);
    std::filesystem::rename(replacement, exePath);
  };
  RunSound({.skipPrompt = true});
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->engineStarts.empty());
  ASSERT_EQ(copy->boxes.size(), 1u);
  EXPECT_EQ(copy->boxes[0].text, kSetupCorruptText);
  EXPECT_EQ(copy->boxes[0].caption, std::nullopt);
  EXPECT_EQ(copyExitCode, 1);
  EXPECT_EQ(exitCode, 1);
}

// The package is held from the first copy's open until the elevated copy has ended: it cannot be
// replaced while the copy runs, so the copy's engine reads the file the first copy checked. And an
// identity of zeros, which a system that cannot tell gives, proves nothing.
TEST_F(ElevationTest, PackageStaysHeldForTheElevatedCopyAndZeroIdentityProvesNothing) {
  beforeCopy = [this] { EXPECT_GT(platform.OpenCount(exePath), 0) << "let go before the copy"; };
  RunSound({.skipPrompt = true});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->engineStarts.size(), 1u);
  EXPECT_EQ(platform.OpenCount(exePath), 0);

  // Where the file system tells zeros for the package, neither copy can prove it: the
  // first does not hand it over, and a copy handed zeros runs nothing.
  test::TestPlatform first{folder.Path()};
  first.zeroPackageIdentity = true;
  first.moduleFileName = exePath;
  first.runs = {{StartOutcome::ElevationRequired}};
  ReleaseMessages();
  EXPECT_EQ(RunMainSequence(first), 1);
  ASSERT_EQ(first.engineStarts.size(), 1u);
  EXPECT_FALSE(first.engineStarts[0].elevated);
  ASSERT_EQ(first.boxes.size(), 1u);
  EXPECT_EQ(first.boxes[0].text, "Test: engine did not start.");

  test::TestPlatform zero{folder.Path()};
  zero.zeroPackageIdentity = true;
  zero.elevated = true;
  zero.moduleFileName = exePath;
  zero.commandTail = ElevationSign(FileIdentity{}) + " /x";
  ReleaseMessages();
  EXPECT_EQ(RunMainSequence(zero), 1);
  EXPECT_TRUE(zero.engineStarts.empty());
  ASSERT_EQ(zero.boxes.size(), 1u);
  EXPECT_EQ(zero.boxes[0].text, kSetupCorruptText);
}

// The elevated session has none of the user's drive letters: a package on a mapped network drive
// is started by its UNC path, and in the current folder by the folder's (the platform's
// translation, SUBST drives included, is shown by the Windows platform's tests).
TEST_F(ElevationTest, PackageAndCurrentFolderOnAMappedDriveGoByTheirUncPaths) {
  platform.onElevatedStart = nullptr;
  platform.runs = {{StartOutcome::ElevationRequired}, {StartOutcome::Ended, 4}};
  built = Build(SoundParts({.skipPrompt = true}));
  exePath = folder.Write(exeName, built.bytes).string();
  platform.universalPaths[exePath] = "\\\\server\\share\\setup.exe";
  platform.currentFolder = "Z:\\work";
  platform.universalPaths["Z:\\work"] = "\\\\server\\share\\work";
  RunLoader();
  ASSERT_EQ(platform.engineStarts.size(), 2u);
  EXPECT_EQ(platform.engineStarts[1].application, "\\\\server\\share\\setup.exe");
  EXPECT_EQ(platform.engineStarts[1].folder, "\\\\server\\share\\work");
  EXPECT_EQ(exitCode, 4);
}

// How the elevated start ended: its exit code passed on, or the loader's own failure, reported
// once (the elevated copy reported nothing of it): message 86, or what became of the copy.
TEST_F(ElevationTest, OutcomesOfTheElevatedStart) {
  platform.onElevatedStart = nullptr;
  struct Row {
    const char* name;
    ProgramRun elevated;
    int exitCode;
    FailureId id;     // of the error reported; 0: none
    const char* text; // in a box, or in the log for what no box shows
  } rows[] = {
      {"ended", {StartOutcome::Ended, 0xC0000005u}, static_cast<int>(0xC0000005u), 0, ""},
      // No to the rights is the user's No, as at the startup prompt: the cancel code, no box.
      {"the user declined", {StartOutcome::Declined}, 1602, 0, ""},
      {"another failure", {StartOutcome::Failed}, 1, 86, "Test: engine did not start."},
      {"exit code unreadable", {StartOutcome::EndedCodeUnknown}, 1, 211, kElevatedCodeUnknownText},
      {"the waits for it failed", {StartOutcome::WaitFailed}, 1, 210, kElevatedWaitFailedText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform.boxes.clear();
    platform.loggedErrors.clear();
    platform.engineStarts.clear();
    platform.errorLines.clear();
    platform.runs = {{StartOutcome::ElevationRequired}, row.elevated};
    RunSound({.skipPrompt = true});
    EXPECT_EQ(platform.engineStarts.size(), 2u);
    EXPECT_EQ(exitCode, row.exitCode);
    if (row.id == 0) {
      EXPECT_TRUE(platform.boxes.empty());
      EXPECT_TRUE(platform.errorLines.empty());
      continue;
    }
    EXPECT_EQ(
        platform.errorLines,
        std::vector<std::string>{"setup.exe: error " + std::to_string(row.id) + ": " + row.text});
    if (RecordedOnly(row.id)) {
      EXPECT_TRUE(platform.boxes.empty());
      ASSERT_EQ(platform.loggedErrors.size(), 1u);
      EXPECT_EQ(platform.loggedErrors[0].text, row.text);
      EXPECT_EQ(platform.loggedErrors[0].id, row.id);
    } else {
      EXPECT_EQ(OnlyBox().text, row.text);
    }
  }
}

// Where nobody could grant the rights, they are not asked for (the request's silence would be
// a No, 1602, with nothing said): the engine's files are removed, and an error says how to start
// the package, exit 1.
TEST_F(ElevationTest, RightsNobodyCouldGrantAreNotAskedFor) {
  platform.boxesVisible = false;
  RunSound({.skipPrompt = true});
  ASSERT_EQ(platform.engineStarts.size(), 1u);
  EXPECT_FALSE(platform.engineStarts[0].elevated);
  EXPECT_EQ(copy, nullptr) << "the rights were asked for";
  ASSERT_EQ(platform.loggedErrors.size(), 1u);
  EXPECT_EQ(platform.loggedErrors[0].text, kElevationUnanswerableText);
  EXPECT_EQ(platform.loggedErrors[0].caption, kCaption);
  EXPECT_EQ(platform.loggedErrors[0].id, kFailureElevationUnanswerable);
  EXPECT_EQ(platform.errorLines, std::vector<std::string>{"setup.exe: error 206: " +
                                                          std::string(kElevationUnanswerableText)});
  EXPECT_EQ(exitCode, 1);
}

} // namespace
} // namespace setup
