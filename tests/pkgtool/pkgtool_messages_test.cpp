// pkgtool's messages as packagers give them: sources that change only what they list, the
// loader's own texts that cannot go blank or be cut, languages and their code pages, damaged
// binary messages files, and the warnings for a package built elsewhere. Real processes on real
// files.
#include "builder/messages_writer.h"
#include "languages.h"
#include "message_files.h"
#include "messages_source.h"
#include "package_fixture.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace setup {
namespace {

using test::ToolRun;

// "日", two bytes in code page 932.
const std::string kKanji = "\xE6\x97\xA5";

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += text;
  return out;
}

class PkgtoolMessagesTest : public test::PkgtoolFolderTest {
protected:
  ToolRun Build(const std::vector<std::string>& extra, const std::string& appName = "My App") {
    return Tool(BuildArgs().AppName(appName).With(extra));
  }

  std::filesystem::path Source(const std::string& text) {
    auto path = folder.Path() / "messages.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  nlohmann::json Inspect(const std::string& codePage = "1252") {
    ToolRun run = Tool({"inspect", package.string(), "--json", "--codepage", codePage});
    return nlohmann::json::parse(run.out);
  }
};

TEST_F(PkgtoolMessagesTest, MessagesCompileAndDecompileRoundTrip) {
  auto source = folder.Write("m.txt", {});
  std::ofstream(source) << "# comment\n62=Caption\n113=Line one %1\\nLine two \\\\ \\x7F\n";
  auto binary = folder.Path() / "m.bin";
  auto back = folder.Path() / "back.txt";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  ASSERT_EQ(Tool({"messages", "decompile", binary.string(), "-o", back.string()}).exitCode, 0);
  std::vector<std::string> texts = pkgtool::Overlay(
      std::vector<std::string>(kMessageCount), pkgtool::ParseMessagesSource(test::ReadText(back)));
  EXPECT_EQ(texts[62], "Caption");
  EXPECT_EQ(texts[113], "Line one %1\r\nLine two \\ \x7F");
  EXPECT_EQ(texts[85], DefaultMessageTexts()[85]); // not listed: the default kept
  EXPECT_EQ(texts[0], "");
  ASSERT_EQ(Build({"--messages", binary.string()}).exitCode, 0);
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("message 62: \"Caption\""),
            std::string::npos);
}

TEST_F(PkgtoolMessagesTest, SourcesChangeOnlyWhatTheyList) {
  struct Row {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    std::map<std::string, std::string> expected; // message number: text
  } rows[] = {
      {"only the prompt",
       "113=Install %1 now?\n",
       {},
       {{"62", "Error"}, {"110", DefaultMessageTexts()[110]}, {"113", "Install %1 now?"}}},
      // As Notepad saves UTF-8.
      {"behind a byte order mark",
       "\xEF\xBB\xBF"
       "62=Oops\r\n",
       {},
       {{"62", "Oops"}, {"109", "Setup"}}},
      {"over a language",
       "109=Installationsprogramm\n",
       {"--language", "german"},
       {{"62", "Fehler"}, {"109", "Installationsprogramm"}}},
      {"nothing listed", "# no texts\n", {}, {{"62", "Error"}, {"109", "Setup"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"--messages", Source(row.source).string()});
    ToolRun built = Build(options);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    nlohmann::json inspected = Inspect();
    for (const auto& [number, text] : row.expected)
      EXPECT_EQ(inspected["messages"][number], text) << number;
    EXPECT_EQ(inspected["warnings"].size(), 0u);
  }
}

TEST_F(PkgtoolMessagesTest, LoaderTextsCannotGoBlankOrBeCut) {
  const std::pair<std::string, std::string> rows[] = {
      {"62=", "message 62 (the error box's caption) is empty"},
      {"85=", "message 85 "},
      {"86=", "message 86 "},
      {"109=", "message 109 (the prompt's caption) is empty"},
      {"110=", "message 110 "},
      {"113=", "message 113 (the startup prompt) is empty"},
      {"113=Install it?", "has no %1"},
      // "%%" is a percent sign: no placeholder follows.
      {"113=Install 100%%1?", "has no %1"},
      // An error box shows 255 bytes; one more would be cut.
      {"110=" + std::string(256, 'a'), "is 256 bytes; the loader shows at most 255"},
      {"85=" + Repeat(kKanji, 128), "is 256 bytes"},
  };
  for (const auto& [source, hint] : rows) {
    SCOPED_TRACE(source.substr(0, 20));
    std::filesystem::path path = Source(source + "\n");
    for (const std::vector<std::string>& arguments :
         {BuildArgs().AppName("A").With({"--codepage", "932"}).Messages(path).Arguments(),
          std::vector<std::string>{"messages", "compile", path.string(), "--codepage", "932", "-o",
                                   package.string()}}) {
      ToolRun run = Tool(arguments);
      EXPECT_EQ(run.exitCode, 2) << arguments[0];
      EXPECT_EQ(run.err.find("pkgtool: " + path.string() + ": message "), 0u) << run.err;
      EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_FALSE(std::filesystem::exists(package));
    }
  }
  // 255 bytes fit, and a text the loader does not show may be empty.
  ToolRun built = Build({"--messages", Source("110=" + std::string(255, 'a') + "\n0=\n").string()});
  EXPECT_EQ(built.exitCode, 0) << built.err;
}

TEST_F(PkgtoolMessagesTest, DoubleByteNamesAndPromptsAreRefusedRatherThanCut) {
  // The Japanese prompt "%1 をインストールします。続行しますか？" takes 37 bytes besides the name.
  struct Row {
    int kanji; // the name's characters, two bytes each
    std::vector<std::string> options;
    const char* refusal; // nullptr: built
  } rows[] = {
      {109, {}, nullptr}, // 218 + 37: the prompt's 255 bytes exactly
      {110, {}, "the prompt, message 113 with --app-name, is 257 bytes in code page 932"},
      {110, {"--skip-prompt"}, nullptr}, // no prompt is shown
      {127, {"--skip-prompt"}, nullptr}, // 254 bytes
      {128, {"--skip-prompt"}, "--app-name is 256 bytes in code page 932"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kanji);
    std::vector<std::string> options = {"--language", "japanese"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    ToolRun run = Build(options, Repeat(kKanji, row.kanji));
    if (!row.refusal) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(Inspect("932")["setupHeader"]["strings"][0], Repeat(kKanji, row.kanji));
    } else {
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
    }
    std::filesystem::remove(package);
  }
}

TEST_F(PkgtoolMessagesTest, LanguageChoosesTheTextsAndTheirCodePage) {
  ToolRun listed = Tool({"languages"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.out.find("\njapanese       932  Japanese                ja-JP, ja\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("english       1252  English"), std::string::npos) << listed.out;

  // "日本語", and "セットアップ" as message 109.
  const std::string name = kKanji + "\xE6\x9C\xAC\xE8\xAA\x9E";
  ASSERT_EQ(Build({"--language", "Japanese"}, name).exitCode, 0);
  nlohmann::json japanese = Inspect("932");
  EXPECT_EQ(japanese["setupHeader"]["strings"][0], name);
  EXPECT_EQ(japanese["messages"]["109"],
            "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97");
  std::filesystem::remove(package);

  // --codepage overrides the language's: German is written in 1250 as well.
  ASSERT_EQ(Build({"--language", "german", "--codepage", "1250"}).exitCode, 0);
  EXPECT_NE(Inspect("1250")["messages"]["85"].get<std::string>().find("tempor\xC3\xA4re"),
            std::string::npos);
  std::filesystem::remove(package);

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--language", "japanese", "--codepage", "1252"},
       "--language japanese: line 3, column 4: the character"},
      {{"--language", "klingon"}, "--language 'klingon' is not a language pkgtool has"},
  };
  for (const auto& [options, hint] : refused) {
    SCOPED_TRACE(hint);
    ToolRun run = Build(options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

TEST_F(PkgtoolMessagesTest, DoubleByteSourcesRoundTrip) {
  // "表示 %1": the trail byte of "表" (0x95 0x5C) is a backslash's byte.
  const std::string prompt = "\xE8\xA1\xA8\xE7\xA4\xBA %1";
  auto binary = folder.Path() / "m.bin";
  auto back = folder.Path() / "back.txt";
  ASSERT_EQ(Tool({"messages", "compile", Source("113=" + prompt + "\n").string(), "--language",
                  "japanese", "-o", binary.string()})
                .exitCode,
            0);
  ASSERT_EQ(
      Tool({"messages", "decompile", binary.string(), "--codepage", "932", "-o", back.string()})
          .exitCode,
      0);
  EXPECT_NE(test::ReadText(back).find("\n113=" + prompt + "\n"), std::string::npos);
}

TEST_F(PkgtoolMessagesTest, BinaryMessagesCutShortSaySo) {
  auto binary = folder.Path() / "m.bin";
  ASSERT_EQ(Tool({"messages", "compile", Source("").string(), "-o", binary.string()}).exitCode, 0);
  std::string whole = test::ReadText(binary);
  for (std::size_t size : {std::size_t{5}, std::size_t{100}, whole.size() - 1}) {
    SCOPED_TRACE(size);
    auto cut = folder.Path() / "cut.bin";
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
    ToolRun decompiled =
        Tool({"messages", "decompile", cut.string(), "-o", (folder.Path() / "x.txt").string()});
    EXPECT_EQ(decompiled.exitCode, 4);
    EXPECT_NE(decompiled.err.find("cut short"), std::string::npos) << decompiled.err;
    ToolRun built = Build({"--messages", cut.string()});
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_NE(built.err.find("cut short"), std::string::npos) << built.err;
  }
}

TEST_F(PkgtoolMessagesTest, MessagesSourcesAreUtf8AndEscapesStayBytes) {
  auto source = folder.Write("m.txt", {});
  std::ofstream(source, std::ios::binary) << "# UTF-8\n62=Gr\xC3\xBC\xC3\x9F"
                                             "e \\xFF\n";
  ASSERT_EQ(Build({"--messages", source.string()}).exitCode, 0);
  // 0xFF written by its escape is 1252's y with diaeresis.
  EXPECT_EQ(InspectJson()["messages"]["62"], "Gr\xC3\xBC\xC3\x9F"
                                             "e \xC3\xBF");

  auto binary = folder.Path() / "m.bin";
  auto back = folder.Path() / "back.txt";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  ASSERT_EQ(Tool({"messages", "decompile", binary.string(), "-o", back.string()}).exitCode, 0);
  EXPECT_NE(test::ReadText(back).find("62=Gr\xC3\xBC\xC3\x9F"
                                      "e \xC3\xBF\n"),
            std::string::npos);

  const std::pair<const char*, const char*> rows[] = {
      // Columns count characters from the start of the line.
      {"# ok\n62=\xFF\n", "line 2, column 4: not UTF-8 (byte 0xFF); save the file as UTF-8"},
      {"62=\xC3\xA9"
       "b\xD0\x96\n",
       "line 1, column 6: the character '\xD0\x96' (U+0416) cannot be written in code page 1252"},
  };
  for (const auto& [text, hint] : rows) {
    SCOPED_TRACE(hint);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
    ToolRun run = Tool({"messages", "compile", source.string(), "-o", binary.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
  }
}

// Exit codes follow the cause: a damaged input is 4, one that cannot be read 3.
TEST_F(PkgtoolMessagesTest, DecompilingADamagedMessagesFileExitsFour) {
  auto source = folder.Write("m.txt", {'6', '2', '=', 'E', 'r', 'r', '\n'});
  auto binary = folder.Path() / "m.bin";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  pe::Bytes good = ReadBytes(binary);
  pe::Bytes count = good;
  pe::Put32(count, 12, 144); // MessageCount
  pe::Bytes textPastTheEnd = good;
  pe::Put16(textPastTheEnd, 36 + 2 * 144, 0x7FFF); // the last text's length
  const std::pair<const char*, pe::Bytes> rows[] = {
      {"cut inside the identifier", pe::Bytes(good.begin(), good.begin() + 8)},
      {"cut inside the length table", pe::Bytes(good.begin(), good.begin() + 100)},
      {"cut inside the texts", pe::Bytes(good.begin(), good.end() - 1)},
      {"144 messages", count},
      {"a text past the end", textPastTheEnd},
      {"a package", ReadBytes(stub)},
  };
  auto output = folder.Path() / "back.txt";
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    auto damaged = folder.Write("damaged.bin", bytes);
    ToolRun run = Tool({"messages", "decompile", damaged.string(), "-o", output.string()});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  for (const std::filesystem::path& unreadable : {folder.Path() / "missing.bin", folder.Path()}) {
    SCOPED_TRACE(unreadable);
    ToolRun run = Tool({"messages", "decompile", unreadable.string(), "-o", output.string()});
    EXPECT_EQ(run.exitCode, 3) << run.err;
  }
}

// A package whose loader texts were left empty by another tool: the loader accepts it, and
// verify and inspect say what the user would see.
TEST_F(PkgtoolMessagesTest, VerifyAndInspectWarnAboutBlankLoaderTexts) {
  test::FixtureOptions options;
  options.messages = DefaultMessageTexts();
  options.messages[kMsgErrorCaption] = "";
  options.messages[kMsgStartupPrompt] = "Install?";
  BuiltPackage built = BuildPackage(test::SoundParts(options));
  std::ofstream(package, std::ios::binary)
      .write(reinterpret_cast<const char*>(built.bytes.data()),
             static_cast<std::streamsize>(built.bytes.size()));

  ToolRun verified = Tool({"verify", package.string()});
  EXPECT_EQ(verified.exitCode, 0);
  EXPECT_EQ(verified.err,
            "pkgtool: warning: " + package.string() +
                ": message 62 (the error box's caption) is empty, and the loader shows it\n"
                "pkgtool: warning: " +
                package.string() +
                ": message 113 (the startup prompt) has no %1, where the loader puts the "
                "application's name\n");
  nlohmann::json inspected = Inspect();
  EXPECT_EQ(inspected["accepted"], true);
  EXPECT_EQ(inspected["warnings"].size(), 2u);
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("warning: message 62"), std::string::npos);
}

// Every language file: all six of the loader's texts and no other, each written in the language's
// code page, the prompt with %1; and every file of the messages folder is a language.
TEST(LanguagesTest, EveryLanguageHasTheLoadersTextsInItsCodePage) {
  const std::set<int> loaderTexts = {kMsgErrorCaption,  kMsgTempFileFailed, kMsgEngineStartFailed,
                                     kMsgPromptCaption, kMsgSetupCorrupt,   kMsgStartupPrompt};
  std::set<std::string> named;
  for (const pkgtool::Language& language : pkgtool::Languages()) {
    SCOPED_TRACE(std::string(language.name));
    named.insert(language.name == "english" ? "default" : std::string(language.name));
    ASSERT_TRUE(IsSupportedCodePage(language.codePage));
    std::string source(pkgtool::LanguageSource(language));
    ASSERT_FALSE(source.empty()) << "no file";
    std::vector<std::optional<std::string>> listed =
        pkgtool::ParseMessagesSource(source, language.codePage);
    std::set<int> numbers;
    for (int i = 0; i < kMessageCount; ++i)
      if (listed[static_cast<std::size_t>(i)])
        numbers.insert(i);
    EXPECT_EQ(numbers, loaderTexts);
    std::vector<std::string> texts = pkgtool::LanguageTexts(language, language.codePage);
    EXPECT_EQ(pkgtool::LoaderTextProblems(
                  [&](int number) { return texts[static_cast<std::size_t>(number)]; }),
              std::vector<std::string>{});
    // Room in the prompt for a name of 100 bytes.
    EXPECT_LE(pkgtool::ExpandedPrompt(texts[kMsgStartupPrompt], std::string(100, 'a')).size(),
              kMaxTextLength);
  }
  EXPECT_GE(named.size(), 21u); // English and at least 20 translations
  std::set<std::string> files;
  for (const pkgtool::MessageFile& file : pkgtool::MessageFiles())
    files.insert(std::string(file.name));
  EXPECT_EQ(files, named);
}

} // namespace
} // namespace setup
