// The packager's mistakes that would otherwise pass: a loader given as the engine, a package
// given as the stub, a message text that begins or ends with a blank; where the stub comes from
// without --stub in a build tree; build --json and inspect --json under the same names; the setup
// data's two parts in inspect and verify.
#include "package_fixture.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace setup {
namespace {

using test::ToolRun;

class PkgtoolMistakesTest : public test::PkgtoolFolderTest {
protected:
  ToolRun Build(const std::vector<std::string>& extra, const std::filesystem::path& from = {},
                const std::filesystem::path& engineFile = {}) {
    return Tool(BuildArgs()
                    .Stub(from.empty() ? stub : from)
                    .Engine(engineFile.empty() ? engine : engineFile)
                    .With(extra));
  }
  nlohmann::json InspectJson() {
    ToolRun run = Tool({"inspect", package.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  void SetUp() override {
    PkgtoolFolderTest::SetUp();
    package = folder.Path() / "my-setup.exe";
  }
};

// --engine and --stub swapped: the loader as the engine is refused before anything is written,
// as is a whole package, naming the swap.
TEST_F(PkgtoolMistakesTest, LoaderAsEngineIsRefusedNamingTheSwap) {
  ASSERT_EQ(Build({}).exitCode, 0);
  auto built = folder.Path() / "built.exe";
  std::filesystem::rename(package, built);
  const std::pair<std::filesystem::path, std::string> rows[] = {
      {stub, "a loader stub of this project"},
      {built, "a package built by pkgtool (a loader stub with its package)"},
  };
  for (const auto& [given, what] : rows) {
    SCOPED_TRACE(what);
    ToolRun run = Build({}, engine, given);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pkgtool: --engine '" + given.string() + "' is " + what +
                           ", not a setup engine: were --engine and --stub swapped? Give your "
                           "setup engine as --engine and the loader as --stub\n");
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

// A package as --stub is cut back to its loader, and the warning says what was cut off and
// what stays; build --json lists it too.
TEST_F(PkgtoolMistakesTest, PackageAsStubIsWarnedAboutWithWhatIsCutOff) {
  auto payload = folder.Write("payload.bin", pe::Bytes(3000, 0x5A));
  ASSERT_EQ(Build({"--payload", payload.string()}).exitCode, 0);
  auto old = folder.Path() / "old-setup.exe";
  std::filesystem::rename(package, old);
  nlohmann::json before = nlohmann::json::parse(Tool({"inspect", old.string(), "--json"}).out);
  const std::int64_t payloadAt = before["offsetTable"]["offsetPayload"];
  const std::int64_t cut = static_cast<std::int64_t>(std::filesystem::file_size(old)) - payloadAt;
  const std::string warning =
      "--stub '" + old.string() + "': this is a package of \"My App\": its package (" +
      std::to_string(cut) + " bytes from offset " + std::to_string(payloadAt) + ": an engine of " +
      std::to_string(before["offsetTable"]["uncompressedSizeEngine"].get<int>()) +
      " bytes, the messages, the setup data and 3000 bytes of payload) is cut off and only the "
      "loader in front of it is used, with the icon that package carries (give --icon for "
      "another); give the bare loader.exe to start afresh";

  ToolRun text = Build({}, old);
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.err, "pkgtool: warning: " + warning + "\n");
  ToolRun json = Build({"--json"}, old);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["warnings"], nlohmann::json::array({warning}));
  // The bare loader is taken without a word.
  ToolRun bare = Build({});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_EQ(bare.err, "");
}

// A blank at either end of a text is shown as part of it: "113= text" is the lenient reading of
// "113 = text" that the source format refuses; it is built, and warned about with its place.
TEST_F(PkgtoolMistakesTest, MessageTextWithBlanksAtItsEndsIsWarnedAbout) {
  const std::string fix = ", which the user sees as part of it; remove it, or write \\x20 where a "
                          "blank is meant";
  const std::pair<std::string, std::vector<std::string>> rows[] = {
      {"113= Install %1?\n", {"line 1, column 5: the text of message 113 begins with a blank"}},
      {"# c\n109=Setup \r\n", {"line 2, column 10: the text of message 109 ends with a blank"}},
      {"113=\tInstall %1?  \n",
       {"line 1, column 5: the text of message 113 begins with a blank",
        "line 1, column 17: the text of message 113 ends with a blank"}},
      {"20= \n", {"line 1, column 4: the text of message 20 begins with a blank"}},
      // Meant blanks are written as escapes; blanks inside a text are its own.
      {"113=\\x20Install %1?\\x20\n109=My  Setup\n20=\n", {}},
  };
  for (const auto& [source, warnings] : rows) {
    SCOPED_TRACE(source);
    auto messages = folder.Write("messages.txt", pe::Bytes(source.begin(), source.end()));
    std::string expected;
    nlohmann::json listed = nlohmann::json::array();
    for (const std::string& warning : warnings) {
      expected += "pkgtool: warning: " + messages.string() + ": " + warning + fix + "\n";
      listed.push_back(messages.string() + ": " + warning + fix);
    }
    ToolRun built = Build({"--messages", messages.string(), "--json"});
    EXPECT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(built.err, expected);
    EXPECT_EQ(nlohmann::json::parse(built.out)["warnings"], listed);
    ToolRun compiled = Tool({"messages", "compile", messages.string(), "-o",
                             (folder.Path() / "messages.bin").string()});
    EXPECT_EQ(compiled.exitCode, 0);
    EXPECT_EQ(compiled.err, expected);
  }
}

// Every member of `built` is in `read` with the same value; objects member by member, so that a
// name build uses and inspect does not (or the other way round for a member build writes) fails
// with its path.
void ExpectSameNames(const nlohmann::json& built, const nlohmann::json& read,
                     const std::string& path) {
  if (!built.is_object()) {
    EXPECT_EQ(built, read) << path;
    return;
  }
  ASSERT_TRUE(read.is_object()) << path << " is no object in inspect --json: " << read;
  for (const auto& [key, value] : built.items()) {
    if (!read.contains(key)) {
      ADD_FAILURE() << path + "/" + key << " is in build --json, not in inspect --json";
      continue;
    }
    ExpectSameNames(value, read[key], path + "/" + key);
  }
}

// build --json says what it wrote under inspect --json's names, field by field, on one package
// (the language recorded, the setup data's parts, the payload, the regions, the warnings, ...);
// only what build alone knows is its own.
TEST_F(PkgtoolMistakesTest, BuildJsonAndInspectJsonUseTheSameNames) {
  auto setupData = folder.Write("engine-data.bin", pe::Bytes(5000, 0x42));
  ToolRun built = Build({"--json", "--language", "el", "--setup-data", setupData.string()});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  nlohmann::json wrote = nlohmann::json::parse(built.out);
  nlohmann::json read = InspectJson();
  // What build alone knows: whether the code page could be recorded, the engine's manifest.
  for (const char* own : {"codePageRecorded", "engineRequiresAdministrator"}) {
    EXPECT_TRUE(wrote.contains(own)) << own;
    wrote.erase(own);
  }
  ExpectSameNames(wrote, read, "");
  EXPECT_EQ(
      wrote["recorded"],
      nlohmann::json(
          {{"codePage", 1253}, {"languageId", 0x0408}, {"language", "greek"}, {"tag", "el-GR"}}));
  EXPECT_EQ(wrote["warnings"], nlohmann::json::array());
  EXPECT_EQ(wrote["setupData"]["engineDataSize"], 5000);
  EXPECT_EQ(wrote["payload"]["state"], "as recorded");
  EXPECT_EQ(wrote["payload"], read["payload"]);
}

// The setup data's two parts: inspect and verify say where the engine's own bytes begin and
// how long they are, and those are the bytes --setup-data gave, whatever their size.
TEST_F(PkgtoolMistakesTest, InspectAndVerifyShowWhereTheEnginesSetupDataBegins) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    pe::Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
    auto given = folder.Write("engine-data.bin", data);
    ASSERT_EQ(Build({"--setup-data", given.string()}).exitCode, 0);
    nlohmann::json parts = InspectJson()["setupData"];
    const std::int64_t at = parts["engineDataOffset"];
    EXPECT_EQ(parts["engineDataSize"], size);
    EXPECT_EQ(parts["offset"].get<std::int64_t>() + parts["setupHeaderSize"].get<std::int64_t>(),
              at);
    EXPECT_EQ(parts["size"].get<std::int64_t>(),
              parts["setupHeaderSize"].get<std::int64_t>() + static_cast<std::int64_t>(size));
    std::string bytes = test::ReadText(package);
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(at), size),
              std::string(data.begin(), data.end()));

    ToolRun text = Tool({"inspect", package.string()});
    EXPECT_NE(text.out.find("the engine's own data (--setup-data) at " + std::to_string(at) + ", " +
                            std::to_string(size) + " bytes\n"),
              std::string::npos)
        << text.out;
    ToolRun verified = Tool({"verify", package.string()});
    EXPECT_EQ(verified.exitCode, 0);
    EXPECT_EQ(verified.out, package.string() + ": ok\n  the engine's own setup data " +
                                "(--setup-data): " + std::to_string(size) + " bytes at offset " +
                                std::to_string(at) + "\n");
    std::filesystem::remove(package);
  }
}

// pkgtool run from a build tree takes, without --stub, the stub the tree's Windows build made;
// without it, it names the command that builds it; a --stub that is no loader is told to leave
// --stub out only where that would work.
TEST_F(PkgtoolMistakesTest, BuildTreeStubIsTakenWithoutStub) {
  auto tree = folder.Path() / "build";
  auto tool = tree / "host" / "tools" / "pkgtool";
  std::filesystem::create_directories(tool.parent_path());
  std::filesystem::copy_file(PKGTOOL_PATH, tool);
  std::ofstream(tree / "host" / "CMakeCache.txt") << "# a build folder\n";
  auto loader = tree / "windows-x86" / "bin" / "loader.exe";
  auto other = folder.Write("other.exe", test::SampleEngineImage(1000));
  auto run = [&](const std::vector<std::string>& stubOption) {
    std::vector<std::string> arguments =
        BuildArgs().Without("--stub").AppName("A").With(stubOption);
    return test::RunTool(folder.Path(), arguments, tool.string());
  };

  ToolRun none = run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err, "pkgtool: no loader stub for --arch x86: this build tree has no '" +
                          loader.string() +
                          "'; build it with cmake --preset windows-x86 && cmake --build --preset "
                          "windows-x86 --target loader, or give --stub\n");
  const std::string refused = "pkgtool: --stub '" + other.string() +
                              "' is not a loader stub: it is a Windows program for x64, without "
                              "the loader's mark; give a loader.exe of this project";
  EXPECT_EQ(run({"--stub", other.string()}).err, refused + "\n");

  std::filesystem::create_directories(loader.parent_path());
  std::filesystem::copy_file(stub, loader);
  ToolRun built = run({});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(test::ReadText(package).substr(0, 0x30),
            test::ReadText(loader).substr(0, 0x30)); // the tree's stub, in front of the package
  EXPECT_EQ(run({"--stub", other.string()}).err,
            refused + " (or leave --stub out to take '" + loader.string() + "')\n");

  // Not a build tree (no cache beside it): the installed stub is named.
  std::filesystem::remove(tree / "host" / "CMakeCache.txt");
  EXPECT_NE(run({}).err.find("is not installed; install it or give --stub"), std::string::npos);
}

} // namespace
} // namespace setup
