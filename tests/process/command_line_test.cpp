// Splitting the command tail and recognising the loader's switch.
#include "platform/command_tail.h"
#include "process/command_line.h"

#include <gtest/gtest.h>
#include <vector>

namespace setup {
namespace {

std::vector<std::string> Split(std::string_view tail) {
  std::vector<std::string> parameters;
  std::int16_t count = ParameterCount(tail);
  for (std::int16_t i = 1; i <= count; ++i)
    parameters.push_back(Parameter("C:\\SETUP.EXE", tail, i));
  return parameters;
}

struct SplitCase {
  const char* name;
  std::string rawTail;
  std::string tail; // after GetCommandTail
  std::vector<std::string> parameters;
  bool switchGiven; // SwitchGiven(tail, "SP-")

  friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }
};

class CommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineTest, SplitsAsTheRulesSay) {
  const SplitCase& c = GetParam();
  std::string tail = GetCommandTail(c.rawTail);
  EXPECT_EQ(tail, c.tail);
  EXPECT_EQ(Split(tail), c.parameters);
  EXPECT_EQ(SwitchGiven(tail, "SP-"), c.switchGiven);
  EXPECT_EQ(Parameter("C:\\SETUP.EXE", tail, 0), "C:\\SETUP.EXE");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        // Leading blanks go, trailing ones stay.
        SplitCase{"blanks", "  /SP- foo  ", "/SP- foo  ", {"/SP-", "foo"}, true},
        SplitCase{"tab_then_lower_case", "\t /sp-", "/sp-", {"/sp-"}, true},
        SplitCase{"mixed_case", "/Sp-", "/Sp-", {"/Sp-"}, true},
        // A switch must match whole: no value, no abbreviation, only "/".
        SplitCase{"value_after_switch", "/SP-x", "/SP-x", {"/SP-x"}, false},
        SplitCase{"abbreviated", "/SP", "/SP", {"/SP"}, false},
        SplitCase{"dash_is_no_switch", "-SP-", "-SP-", {"-SP-"}, false},
        SplitCase{"quoted_switch", "\"/SP-\"", "\"/SP-\"", {"/SP-"}, true},
        SplitCase{"quote_inside_switch", "/\"SP-\"", "/\"SP-\"", {"/SP-"}, true},
        SplitCase{"quoted_stretch_joins", "a\"b c\"d", "a\"b c\"d", {"ab cd"}, false},
        SplitCase{"stretches_in_a_row", "\"a\"b\"c\"", "\"a\"b\"c\"", {"abc"}, false},
        SplitCase{"empty_stretch_inside", "a\"\"b", "a\"\"b", {"ab"}, false},
        SplitCase{"empty_pair_first", "\"\" x", "\"\" x", {"x"}, false},
        SplitCase{"empty_pair_between", "x \"\" y", "x \"\" y", {"x", "y"}, false},
        SplitCase{"only_empty_pairs", "\"\"\"\"", "\"\"\"\"", {}, false},
        SplitCase{"quoted_blank", "\" \"", "\" \"", {" "}, false},
        SplitCase{"unclosed_quote", "\"abc", "\"abc", {"abc"}, false},
        // A tab separates wherever it stands, not only at the start where the tail is trimmed.
        SplitCase{"tab_between_parameters", "a\tb", "a\tb", {"a", "b"}, false},
        SplitCase{"tab_before_the_switch", "foo\t/SP-", "foo\t/SP-", {"foo", "/SP-"}, true},
        SplitCase{"tabs_around_the_switch", "x\t/SP-\ty", "x\t/SP-\ty", {"x", "/SP-", "y"}, true},
        SplitCase{"quoted_tab_belongs", "\"a\tb\" c", "\"a\tb\" c", {"a\tb", "c"}, false},
        SplitCase{"control_character_separates",
                  "a\x01"
                  "b",
                  "a\x01"
                  "b",
                  {"a", "b"},
                  false},
        // Only a to z are mapped: a letter above 127 must match exactly.
        SplitCase{"high_letter", "/SP-\xE9", "/SP-\xE9", {"/SP-\xE9"}, false},
        SplitCase{"empty", "", "", {}, false}, SplitCase{"blanks_only", " \t  ", "", {}, false},
        // A control character other than tab or blank stays at the start of the tail.
        SplitCase{"leading_control", "\x01/SP-", "\x01/SP-", {"/SP-"}, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CommandLineIndexTest, IndexesOutsideTheParametersGiveEmptyText) {
  EXPECT_EQ(Parameter("exe", "a b", 3), "");
  EXPECT_EQ(Parameter("exe", "a b", -1), "");
  EXPECT_EQ(Parameter("exe", "a b", 2), "b");
  EXPECT_EQ(Parameter("exe", "", 1), "");
}

// Nothing is cut: a long /DIR= path reaches the engine whole.
TEST(CommandLineIndexTest, LongTailsAreKeptWhole) {
  std::string tail = "/DIR=" + std::string(2000, 'x');
  EXPECT_EQ(GetCommandTail("  " + tail), tail);
  EXPECT_EQ(CommandTailFromCommandLine("a " + tail), " " + tail);
}

TEST(CommandLineIndexTest, TailFollowsTheProgramNameAsTyped) {
  const std::pair<const char*, const char*> rows[] = {
      {"setup.exe /SP- x", " /SP- x"},
      {"\"C:\\Program Files\\setup.exe\" \"a b\"  /sp-", " \"a b\"  /sp-"},
      {"\"C:\\My Setup\\setup.exe\"", ""},
      {"setup.exe", ""},
      {"\"unclosed name", ""},
      {"setup.exe\t/SP-", "\t/SP-"},
  };
  for (auto [line, tail] : rows) {
    SCOPED_TRACE(line);
    EXPECT_EQ(CommandTailFromCommandLine(line), tail);
  }
}

} // namespace
} // namespace setup
