// Loading the messages file: the checks in their order and the layouts that must be refused.
#include "builder/messages_writer.h"
#include "compression/block_reader.h"
#include "errors/exception.h"
#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "package_fixture.h"
#include "test_memory.h"
#include "test_platform.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

class SetupMessagesTest : public ::testing::Test {
protected:
  void TearDown() override { ReleaseMessages(); }

  // Writes the block behind a few bytes of something else and loads it from there.
  void Load(const Bytes& block) {
    Bytes file(50, 0xAB);
    file.insert(file.end(), block.begin(), block.end());
    std::unique_ptr<File> package = platform.OpenRead(folder.Write("package.bin", file).string());
    LoadMessagesFile(*package, 50);
    package->Close();
  }
  void LoadFile(const Bytes& messagesFile) { Load(EncodeCompressedBlock(messagesFile)); }

  // The text of the exception a load raises; empty when it loads.
  std::string LoadFailure(const Bytes& messagesFile) {
    try {
      LoadFile(messagesFile);
    } catch (const Exception& error) {
      EXPECT_FALSE(MessagesLoaded()) << "a failed load left entries set";
      return std::string(error.Text());
    }
    return {};
  }

  test::TempFolder folder;
  test::TestPlatform platform{folder.Path()};
  std::vector<std::string> texts = test::TestMessageTexts();
};

TEST_F(SetupMessagesTest, LoadsAllEntriesAndTellsEmptyFromUnset) {
  EXPECT_EQ(SetupMessage(kMsgStartupPrompt), nullptr);
  LoadFile(BuildMessagesFile(texts));
  for (int i = 0; i < kMessageCount; ++i)
    EXPECT_EQ(SetupMessage(i), texts[static_cast<std::size_t>(i)]) << i;
  ASSERT_NE(SetupMessage(2), nullptr);
  EXPECT_STREQ(SetupMessage(2), "");
  EXPECT_EQ(SetupMessage(145), nullptr);
  EXPECT_EQ(platform.openFiles(), 0);
  EXPECT_EQ(test::LiveBlocks(MemoryKind::Zlib), 0);
  EXPECT_EQ(test::LiveBlocks(MemoryKind::Heap), 1); // the buffer, and no reader
}

TEST_F(SetupMessagesTest, DefaultLayoutMatchesTheLoadersOwnPackages) {
  Bytes file = BuildMessagesFile(texts);
  MessagesHeader header = MessagesHeader::Decode(file.data() + kMessagesIdSize);
  EXPECT_EQ(header.PadLength, 2u); // the first text at 328, a multiple of 4
  EXPECT_EQ(header.MessagesSize, file.size());
  EXPECT_EQ(LoadLE16(file.data() + kMessageLengthsOffset + 2 * 2), 4u); // empty: 4 zero bytes
}

TEST_F(SetupMessagesTest, HeaderChecksInTheirOrder) {
  auto withId = [&](std::uint8_t last) {
    MessagesLayout layout;
    layout.id[11] = last;
    return BuildMessagesFile(texts, layout);
  };
  auto with = [&](auto set) {
    MessagesLayout layout;
    set(layout);
    return BuildMessagesFile(texts, layout);
  };
  const std::string corrupt = kSetupCorruptText;
  const std::string tooLarge = "Internal error: Messages file is too large";
  struct Row {
    const char* name;
    Bytes file;
    std::string failure;
  } rows[] = {
      {"identifier's last byte not 0x1A", withId(0x1B), corrupt},
      {"count 145 + 65536", with([](auto& l) { l.messageCount = 145 + 65536; }), corrupt},
      {"count 144", with([](auto& l) { l.messageCount = 144; }), corrupt},
      {"complement is the size itself", with([&](auto& l) {
         l.notMessagesSize = static_cast<std::uint32_t>(BuildMessagesFile(texts).size());
       }),
       corrupt},
      {"size 65529", with([](auto& l) { l.messagesSize = 65529; }), tooLarge},
      {"size 0xFFFFFFFF", with([](auto& l) { l.messagesSize = 0xFFFFFFFF; }), tooLarge},
      // Both wrong: the complement is tested first.
      {"size too large and complement wrong", with([](auto& l) {
         l.messagesSize = 70000;
         l.notMessagesSize = 1;
       }),
       corrupt},
      // Larger than the decoded block: the second pass runs out of data.
      {"size beyond the block", with([&](auto& l) {
         l.messagesSize = static_cast<std::uint32_t>(BuildMessagesFile(texts).size() + 1);
       }),
       corrupt},
      {"wrong checksums still load", with([](auto& l) {
         l.lengthsAdler = 1;
         l.textsAdler = 2;
       }),
       ""},
      {"surplus behind the file loads", with([](auto& l) { l.trailing = Bytes(100, 7); }), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoadFailure(row.file), row.failure);
  }
}

TEST_F(SetupMessagesTest, SizeOf65528PassesTheSizeTest) {
  // With alignment 1 every character added to a text adds one byte to the file.
  std::vector<std::string> big = texts;
  MessagesLayout packed{.alignment = 1, .padLength = 0};
  big[0] += std::string(65528 - BuildMessagesFile(big, packed).size(), 'x');
  Bytes file = BuildMessagesFile(big, packed);
  ASSERT_EQ(file.size(), 65528u);
  EXPECT_EQ(LoadFailure(file), "");
  EXPECT_EQ(std::string(SetupMessage(0)), big[0]);
}

// Layouts no writer makes: each would have a text read outside the buffer.
TEST_F(SetupMessagesTest, TextsOutsideTheFileAreRefused) {
  std::size_t size = BuildMessagesFile(texts).size();
  auto with = [&](MessagesLayout layout) { return BuildMessagesFile(texts, layout); };
  struct Row {
    const char* name;
    Bytes file;
  } rows[] = {
      {"last length reaches past the end", with({.lengthOverrides = {{144, 0xFFFF}}})},
      {"a length of zero: no zero byte", with({.lengthOverrides = {{144, 0}}})},
      {"size smaller than the length table", with({.messagesSize = 300})},
      {"size smaller than the texts", with({.messagesSize = static_cast<std::uint32_t>(size - 4)})},
      {"size of zero", with({.messagesSize = 0})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoadFailure(row.file), kSetupCorruptText);
  }

  // A pad that pushes the texts past the end of the file.
  Bytes padded = BuildMessagesFile(texts);
  MessagesHeader header = MessagesHeader::Decode(padded.data() + kMessagesIdSize);
  header.PadLength = 5000;
  header.Encode(padded.data() + kMessagesIdSize);
  EXPECT_EQ(LoadFailure(padded), kSetupCorruptText);

  // A text that fills its whole length with characters has no zero byte inside it.
  std::vector<std::string> full = texts;
  full[144] = "abc"; // length 4 with alignment 4; override to 3 so its zero falls outside
  EXPECT_EQ(LoadFailure(BuildMessagesFile(full, {.lengthOverrides = {{144, 3}}})),
            kSetupCorruptText);
}

TEST_F(SetupMessagesTest, DamagedBlockIsTheBuiltInCorruptText) {
  Bytes block = EncodeCompressedBlock(BuildMessagesFile(texts));
  block[20] ^= 1;
  try {
    Load(block);
    FAIL();
  } catch (const Exception& error) {
    EXPECT_EQ(error.Text(), kSetupCorruptText);
  }
  Bytes tiny = EncodeCompressedBlock(Bytes(20, 0)); // shorter than identifier and header
  EXPECT_THROW(Load(tiny), Exception);
  EXPECT_EQ(platform.openFiles(), 0);
  EXPECT_EQ(test::LiveBlocks(MemoryKind::Zlib), 0);
  EXPECT_EQ(test::LiveBlocks(MemoryKind::Heap), 0);
}

TEST_F(SetupMessagesTest, SecondLoadReplacesAndAFailedOneLeavesNothingSet) {
  LoadFile(BuildMessagesFile(texts));
  std::vector<std::string> other = texts;
  other[kMsgErrorCaption] = "Second caption";
  LoadFile(BuildMessagesFile(other));
  EXPECT_STREQ(SetupMessage(kMsgErrorCaption), "Second caption");

  EXPECT_EQ(LoadFailure(BuildMessagesFile(texts, {.messageCount = 1})), kSetupCorruptText);
  EXPECT_EQ(SetupMessage(kMsgErrorCaption), nullptr);
}

TEST_F(SetupMessagesTest, CorruptErrorUsesMessage110OnlyWhileLoaded) {
  auto corruptText = [] {
    try {
      SetupCorruptError();
    } catch (const Exception& error) {
      return std::string(error.Text());
    }
    return std::string();
  };
  EXPECT_EQ(corruptText(), kSetupCorruptText);
  LoadFile(BuildMessagesFile(texts));
  EXPECT_EQ(corruptText(), "Test: the package is damaged!");
  ReleaseMessages();
  EXPECT_EQ(corruptText(), kSetupCorruptText);

  std::vector<std::string> emptyCorrupt = texts;
  emptyCorrupt[kMsgSetupCorrupt] = ""; // set but empty still counts as set
  LoadFile(BuildMessagesFile(emptyCorrupt));
  EXPECT_EQ(corruptText(), "");
}

} // namespace
} // namespace setup
