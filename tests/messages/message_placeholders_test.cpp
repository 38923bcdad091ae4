// Placeholder filling.
#include "builder/messages_writer.h"
#include "messages/message_placeholders.h"
#include "messages/setup_messages.h"
#include "package_fixture.h"
#include "test_platform.h"

#include <cstring>
#include <gtest/gtest.h>

namespace setup {
namespace {

// Checks how numbered placeholders in a text give way to arguments, and where the result is cut.
// ExpandText is handed its text and its arguments directly, while ExpandMessageArg finds its text
// by number in the message table, which is shared by the whole program. The tests that use the
// table therefore load or release it themselves. Each row below pairs a text and its arguments
// with the exact result, so a "%" that selects nothing must come through unchanged.
TEST(MessageFormatTest, PlaceholderRules) {
  const std::string_view x[] = {"X"};
  const std::string_view ab[] = {"A", "B"};
  const std::string_view empty[] = {""};
  struct Row {
    const char* text;
    std::span<const std::string_view> arguments;
    const char* expected;
  } rows[] = {
      {"This will install %1. Do you wish to continue?", x,
       "This will install X. Do you wish to continue?"},
      {"%2 stays", x, "%2 stays"},   // no second argument
      {"%1 stays", {}, "%1 stays"},  // no arguments: nothing is a placeholder
      {"100%", x, "100%"},           // "%" at the end of the text
      {"%0 and %a", x, "%0 and %a"}, // "0" and letters select nothing
      {"%%", x, "%"},                // two in a row give one
      {"%%1", x, "%1"},              // the second "%" is consumed before the digit
      {"%%%1", x, "%X"},
      {"%1%1", x, "XX"},
      {"[%1]", empty, "[]"}, // an empty argument disappears
      {"%2%1", ab, "BA"},
      {"% 1", x, "% 1"},
      {"", x, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ExpandText(row.text, row.arguments), row.expected);
  }
}

TEST(MessageFormatTest, CharactersAfterNineSelectFurtherArguments) {
  std::vector<std::string> storage;
  for (int i = 1; i <= 11; ++i)
    storage.push_back("a" + std::to_string(i));
  // The views point into the strings of storage, so they are made only after the last push_back,
  // which could move those strings.
  std::vector<std::string_view> arguments(storage.begin(), storage.end());
  // The character's distance from "0" gives the argument's number: ":" follows "9" in ASCII and
  // selects the 10th, ";" the 11th.
  EXPECT_EQ(ExpandText("%9 %: %;", arguments), "a9 a10 a11");
}

TEST(MessageFormatTest, UnsetTextGivesAnEmptyResult) {
  const std::string_view x[] = {"X"};
  EXPECT_EQ(ExpandText(nullptr, x), "");
  // Entries left by an earlier load would give 113 a text, so the table is emptied first.
  ReleaseMessages();
  EXPECT_EQ(ExpandMessageArg(113, "X"), "");
  EXPECT_EQ(ExpandMessageArg(145, "X"), ""); // outside the table
  EXPECT_EQ(ExpandMessageArg(-1, "X"), "");
}

TEST(MessageFormatTest, OutputIsCutAt255Characters) {
  const std::string_view tenChars[] = {"0123456789"};
  EXPECT_EQ(ExpandText(std::string(300, 'a').c_str(), {}), std::string(255, 'a'));
  // 250 characters leave room for 5 of the argument's 10.
  EXPECT_EQ(ExpandText((std::string(250, 'a') + "%1").c_str(), tenChars),
            std::string(250, 'a') + "01234");
  // The cut lands in text that precedes a "%".
  EXPECT_EQ(ExpandText((std::string(260, 'b') + "%1").c_str(), tenChars), std::string(255, 'b'));
}

TEST(MessageFormatTest, ExpandArgsNeverWritesPastItsLimit) {
  const std::string_view argument[] = {"abcdef"};
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // The limit leaves out the closing zero byte: "x" and "abc" make 4, the zero goes to buffer[4],
  // and buffer[5] keeps its "#".
  ExpandArgs(buffer, 4, "x%1y", argument);
  EXPECT_STREQ(buffer, "xabc");
  EXPECT_EQ(buffer[5], '#');
  // Even with a limit of 0 the closing zero byte is written, so the buffer needs one byte more
  // than the limit.
  ExpandArgs(buffer, 0, "anything", argument);
  EXPECT_STREQ(buffer, "");
}

TEST(MessageFormatTest, ExpandMessageArgCutsTheArgumentFirst) {
  test::TempFolder folder;
  test::TestPlatform platform(folder.Path());
  std::vector<std::string> texts = test::TestMessageTexts();
  texts[113] = "%1";
  auto file = folder.Write("m.bin", EncodeCompressedBlock(BuildMessagesFile(texts)));
  LoadMessagesFile(*platform.OpenRead(file.string()), 0);
  EXPECT_EQ(ExpandMessageArg(113, std::string(300, 'n')), std::string(255, 'n'));
  ReleaseMessages();
}

} // namespace
} // namespace setup
