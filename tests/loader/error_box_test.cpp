// The error box: its text, its caption, and the line a redirected standard error gets.
#include "errors/exception.h"
#include "loader/error_box.h"
#include "messages/setup_messages.h"
#include "package_fixture.h"
#include "test_platform.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace setup {
namespace {

class ErrorBoxTest : public ::testing::Test {
protected:
  test::TempFolder folder;
  test::TestPlatform platform{folder.Path()};
};

TEST_F(ErrorBoxTest, AddsAFullStopOnlyAfterCharactersAboveTheFullStop) {
  const std::pair<std::string, std::string> rows[] = {
      {"Unable to create a temporary file. Setup aborted",
       "Unable to create a temporary file. Setup aborted."},
      {"Ends in a full stop.", "Ends in a full stop."},
      {"I/O error 32", "I/O error 32."}, // a digit
      {"Question?", "Question?."},       // '?' is above '.'
      {"Colon:", "Colon:."},
      {"Bang!", "Bang!"}, // '!' is below '.'
      {"Paren)", "Paren)"},
      {"Blank ", "Blank "},
      {"Hyphen-", "Hyphen-"},      // '-' is 0x2D, just below '.'
      {"Slash/", "Slash/."},       // '/' is 0x2F, just above '.'
      {"High \xE9", "High \xE9."}, // codes above 0x7F count as above
      {"", ""},                    // an empty text stays empty
  };
  for (const auto& [text, shown] : rows) {
    SCOPED_TRACE(text);
    platform.boxes.clear();
    ReportError(platform, kFailureOther, text, "");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, shown);
    EXPECT_EQ(platform.boxes[0].style, kMbOk | kMbIconError);
  }
}

TEST_F(ErrorBoxTest, A255CharacterTextGetsIts256thCharacter) {
  ReportError(platform, kFailureOther, std::string(255, 'a'), "");
  EXPECT_EQ(platform.boxes.at(0).text, std::string(255, 'a') + ".");
}

// The line names the package by its file name alone, then the failure's number, then the text
// as the box shows it, on one line; the box comes first.
TEST_F(ErrorBoxTest, LineStartsWithTheFileNameAndTheNumber) {
  const struct {
    const char* path;
    FailureId id;
    const char* line;
  } rows[] = {
      {"C:\\Users\\me\\Downloads\\my setup.exe", 86, "my setup.exe: error 86: Two lines."},
      {"\\\\?\\C:\\a/b/setup.exe", 1101, "setup.exe: error 1101: Two lines."},
      {"", 110, "error 110: Two lines."}, // the system named no program
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    platform.boxes.clear();
    platform.errorLines.clear();
    ReportError(platform, row.id, "Two\r\nlines", row.path);
    EXPECT_EQ(platform.errorLines, std::vector<std::string>{row.line});
    EXPECT_EQ(platform.eventsBeforeLastLine, platform.events.size()) << "the line came first";
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, "Two\r\nlines.");
  }
}

// What became of a started engine is recorded, never shown, though boxes can be seen; the
// failures around it are shown.
TEST_F(ErrorBoxTest, WhatBecameOfTheEngineIsRecordedNotShown) {
  for (FailureId id : std::initializer_list<FailureId>{207, 208, 209, 210, 211, 1000}) {
    SCOPED_TRACE(id);
    platform.boxes.clear();
    platform.loggedErrors.clear();
    ReportError(platform, id, "What happened", "setup.exe");
    bool recorded = id >= 208 && id <= 211;
    EXPECT_EQ(platform.boxes.size(), recorded ? 0u : 1u);
    EXPECT_EQ(platform.loggedErrors.size(), recorded ? 1u : 0u);
  }
}

TEST_F(ErrorBoxTest, CaptionIsMessage62OnlyWhileTheMessagesAreLoaded) {
  ReleaseMessages();
  ReportError(platform, kFailureOther, "before", "");
  EXPECT_FALSE(platform.boxes.at(0).caption.has_value());

  auto file = folder.Write("messages.bin",
                           EncodeCompressedBlock(BuildMessagesFile(test::TestMessageTexts())));
  LoadMessagesFile(*platform.OpenRead(file.string()), 0);
  ReportError(platform, kFailureOther, "after", "");
  EXPECT_EQ(platform.boxes.at(1).caption, "Test error caption");
  ReleaseMessages();
}

} // namespace
} // namespace setup
