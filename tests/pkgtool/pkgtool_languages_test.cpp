// Languages by the names packagers type (pkgtool's own, BCP 47 tags, Windows' culture names),
// the suggestion for one pkgtool does not know, the language's default FileDescription, and the
// language and code page every package records and inspect, verify and messages decompile read
// back. Real processes on real files.
#include "languages.h"
#include "message_files.h"
#include "messages_source.h"
#include "package_fixture.h"
#include "pe/pe_image.h"
#include "pe/version_info.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace setup {
namespace {

using test::ToolRun;

std::string NameOf(const pkgtool::Language* language) {
  return language ? std::string(language->name) : "(none)";
}

TEST(LanguageNamesTest, TagsAndCultureNamesNameTheirLanguage) {
  const std::pair<const char*, const char*> rows[] = {
      {"japanese", "japanese"},
      {"JAPANESE", "japanese"},
      {"ja", "japanese"},
      {"ja-JP", "japanese"},
      {"JA-jp", "japanese"},
      {"ja_JP", "japanese"}, // as a Unix locale names it
      {"ru", "russian"},
      {"el", "greek"},
      {"ar", "arabic"},
      {"he", "hebrew"},
      {"zh-Hans", "simpchinese"},
      {"zh-CN", "simpchinese"},
      {"zh-SG", "simpchinese"},
      {"zh-CHS", "simpchinese"}, // Windows' older culture name
      {"zh-Hant", "tradchinese"},
      {"zh-TW", "tradchinese"},
      {"zh-HK", "tradchinese"},
      {"zh-CHT", "tradchinese"},
      // More subtags than a known tag: the lookup drops them from the end.
      {"zh-Hans-HK", "simpchinese"},
      {"zh-Hant-CN", "tradchinese"},
      {"de-AT", "german"},
      {"fr-CA", "french"},
      {"en-GB", "english"},
      {"pt-BR", "brazilian"},
      {"pt-PT", "portuguese"},
      {"nb", "norwegian"},
      {"nb-NO", "norwegian"},
      {"no", "norwegian"},
      {"es", "spanish"},
      {"ko-KR", "korean"},
      // Names of more than one language, or of none pkgtool has texts in.
      {"zh", "(none)"},
      {"pt", "(none)"},
      {"pt-AO", "(none)"},
      {"nn", "(none)"},
      {"chinese", "(none)"},
      {"", "(none)"},
      {"j", "(none)"},
  };
  for (const auto& [name, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NameOf(pkgtool::FindLanguage(name)), expected);
  }
  // Each language by its own name and every one of its tags; no tag names two languages; the
  // identifier leads back to the language.
  std::set<std::string> tags;
  for (const pkgtool::Language& language : pkgtool::Languages()) {
    SCOPED_TRACE(std::string(language.name));
    EXPECT_EQ(pkgtool::FindLanguage(language.name), &language);
    EXPECT_EQ(pkgtool::LanguageOfId(language.id), &language);
    for (std::string_view tag : language.tags) {
      EXPECT_EQ(pkgtool::FindLanguage(tag), &language) << tag;
      EXPECT_TRUE(tags.insert(std::string(tag)).second) << tag;
    }
  }
}

TEST(LanguageNamesTest, AnUnknownNameSuggestsTheClosest) {
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"chinese", {"simpchinese", "tradchinese"}}, // a word of both descriptions
      {"Chinese", {"simpchinese", "tradchinese"}},
      {"zh", {"simpchinese", "tradchinese"}}, // the primary tag of both
      {"zh-XX", {"simpchinese", "tradchinese"}},
      {"pt", {"brazilian", "portuguese"}},
      {"japanse", {"japanese"}},     // a letter left out
      {"japnaese", {"japanese"}},    // two swapped
      {"portugese", {"portuguese"}}, // one left out
      {"japan", {"japanese"}},       // the start of a name
      {"klingon", {}},
      {"x", {}},
  };
  for (const auto& [name, expected] : rows) {
    SCOPED_TRACE(name);
    std::vector<std::string> names;
    for (const pkgtool::Language* language : pkgtool::SuggestLanguages(name))
      names.push_back(std::string(language->name));
    EXPECT_EQ(names, expected);
  }
}

// Every language's file gives its own FileDescription, with the name in it.
TEST(LanguageNamesTest, EveryLanguageHasAFileDescriptionWithTheName) {
  std::set<std::string> descriptions;
  for (const pkgtool::Language& language : pkgtool::Languages()) {
    SCOPED_TRACE(std::string(language.name));
    std::optional<std::string> own =
        pkgtool::SourceFileDescription(std::string(pkgtool::LanguageSource(language)));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(pkgtool::LanguageFileDescription(language), *own);
    EXPECT_NE(own->find("%1"), std::string::npos);
    descriptions.insert(*own);
  }
  EXPECT_GE(descriptions.size(), 25u); // translated, not English copied
}

class PkgtoolLanguagesTest : public test::PkgtoolFolderTest {
protected:
  ToolRun Build(const std::vector<std::string>& extra, const std::string& appName = "My App",
                const std::filesystem::path& from = {}) {
    return Tool(BuildArgs().Stub(from.empty() ? stub : from).AppName(appName).With(extra));
  }

  nlohmann::json Inspect(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"inspect", package.string(), "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  pe::VersionInfo VersionOfPackage() {
    std::string text = test::ReadText(package);
    pe::Bytes file(text.begin(), text.end());
    pe::ResourceTree tree = *pe::PeImage(file).Resources();
    auto versions = tree.OfType(pe::kTypeVersion);
    EXPECT_EQ(versions.size(), 1u);
    language = versions.at(0).first.language;
    return pe::DecodeVersionInfo(versions.at(0).second->bytes);
  }

  // Message 109 as the language's file gives it, in UTF-8.
  static std::string PromptCaption(const std::string& name) {
    std::string source(pkgtool::LanguageSource(*pkgtool::FindLanguage(name)));
    std::size_t at = source.find("\n109=") + 5;
    return source.substr(at, source.find('\n', at) - at);
  }

  std::uint16_t language = 0; // the version resource's language entry, set by VersionOfPackage
};

TEST_F(PkgtoolLanguagesTest, LanguagesListsTheTagsAsTextAndJson) {
  ToolRun text = Tool({"languages"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("\nsimpchinese    936  Chinese (Simplified)    zh-CN, zh-Hans, zh-SG, "
                          "zh-CHS\n"),
            std::string::npos)
      << text.out;

  ToolRun json = Tool({"languages", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  nlohmann::json listed = nlohmann::json::parse(json.out);
  EXPECT_EQ(listed["default"], "english");
  ASSERT_EQ(listed["languages"].size(), pkgtool::Languages().size());
  std::map<std::string, nlohmann::json> byName;
  for (const nlohmann::json& entry : listed["languages"])
    byName[entry["name"]] = entry;
  EXPECT_EQ(byName["japanese"]["tag"], "ja-JP");
  EXPECT_EQ(byName["japanese"]["tags"], nlohmann::json({"ja-JP", "ja"}));
  EXPECT_EQ(byName["japanese"]["codePage"], 932);
  EXPECT_EQ(byName["japanese"]["languageId"], 0x0411);
  EXPECT_EQ(byName["tradchinese"]["codePage"], 950);
  EXPECT_EQ(byName["english"]["languageId"], 0x0409);
}

TEST_F(PkgtoolLanguagesTest, BuildTakesTagsAndSuggestsForAnUnknownName) {
  ToolRun built = Build({"--language", "JA-jp"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Inspect()["messages"]["109"], PromptCaption("japanese"));
  std::filesystem::remove(package);

  const std::pair<const char*, const char*> refused[] = {
      {"chinese", "--language 'chinese' is not a language pkgtool has; did you mean simpchinese "
                  "(zh-CN) or tradchinese (zh-TW)? pkgtool languages lists them\n"},
      {"japanse", "--language 'japanse' is not a language pkgtool has; did you mean japanese "
                  "(ja-JP)? pkgtool languages lists them\n"},
      {"klingon", "--language 'klingon' is not a language pkgtool has; pkgtool languages lists "
                  "them\n"},
      // Country codes and three-letter codes, often written for a tag, are suggested, not taken.
      {"jp", "--language 'jp' is not a language pkgtool has; did you mean japanese (ja-JP)? "
             "pkgtool languages lists them\n"},
      {"jpn", "--language 'jpn' is not a language pkgtool has; did you mean japanese (ja-JP)? "
              "pkgtool languages lists them\n"},
      {"ger", "--language 'ger' is not a language pkgtool has; did you mean german (de-DE)? "
              "pkgtool languages lists them\n"},
      {"kr", "--language 'kr' is not a language pkgtool has; did you mean korean (ko-KR)? "
             "pkgtool languages lists them\n"},
      {"gr", "--language 'gr' is not a language pkgtool has; did you mean greek (el-GR)? "
             "pkgtool languages lists them\n"},
      {"cn", "--language 'cn' is not a language pkgtool has; did you mean simpchinese (zh-CN) or "
             "tradchinese (zh-TW)? pkgtool languages lists them\n"},
      // No name at all: quoted, and said as such.
      {"", "--language '' names no language; give a name or a tag (german, de, ja-JP, ...): "
           "pkgtool languages lists them, and without --language the texts are English\n"},
      {" ", "--language ' ' names no language; give a name or a tag (german, de, ja-JP, ...): "
            "pkgtool languages lists them, and without --language the texts are English\n"},
  };
  for (const auto& [name, message] : refused) {
    SCOPED_TRACE(name);
    ToolRun run = Build({"--language", name});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, std::string("pkgtool: ") + message);
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

TEST_F(PkgtoolLanguagesTest, TheDefaultFileDescriptionIsTheLanguages) {
  // "日本語", and "セットアップ".
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  const std::string setup = "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83"
                            "\x97";
  auto source = folder.Path() / "messages.txt";
  std::ofstream(source, std::ios::binary) << "FileDescription=Install %1 now\n";
  struct Row {
    std::vector<std::string> options;
    std::string appName, expected;
  } rows[] = {
      {{}, "My App", "My App Setup"},
      {{"--language", "ja"}, name, name + " " + setup},
      {{"--language", "ru"},
       "X",
       "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA"
       "\xD0\xB0 X"}, // "Установка X"
      {{"--language", "ja", "--description", "Given"}, "X", "Given"},
      {{"--language", "ja", "--messages", source.string()}, "X", "Install X now"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    ToolRun built = Build(row.options, row.appName);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    pe::VersionInfo info = VersionOfPackage();
    ASSERT_NE(info.Find("FileDescription"), nullptr);
    EXPECT_EQ(*info.Find("FileDescription"), row.expected);
    std::filesystem::remove(package);
  }
}

// The record, read back: from the resource as Windows' version API reads it, by inspect and
// verify without --codepage, and by messages decompile from the package itself.
TEST_F(PkgtoolLanguagesTest, PackagesRecordTheirCodePageAndLanguage) {
  struct Row {
    std::vector<std::string> options;
    unsigned codePage;
    std::uint16_t languageId;
    const char* tag;
    const char* captionOf; // the language whose message 109 the package shows
  } rows[] = {
      {{"--language", "japanese"}, 932, 0x0411, "ja-JP", "japanese"},
      {{"--language", "ru"}, 1251, 0x0419, "ru-RU", "russian"},
      {{"--language", "el"}, 1253, 0x0408, "el-GR", "greek"},
      {{"--language", "ar"}, 1256, 0x0401, "ar-SA", "arabic"},
      {{"--language", "zh-Hans"}, 936, 0x0804, "zh-CN", "simpchinese"},
      {{"--language", "zh-TW"}, 950, 0x0404, "zh-TW", "tradchinese"},
      {{}, 1252, 0x0409, "en-US", "english"},
      // --codepage over the language's: the record is what the texts are written in.
      {{"--language", "german", "--codepage", "1250"}, 1250, 0x0407, "de-DE", "german"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    ToolRun built = Build(row.options);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    pe::VersionInfo info = VersionOfPackage();
    using Translation = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(info.translations, std::vector<Translation>({{row.languageId, row.codePage}}));
    EXPECT_EQ(info.language, row.languageId); // the string table's key agrees
    EXPECT_EQ(info.codePage, row.codePage);
    EXPECT_EQ(language, row.languageId); // and so does the resource's language

    std::string caption =
        std::string(row.captionOf) == "english" ? "Setup" : PromptCaption(row.captionOf);
    nlohmann::json inspected = Inspect();
    EXPECT_EQ(inspected["codePage"], row.codePage);
    EXPECT_EQ(inspected["codePageFrom"], "package");
    EXPECT_EQ(inspected["recorded"]["languageId"], row.languageId);
    EXPECT_EQ(inspected["recorded"]["tag"], row.tag);
    EXPECT_EQ(inspected["messages"]["109"], caption);
    ToolRun text = Tool({"inspect", package.string()});
    EXPECT_NE(text.out.find("texts decoded as code page " + std::to_string(row.codePage) +
                            " (recorded in the package: "),
              std::string::npos)
        << text.out;

    // --codepage still decides.
    nlohmann::json overridden = Inspect({"--codepage", "1252"});
    EXPECT_EQ(overridden["codePage"], 1252);
    EXPECT_EQ(overridden["codePageFrom"], "--codepage");
    EXPECT_EQ(overridden["recorded"]["codePage"], row.codePage);

    auto source = folder.Path() / "back.txt";
    ToolRun decompiled = Tool({"messages", "decompile", package.string(), "-o", source.string()});
    ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
    EXPECT_NE(test::ReadText(source).find("\n109=" + caption + "\n"), std::string::npos);
    std::filesystem::remove(package);
  }
}

// A package that records nothing: built before the record (its version information names
// UTF-16, as every package did), or from a stub without PE headers. Its texts are read in 1252,
// as they always were.
TEST_F(PkgtoolLanguagesTest, PackagesWithoutTheRecordKeepTheDefault) {
  test::FixtureOptions options;
  options.stub = test::MakePeImage(test::SampleStubLayout());
  options.messages = DefaultMessageTexts();
  options.messages[kMsgPromptCaption] = "\xC4"; // 1251's Д, 1252's Ä
  BuiltPackage older = BuildPackage(test::SoundParts(options));
  std::ofstream(package, std::ios::binary)
      .write(reinterpret_cast<const char*>(older.bytes.data()),
             static_cast<std::streamsize>(older.bytes.size()));
  EXPECT_TRUE(VersionOfPackage().translations ==
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x0409, 1200}}));
  nlohmann::json inspected = Inspect();
  EXPECT_EQ(inspected["codePage"], 1252);
  EXPECT_EQ(inspected["codePageFrom"], "default");
  EXPECT_FALSE(inspected.contains("recorded"));
  EXPECT_EQ(inspected["messages"]["109"], "\xC3\x84");
  EXPECT_EQ(Inspect({"--codepage", "1251"})["messages"]["109"], "\xD0\x94");
  ToolRun text = Tool({"inspect", package.string()});
  EXPECT_NE(text.out.find("texts decoded as code page 1252 (the default: the package records "
                          "none)"),
            std::string::npos)
      << text.out;

  // Every stub build takes is a loader, so every package it builds now records its code page.
  std::filesystem::remove(package);
  auto fake = folder.Write("fake.exe", test::FakeStub());
  ToolRun built = Build({"--language", "ru", "--json"}, "A", fake);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(nlohmann::json::parse(built.out)["codePageRecorded"], true);
  EXPECT_EQ(Inspect()["codePageFrom"], "package");
}

} // namespace
} // namespace setup
