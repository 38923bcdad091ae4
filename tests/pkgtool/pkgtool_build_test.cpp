// pkgtool build: the options it takes and the inputs it refuses, each with a hint (engines that
// are no program, names and texts its code page cannot write, hostile icons); every run a real
// process on real files.
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

using test::ToolRun;

class PkgtoolBuildTest : public test::PkgtoolFolderTest {
protected:
  ToolRun BuildNamed(const std::string& name, const std::vector<std::string>& extra = {}) {
    return Tool(BuildArgs().AppName(name).With(extra));
  }
};

TEST_F(PkgtoolBuildTest, RefusesOptionsThatDoNotFitWithAHint) {
  Bytes used = test::FakeStub();
  used[0x31] = 7; // something of the stub's own in the marker area
  auto usedStub = folder.Write("used.exe", used);
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* hint;
  } rows[] = {
      {"marker area in use", BuildArgs().Stub(usedStub).AppName("A"), "0x30 to 0x3B"},
      {"output is an input", BuildArgs().AppName("A").Output(engine),
       "is the same file as --engine"},
      {"app name too long", BuildArgs().AppName(std::string(256, 'a')), "--app-name"},
      {"header string out of range", BuildArgs().AppName("A").With({"--header-string", "1=x"}),
       "N from 2 to 7"},
      {"fixed part of the wrong size", BuildArgs().AppName("A").With({"--header-fixed", "00ff"}),
       "106 hex digits"},
      {"missing option", test::BuildCommand().Stub(stub), "--engine is required"},
      {"unknown option", BuildArgs().AppName("A").With({"--frobnicate"}), "--frobnicate"},
      {"unknown command", {"frobnicate"}, "unknown command"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun run = Tool(row.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(row.hint), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_EQ(Tool(BuildArgs().Stub(folder.Path() / "none").AppName("A")).exitCode, 3);
}

// The header's fixed bytes are hex digits, two a byte, in either case; nothing a number parser
// would skip or take (blanks, signs, "0x") is a digit.
TEST_F(PkgtoolBuildTest, HeaderFixedTakesHexDigitsOnly) {
  std::string skip = std::string(100, '0') + "01" + "aB" + "Cd"; // byte 50 bit 0: skip the prompt
  ASSERT_EQ(Build({"--header-fixed", skip}).exitCode, 0);
  EXPECT_NE(Tool({"inspect", package.string(), "--json"}).out.find("\"skipStartupPrompt\":true"),
            std::string::npos);
  std::filesystem::remove(package);
  const std::pair<std::string, const char*> rows[] = {
      {" f+f-" + std::string(101, '0'), "' f' at digit 1 is not a hex byte"},
      {"0x" + std::string(104, '0'), "'0x' at digit 1"},
      {std::string(104, '0') + "-1", "'-1' at digit 105"},
      {std::string(50, '0') + " 1" + std::string(54, '0'), "' 1' at digit 51"},
      {std::string(104, '0') + "0g", "'0g'"},
  };
  for (const auto& [hex, hint] : rows) {
    SCOPED_TRACE(hex);
    ToolRun run = Build({"--header-fixed", hex});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

TEST_F(PkgtoolBuildTest, RebuildingFromABuiltPackageCutsTheOldPackageOff) {
  ASSERT_EQ(Build().exitCode, 0);
  // Under the same file name, which the version information records.
  std::filesystem::create_directory(folder.Path() / "again");
  auto second = folder.Path() / "again" / package.filename();
  ASSERT_EQ(Tool(BuildArgs().Stub(package).Output(second)).exitCode, 0);
  EXPECT_EQ(test::ReadText(second), test::ReadText(package));
}

TEST_F(PkgtoolBuildTest, HostileIconsAreRefusedAndNamed) {
  std::vector<pe::IconImage> images = {{16, 16, 0, 1, 32, test::IconBitmap(16, 0x10)}};
  pe::Bytes good = pe::EncodeIconFile(images);
  auto changed = [&](std::size_t at, std::uint32_t value) {
    pe::Bytes bad = good;
    pe::Put32(bad, at, value);
    return bad;
  };
  // 3000 entries that all name the one image: copied once each, 3000 times the file.
  pe::Bytes shared = good;
  pe::Put16(shared, 4, 3000);
  pe::Bytes entry(good.begin() + 6, good.begin() + 22);
  pe::Bytes image(good.begin() + 22, good.end());
  shared.resize(6);
  for (int i = 0; i < 3000; ++i)
    shared.insert(shared.end(), entry.begin(), entry.end());
  pe::Put32(shared, 6 + 12, 6 + 16 * 3000);
  for (int i = 1; i < 3000; ++i)
    pe::Put32(shared, 6 + 16 * i + 12, 6 + 16 * 3000);
  shared.insert(shared.end(), image.begin(), image.end());
  pe::Bytes countPastEnd = good;
  pe::Put16(countPastEnd, 4, 0xFFFF);
  const std::tuple<const char*, pe::Bytes, const char*> rows[] = {
      {"image offset past the end", changed(6 + 12, 0x7FFFFFF0), "lies outside the file"},
      {"image size past the end", changed(6 + 8, 0x7FFFFFF0), "lies outside the file"},
      {"image inside the directory", changed(6 + 12, 2), "lies outside the file"},
      {"entries past the end", countPastEnd, "cut short"},
      {"every entry names one image", shared, "overlaps"},
  };
  for (const auto& [name, bytes, hint] : rows) {
    SCOPED_TRACE(name);
    auto path = folder.Write("hostile.ico", bytes);
    ToolRun built = Build({"--icon", path.string()});
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_NE(built.err.find("--icon '" + path.string() + "' cannot be used"), std::string::npos)
        << built.err;
    EXPECT_NE(built.err.find(hint), std::string::npos) << built.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

TEST_F(PkgtoolBuildTest, TextsAreWrittenInTheChosenCodePage) {
  const std::string name = "\xC3\x9Cn\xC3\xAF"
                           "code D\xC3\xA9mo"; // "Ünïcode Démo"
  ToolRun built = BuildNamed(name);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(InspectJson()["setupHeader"]["strings"][0], name);
  // Stored one byte a character: read as windows-1250, 1252's 0xEF is "d with caron".
  EXPECT_EQ(InspectJson({"--codepage", "1250"})["setupHeader"]["strings"][0], "\xC3\x9Cn\xC4\x8F"
                                                                              "code D\xC3\xA9mo");
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("(AppName): \"" + name + "\""),
            std::string::npos);

  const std::string zhe = "\xD0\x96"; // Cyrillic capital Zhe
  ToolRun refused = BuildNamed("A" + zhe);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("'" + zhe +
                             "' (U+0416) at character 2 cannot be written in code "
                             "page 1252"),
            std::string::npos)
      << refused.err;
  std::filesystem::remove(package);

  std::string twoHundred;
  for (int i = 0; i < 200; ++i)
    twoHundred += zhe;
  ASSERT_EQ(BuildNamed(twoHundred, {"--codepage", "1251"}).exitCode, 0);
  EXPECT_EQ(InspectJson({"--codepage", "1251"})["setupHeader"]["strings"][0], twoHundred);
  ToolRun tooLong = BuildNamed(twoHundred + twoHundred, {"--codepage", "1251"});
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_NE(tooLong.err.find("is 400 bytes in code page 1251"), std::string::npos) << tooLong.err;

  for (const char* codePage : {"65001", "54936", "437"}) {
    SCOPED_TRACE(codePage);
    ToolRun run = Build({"--codepage", codePage});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("not an ANSI code page of Windows"), std::string::npos) << run.err;
  }
}

TEST_F(PkgtoolBuildTest, EnginesThatAreNoProgramAndEmptyNamesWriteNothing) {
  test::PeLayout dll;
  dll.sections = {{".text", test::SampleEngine(3000), {}, false, 0x60000020}};
  dll.characteristics = 0x2022;
  test::PeLayout arm32 = dll;
  arm32.characteristics = 0x22;
  arm32.machine = 0x1C4;
  pe::Bytes ne(0x80, 0);
  ne[0] = 'M', ne[1] = 'Z', ne[0x40] = 'N', ne[0x41] = 'E';
  pe::Put32(ne, 0x3C, 0x40);
  auto text = folder.Write("passwd", {'r', 'o', 'o', 't', ':', 'x', ':', '0', '\n'});
  auto empty = folder.Write("empty.exe", {});
  auto library = folder.Write("library.dll", test::MakePeImage(dll));
  auto arm = folder.Write("arm.exe", test::MakePeImage(arm32));
  auto dos16 = folder.Write("win16.exe", ne);
  // Windows runs no program of another subsystem than the GUI (2) and the console (3).
  auto subsystem = [&](std::uint16_t value) {
    test::PeLayout layout = dll;
    layout.characteristics = 0x22;
    layout.subsystem = value;
    return folder.Write("subsystem" + std::to_string(value) + ".exe", test::MakePeImage(layout))
        .string();
  };
  std::string native = subsystem(1), efi = subsystem(10), unknown = subsystem(0);
  std::string xbox = subsystem(14), console = subsystem(3);
  std::vector<std::string> before = Files();
  const std::tuple<const char*, std::vector<std::string>, const char*> rows[] = {
      {"a text file", {"--engine", text.string()}, "does not begin with \"MZ\""},
      {"an empty file", {"--engine", empty.string()}, "is empty"},
      {"a DLL", {"--engine", library.string()}, "is a DLL"},
      {"a 32-bit ARM program", {"--engine", arm.string()}, "machine 0x01C4"},
      {"a 16-bit program", {"--engine", dos16.string()}, "16-bit"},
      {"an empty name", {"--app-name", ""}, "--app-name is empty"},
      {"an empty name without the prompt", {"--app-name", "", "--skip-prompt"}, "--app-name"},
      {"a native program", {"--engine", native}, "the native subsystem (1"},
      {"an EFI application", {"--engine", efi}, "the EFI application subsystem (10)"},
      {"no subsystem", {"--engine", unknown}, "an unknown subsystem (0)"},
      {"an Xbox program", {"--engine", xbox}, "the Xbox subsystem (14)"},
      {"a name of blanks", {"--app-name", "   "}, "--app-name is only blanks"},
      {"a name of no-break spaces", {"--app-name", "\xC2\xA0\xE3\x80\x80"}, "only blanks"},
      {"a name with a tab", {"--app-name", "My\tApp"}, "control character (U+0009) at character 3"},
      {"a name with a line break", {"--app-name", "My\nApp"}, "control character (U+000A)"},
      {"a name with DEL", {"--app-name", "App\x7F"}, "control character (U+007F)"},
      {"a name with a C1 control",
       {"--app-name", "\xC3\x9C\xC2\x85"},
       "control character (U+0085) at character 2"},
  };
  for (const auto& [name, extra, hint] : rows) {
    SCOPED_TRACE(name);
    ToolRun run = Build(extra);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Files(), before);
  }
  engine = console;
  EXPECT_EQ(BuildNamed(" My App ").exitCode, 0); // blanks around a name are the packager's
}

TEST_F(PkgtoolBuildTest, EngineThatAsksForAdministratorIsTakenWithANote) {
  engine = folder.Write(
      "admin.exe", test::SampleEngineImage(5000, "<assembly><trustInfo><security>"
                                                 "<requestedPrivileges><requestedExecutionLevel "
                                                 "level=\"requireAdministrator\"/>"
                                                 "</requestedPrivileges></security>"
                                                 "</trustInfo></assembly>"));
  ToolRun built = Build();
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(built.out.find("the loader will ask for elevation"), std::string::npos) << built.out;
  engine = folder.Write("plain.exe", test::SampleEngineImage(5000));
  EXPECT_EQ(Build().out.find("elevation"), std::string::npos);
}

} // namespace
} // namespace setup
