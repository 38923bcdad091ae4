// The host's conversions against Windows' own: the code page probe, built for Windows, writes
// under Wine how it reads and writes every byte and every lead and trail byte pair of each code
// page pkgtool takes (the same conversions pkgtool.exe uses), and the host's table must be the
// same, line for line, so that the host pkgtool and pkgtool.exe accept, refuse and write alike.
#include "code_page_table.h"
#include "wine_session.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace setup {
namespace {

using test::WineSession;

constexpr unsigned kCodePages[] = {874,  1250, 1251, 1252, 1253, 1254, 1255,
                                   1256, 1257, 1258, 932,  936,  949,  950};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The lines of `a` that `b` lacks, at most `limit` of them.
std::string Missing(const std::vector<std::string>& a, const std::vector<std::string>& b,
                    std::size_t limit = 20) {
  std::set<std::string> other(b.begin(), b.end());
  std::string out;
  for (const std::string& line : a)
    if (!other.count(line) && limit-- > 0)
      out += "  " + line + "\n";
  return out;
}

TEST(CodePageUnderWineTest, EveryByteAndPairConvertsAsWindowsDoes) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  std::filesystem::path out = WineSession::Get().Scratch() / "code-pages.txt";
  std::vector<std::string> arguments = {test::WindowsPath(out)};
  for (unsigned codePage : kCodePages)
    arguments.push_back(std::to_string(codePage));
  test::WineRun run =
      WineSession::Get().Run(test::WindowsBin() / "code_page_probe.exe", arguments, {},
                             {{"WINEDEBUG", "-all"}}, std::chrono::seconds(300));
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  std::string windows = test::ReadFile(out);
  for (unsigned codePage : kCodePages) {
    SCOPED_TRACE("code page " + std::to_string(codePage));
    ASSERT_TRUE(IsSupportedCodePage(codePage));
    std::string heading = "code page " + std::to_string(codePage) + "\n";
    std::size_t begin = windows.find(heading);
    ASSERT_NE(begin, std::string::npos) << "Windows does not convert it";
    begin += heading.size();
    std::size_t end = windows.find("code page ", begin);
    std::vector<std::string> theirs = Lines(windows.substr(begin, end - begin));
    std::vector<std::string> ours = Lines(test::CodePageTable(codePage));
    EXPECT_TRUE(ours == theirs) << "only on Windows:\n"
                                << Missing(theirs, ours) << "only on the host:\n"
                                << Missing(ours, theirs);
    EXPECT_GT(theirs.size(), 200u); // the whole table was written
  }
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
