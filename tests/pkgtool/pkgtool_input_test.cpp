// pkgtool against inputs that cannot work: hostile stubs and icons, engines that are no program,
// texts its code page cannot write, damaged packages, outputs it cannot write; and its help.
// Every run is a real process on real files, stopped if it does not end within a minute.
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe/pe_image.h"
#include "pe_fixture.h"
#include "pkgtool_run.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace setup {
namespace {

using test::ToolRun;

// Where the fields of the fixture's PE headers lie.
constexpr std::size_t kOptionalHeader = 0x80 + 24;
// The optional header starts at 0x80 + 24 = 152, behind the 4-byte PE signature and the 20-byte
// COFF header, so this field lies at 184. It and the next two have the same place in PE32 and
// PE32+ headers.
constexpr std::size_t kSectionAlignmentField = kOptionalHeader + 32;
constexpr std::size_t kFileAlignmentField = kOptionalHeader + 36;
constexpr std::size_t kSizeOfHeadersField = kOptionalHeader + 60;
// 112 is the directories' place in a PE32+ header; PE32 has them at 96, so this offset holds for
// 64-bit images only. Each entry takes 8 bytes, the address and then the size: entry 4 starts at
// 264 + 32 = 296.
constexpr std::size_t kDirectories = kOptionalHeader + 112;
// The 16 directory entries end at 112 + 16 * 8 = 240, and the section table follows at 152 + 240 =
// 392.
constexpr std::size_t kSectionTable = kOptionalHeader + 240;

// Each test gets a folder of its own with a good stub and a good engine in it. Build writes to
// `package`, which does not exist before a build succeeds, so a test can take its absence as proof
// that nothing was written. Tests may point `stub` or `engine` at another file, and later builds
// use that one.
class PkgtoolInputTest : public ::testing::Test {
protected:
  // Both inputs are real files, since the tool runs as a process of its own and sees nothing but
  // paths.
  void SetUp() override {
    stub = folder.Write("loader.exe", test::MakePeImage(test::SampleStubLayout()));
    engine = folder.Write("engine.exe", test::SampleEngineImage(20000));
  }

  // Runs the tool under test in the test's folder and hands back its exit code, both output
  // streams and its peak memory; judging them is left to the caller.
  ToolRun Tool(const std::vector<std::string>& arguments) {
    return test::RunTool(folder.Path(), arguments);
  }

  // Builds with the fixture's inputs; an option in `extra` replaces the fixture's own.
  ToolRun Build(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"build"};
    // Made anew in each call, so that a test's change to `stub` or `engine` counts from its next
    // build on.
    const std::pair<const char*, std::string> defaults[] = {{"--stub", stub.string()},
                                                            {"--engine", engine.string()},
                                                            {"--app-name", "My App"},
                                                            {"-o", package.string()}};
    for (const auto& [option, value] : defaults)
      if (std::find(extra.begin(), extra.end(), option) == extra.end())
        arguments.insert(arguments.end(), {option, value});
    // The extra options go last. Build({"--stub", p}) runs `build --engine ... --app-name ... -o
    // ... --stub p`: the fixture's --stub was left out above, so the option appears once.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Tool(arguments);
  }

  // Passes the name as an extra option, which makes Build drop its own "My App". `extra` must not
  // hold a second --app-name, as both would reach the command line.
  ToolRun BuildNamed(const std::string& name, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"--app-name", name};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Build(arguments);
  }

  // Gives a fresh copy of the file's bytes, which a test can patch while the file on disk stays as
  // it was.
  pe::Bytes Bytes(const std::filesystem::path& path) {
    std::string text = test::ReadText(path);
    return {text.begin(), text.end()};
  }

  // The exit code is not looked at, because inspect prints its report for a package it does not
  // accept as well. A test that cares about the code calls Tool itself.
  nlohmann::json InspectJson(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"inspect", package.string(), "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun run = Tool(arguments);
    return nlohmann::json::parse(run.out); // throws, failing the test, on invalid JSON
  }

  // Lists the names directly in the folder, subfolders included but not what they hold. Comparing
  // the list before and after a run shows whether the run left anything behind.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      if (std::string name = entry.path().filename().string();
          name != "out.txt" && name != "err.txt" && name != "peak.txt") // RunTool's own
        names.push_back(name);
    // A directory iterator promises no order, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before `package`: members are initialized in the order of their
  // declaration, and the initializer of `package` asks this one for its path.
  test::TempFolder folder;
  std::filesystem::path stub, engine, package = folder.Path() / "setup.exe";
};

// A resource section whose tables lead, level by level, 3000 entries to one child: walked
// without a visited check, 27 billion steps.
pe::Bytes ResourcesThatAllLeadToOneChild() {
  test::PeLayout layout = test::SampleStubLayout();
  // Makes room in the resource section for the tables written over it below: three of 16 + 8 *
  // 3000 = 24016 bytes, a 16-byte data entry and 16 bytes of data, 72080 in all, which fit in the
  // 90000 bytes put here.
  layout.sections[2].tree->Put({std::uint16_t{10}, std::uint16_t{1}, 0}, {pe::Bytes(90000, 1), 0});
  pe::Bytes file = test::MakePeImage(layout);
  // The finished image is parsed to learn where the section came to lie, as a file offset for the
  // patches and as an address for the data entry.
  const pe::Section rsrc = pe::PeImage(file).Sections()[2];
  constexpr std::uint32_t kCount = 3000, kTable = 16 + 8 * kCount;
  std::size_t at = rsrc.rawPointer;
  for (std::uint32_t level = 0; level < 3; ++level) {
    std::size_t table = at + level * kTable;
    // Clears the 16-byte table header, and with it the count of named entries at offset 12. The
    // count of numbered entries follows at offset 14.
    std::fill(file.begin() + table, file.begin() + table + 16, 0);
    pe::Put16(file, table + 14, static_cast<std::uint16_t>(kCount));
    // Offsets inside resource tables count from the start of the section, not of the file: level 0
    // leads to 24016, level 1 to 48032 and level 2 to 72048, where the data entry goes.
    std::uint32_t next = (level + 1) * kTable;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      // The numbers run from 1 to 3000 without a repeat, so the tables are in order in themselves
      // and only their shared target is wrong.
      pe::Put32(file, table + 16 + 8 * i, i + 1);
      // The high bit says that an entry leads to a further table. The last level leaves it out, as
      // its entries lead to the data entry.
      pe::Put32(file, table + 20 + 8 * i, level < 2 ? next | 0x80000000u : next);
    }
  }
  std::size_t data = at + 3 * kTable;
  // Unlike the offsets in the tables, a data entry holds an address in the loaded image, hence the
  // section's address in the sum. It points at the 16 bytes right behind the entry itself.
  pe::Put32(file, data, rsrc.virtualAddress + 3 * kTable + 16);
  pe::Put32(file, data + 4, 16);
  return file;
}

// Each row breaks one thing in a stub that is otherwise good, so the hint found in the message
// shows that this very fault was noticed and not a later consequence of it.
TEST_F(PkgtoolInputTest, HostileStubsAreRefusedAndNamed) {
  pe::Bytes good = Bytes(stub);
  // Overwrites one 32-bit field in a copy; the good stub stays whole for the next row.
  auto changed = [&](std::size_t at, std::uint32_t value) {
    pe::Bytes bad = good;
    pe::Put32(bad, at, value);
    return bad;
  };
  auto cut = [&](std::size_t size) { return pe::Bytes(good.begin(), good.begin() + size); };
  // The third column is a piece of the message that names the faulty part. kSectionTable + 20 is
  // the first section's file offset of its data. The cuts leave 132 bytes, where the signature
  // ends (0x80 + 4), then 152, where the COFF header ends, and 392, where the optional header
  // ends.
  const std::tuple<const char*, pe::Bytes, const char*> rows[] = {
      // Copied as the headers, this read 1 MiB past the file.
      {"SizeOfHeaders past the end", changed(kSizeOfHeadersField, 0x100000), "SizeOfHeaders"},
      // Padded to, this asked for gigabytes.
      {"file alignment of 1 GiB", changed(kFileAlignmentField, 0x40000000), "file alignment"},
      {"file alignment below 512", changed(kFileAlignmentField, 256), "file alignment"},
      {"file alignment not a power of two", changed(kFileAlignmentField, 0x300), "file alignment"},
      {"section alignment below the file alignment", changed(kSectionAlignmentField, 0x100),
       "section alignment"},
      {".text's data past the end", changed(kSectionTable + 20, 0x7FFFFFF0), "section .text"},
      {"debug directory past the image", changed(kDirectories + 8 * 6, 0x7FFFFFF0),
       "data directory 6"},
      {"certificate table past the end", changed(kDirectories + 8 * 4, 0x7FFFFFF0),
       "data directory 4"},
      {"every entry leads to one table", ResourcesThatAllLeadToOneChild(), "twice"},
      // Headers that end in the file's last bytes: a read one byte further is past the buffer,
      // which the sanitizers see, the file being read into a buffer of its size.
      {"PE signature in the last four bytes", cut(kOptionalHeader - 20), "the COFF header"},
      {"the COFF header ends the file", cut(kOptionalHeader), "the optional header"},
      {"the optional header ends the file", cut(kSectionTable), "the section table"},
  };
  for (const auto& [name, bytes, hint] : rows) {
    SCOPED_TRACE(name);
    auto path = folder.Write("hostile.exe", bytes);
    ToolRun built = Build({"--stub", path.string()});
    // The code depends on the part the file plays: as an option of build it is an input that
    // cannot work, exit code 2, while for inspect below it is the package itself, exit code 4.
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_NE(built.err.find("--stub '" + path.string() + "' cannot be used"), std::string::npos)
        << built.err;
    EXPECT_NE(built.err.find(hint), std::string::npos) << built.err;
    // No row builds successfully, so a file here could only come from a refused build.
    EXPECT_FALSE(std::filesystem::exists(package));
    ToolRun inspected = Tool({"inspect", path.string()});
    EXPECT_EQ(inspected.exitCode, 4) << inspected.err; // a bare stub: not a package
    EXPECT_EQ(Tool({"inspect", path.string(), "--json"}).exitCode, 4);
  }
  // A signature cut short by a byte is no PE header: a DOS program, which is no loader.
  auto cutSignature = folder.Write("hostile.exe", cut(kOptionalHeader - 21));
  // 152 - 21 = 131 bytes keep three of the signature's four, one fewer than the shortest cut in
  // the table above, and the answer changes from a damaged PE file to a program of another kind.
  EXPECT_EQ(Tool({"inspect", cutSignature.string()}).exitCode, 4);
  ToolRun built = Build({"--stub", cutSignature.string()});
  EXPECT_EQ(built.exitCode, 2);
  EXPECT_NE(built.err.find("is not a loader stub: it is a DOS program"), std::string::npos)
      << built.err;
}

// The bound docs/pkgtool.md states for inspect, verify and build: 64 MiB plus 16 times the size of
// the inputs.
constexpr long kMemoryBaseKiB = 64 * 1024;
// Bytes allowed for each byte of input, while the base is in KiB. Inputs of 1 MiB allow 65536 + 16
// * 1048576 / 1024 = 81920 KiB.
constexpr long kMemoryPerInputByte = 16;

// Small files can describe far more data than they hold, so the peak memory of the process is
// measured as well as the exit code.
TEST_F(PkgtoolInputTest, MemoryStaysBoundedForInputsThatAskForMore) {
  const std::pair<const char*, pe::Bytes> files[] = {
      // Read with a copy of its name for every entry, 1 GB.
      {"two long names under thousands of languages", test::NameHeavyImage()},
  };
  for (const auto& [name, bytes] : files) {
    auto path = folder.Write("heavy.exe", bytes);
    // One file is used in every part it can play. As the package it is damage (4) and as the stub
    // an input that cannot work (2), but as the engine it is accepted (0).
    const std::tuple<const char*, std::vector<std::string>, int> runs[] = {
        {"inspect", {"inspect", path.string()}, 4},
        {"inspect --json", {"inspect", path.string(), "--json"}, 4},
        {"verify", {"verify", path.string()}, 4},
        {"build --stub",
         {"build", "--stub", path.string(), "--engine", engine.string(), "--app-name", "A", "-o",
          package.string()},
         2},
        // The engine's own resources are not pkgtool's to judge; only its manifest is read.
        {"build --engine",
         {"build", "--stub", stub.string(), "--engine", path.string(), "--app-name", "A", "-o",
          package.string()},
         0},
    };
    for (const auto& [command, arguments, exitCode] : runs) {
      SCOPED_TRACE(std::string(name) + ", " + command);
      ToolRun run = Tool(arguments);
      EXPECT_EQ(run.exitCode, exitCode) << run.err;
#if !defined(__SANITIZE_ADDRESS__) // the sanitizers' own shadow memory and quarantine
      // Adds up all three files for each command, even where it reads only one of them, so a
      // single bound serves all the runs.
      auto inputs = static_cast<long>(bytes.size() + std::filesystem::file_size(stub) +
                                      std::filesystem::file_size(engine));
      // The multiplication comes before the division, so the inputs are not rounded down to whole
      // KiB first.
      EXPECT_LT(run.peakKiB, kMemoryBaseKiB + kMemoryPerInputByte * inputs / 1024);
#endif
    }
  }
}

// An icon file has a 6-byte header with the count at offset 4, then 16-byte entries with the
// image's size at 8 and its offset at 12. With one entry the image starts at 6 + 16 = 22, and the
// patches below rest on that.
TEST_F(PkgtoolInputTest, HostileIconsAreRefusedAndNamed) {
  std::vector<pe::IconImage> images = {{16, 16, 0, 1, 32, test::IconBitmap(16, 0x10)}};
  pe::Bytes good = pe::EncodeIconFile(images);
  auto changed = [&](std::size_t at, std::uint32_t value) {
    pe::Bytes bad = good;
    pe::Put32(bad, at, value);
    return bad;
  };
  // 3000 entries that all name the one image: copied once each, 3000 times the file.
  pe::Bytes shared = good;
  // Sets the count before the file is cut down to its header, so the header kept below already
  // announces 3000 entries.
  pe::Put16(shared, 4, 3000);
  // Takes the one entry and the one image out of the good file, to be put together again in a
  // longer one.
  pe::Bytes entry(good.begin() + 6, good.begin() + 22);
  pe::Bytes image(good.begin() + 22, good.end());
  shared.resize(6);
  for (int i = 0; i < 3000; ++i)
    shared.insert(shared.end(), entry.begin(), entry.end());
  // Behind 3000 entries the image starts at 6 + 16 * 3000 = 48006 instead of 22. Every entry needs
  // the new offset; this line sets the first and the loop the others.
  pe::Put32(shared, 6 + 12, 6 + 16 * 3000);
  for (int i = 1; i < 3000; ++i)
    pe::Put32(shared, 6 + 16 * i + 12, 6 + 16 * 3000);
  shared.insert(shared.end(), image.begin(), image.end());
  pe::Bytes countPastEnd = good;
  // 65535 entries would need 6 + 16 * 65535 = 1048566 bytes of directory, where the file has room
  // for one entry and its image.
  pe::Put16(countPastEnd, 4, 0xFFFF);
  // The offset 2 points into the 6-byte header: such an image lies within the file's bytes but not
  // behind the directory, and is refused in the same words as one past the end.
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
    // The reason is checked apart from the option's name, as both must be in the message for the
    // packager to find the fault.
    EXPECT_NE(built.err.find(hint), std::string::npos) << built.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

// Texts come in as UTF-8, are stored in the code page of the package and are shown as UTF-8 again,
// so a name must survive the round trip and be refused where the code page lacks a character.
TEST_F(PkgtoolInputTest, TextsAreWrittenInTheChosenCodePage) {
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // without the break, the `c` of "code" would become part of \xAF.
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
  // Without --codepage the name is written in 1252, which has no Cyrillic. The position in the
  // message counts characters from 1, so the letter after "A" is number 2.
  ToolRun refused = BuildNamed("A" + zhe);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("'" + zhe +
                             "' (U+0416) at character 2 cannot be written in code "
                             "page 1252"),
            std::string::npos)
      << refused.err;
  // Removes the package of the first build, so the report read next can only belong to the build
  // that follows.
  std::filesystem::remove(package);

  // The letter takes two bytes in UTF-8 and one in 1251. 200 of them are 400 bytes on the command
  // line but 200 in the package, and they are accepted.
  std::string twoHundred;
  for (int i = 0; i < 200; ++i)
    twoHundred += zhe;
  ASSERT_EQ(BuildNamed(twoHundred, {"--codepage", "1251"}).exitCode, 0);
  EXPECT_EQ(InspectJson({"--codepage", "1251"})["setupHeader"]["strings"][0], twoHundred);
  // 400 letters are 800 bytes of UTF-8, yet the message speaks of 400: the length is measured in
  // the package's code page.
  ToolRun tooLong = BuildNamed(twoHundred + twoHundred, {"--codepage", "1251"});
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_NE(tooLong.err.find("is 400 bytes in code page 1251"), std::string::npos) << tooLong.err;

  // 65001 is UTF-8, 54936 is GB18030 and 437 is an OEM page. Windows has numbers for all three,
  // but none is an ANSI code page.
  for (const char* codePage : {"65001", "54936", "437"}) {
    SCOPED_TRACE(codePage);
    ToolRun run = Build({"--codepage", codePage});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("not an ANSI code page of Windows"), std::string::npos) << run.err;
  }
}

TEST_F(PkgtoolInputTest, MessagesSourcesAreUtf8AndEscapesStayBytes) {
  // Creates the file empty to get its path; the stream below fills it in binary mode, so that the
  // bytes are exactly those of the literal.
  auto source = folder.Write("m.txt", {});
  // The doubled backslash puts the four characters \xFF into the file, for the tool to read as an
  // escape, whereas the bytes before it are real UTF-8.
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

  // In the second row the refused letter is character 6, after 6, 2, =, é and b. Counted in bytes
  // it would be at 7, since é takes two, so the row tells the two ways of counting apart.
  const std::pair<const char*, const char*> rows[] = {
      // Columns count characters from the start of the line.
      {"# ok\n62=\xFF\n", "line 2, column 4: not UTF-8 (byte 0xFF); save the file as UTF-8"},
      {"62=\xC3\xA9"
       "b\xD0\x96\n",
       "line 1, column 6: the character '\xD0\x96' (U+0416) cannot be written in code page 1252"},
  };
  for (const auto& [text, hint] : rows) {
    SCOPED_TRACE(hint);
    // Truncates the file, so that nothing of a longer earlier text is left behind the new one.
    std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
    ToolRun run = Tool({"messages", "compile", source.string(), "-o", binary.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
  }
}

// Exit codes follow the cause: a damaged input is 4, one that cannot be read 3.
TEST_F(PkgtoolInputTest, DecompilingADamagedMessagesFileExitsFour) {
  auto source = folder.Write("m.txt", {'6', '2', '=', 'E', 'r', 'r', '\n'});
  auto binary = folder.Path() / "m.bin";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  pe::Bytes good = Bytes(binary);
  // Each damaged copy starts from the good file and carries one fault. The table of lengths starts
  // at 36 with two bytes a message and its last index is 144, which makes 145 messages: a count of
  // 144 is one too few.
  pe::Bytes count = good;
  pe::Put32(count, 12, 144); // MessageCount
  pe::Bytes textPastTheEnd = good;
  // The last length lies at 36 + 2 * 144 = 324. A length of 32767 there reaches past the end of a
  // file whose only text of its own is "Err".
  pe::Put16(textPastTheEnd, 36 + 2 * 144, 0x7FFF); // the last text's length
  const std::pair<const char*, pe::Bytes> rows[] = {
      {"cut inside the identifier", pe::Bytes(good.begin(), good.begin() + 8)},
      {"cut inside the length table", pe::Bytes(good.begin(), good.begin() + 100)},
      {"cut inside the texts", pe::Bytes(good.begin(), good.end() - 1)},
      {"144 messages", count},
      {"a text past the end", textPastTheEnd},
      {"a package", Bytes(stub)},
  };
  auto output = folder.Path() / "back.txt";
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    auto damaged = folder.Write("damaged.bin", bytes);
    ToolRun run = Tool({"messages", "decompile", damaged.string(), "-o", output.string()});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    // A failure is one line, whatever the damage; a second line break would mean that something
    // else was printed too.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The damage has to be found before the output is put in place, so no half-written text file
    // may be left.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  // The first path does not exist and the second is the test's folder. Neither gives any bytes to
  // judge, so the cause is reading and not damage.
  for (const std::filesystem::path& unreadable : {folder.Path() / "missing.bin", folder.Path()}) {
    SCOPED_TRACE(unreadable);
    ToolRun run = Tool({"messages", "decompile", unreadable.string(), "-o", output.string()});
    EXPECT_EQ(run.exitCode, 3) << run.err;
  }
}

TEST_F(PkgtoolInputTest, EnginesThatAreNoProgramAndEmptyNamesWriteNothing) {
  // A layout with a single code section is enough here, as the cases differ only in header fields.
  test::PeLayout dll;
  dll.sections = {{".text", test::SampleEngine(3000), {}, false, 0x60000020}};
  // 0x2022 is the DLL flag 0x2000 on top of 0x22, the flags of an ordinary program. The layouts
  // below go back to 0x22, so that being a DLL cannot be what they are refused for.
  dll.characteristics = 0x2022;
  test::PeLayout arm32 = dll;
  arm32.characteristics = 0x22;
  // 0x1C4 is the machine number of 32-bit ARM, which the message must repeat.
  arm32.machine = 0x1C4;
  pe::Bytes ne(0x80, 0);
  ne[0] = 'M', ne[1] = 'Z', ne[0x40] = 'N', ne[0x41] = 'E';
  // The field at 0x3C tells where the newer header starts. It leads to 0x40, where "NE" marks a
  // 16-bit Windows program instead of "PE".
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
  // Taken once all the input files exist. The rows compare with it, so both an output and a
  // forgotten temporary file would show.
  std::vector<std::string> before = Files();
  // Blanks are more than ASCII spaces: \xC2\xA0 is the no-break space and \xE3\x80\x80 the
  // ideographic one. In the last row \xC2\x85 is the control character U+0085, second after the Ü,
  // again counted in characters.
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
  // A console program is the counterpart of the refused subsystems: it must build, and the same
  // run shows that blanks around a name are no reason to refuse it.
  engine = console;
  EXPECT_EQ(BuildNamed(" My App ").exitCode, 0); // blanks around a name are the packager's
}

TEST_F(PkgtoolInputTest, EngineThatAsksForAdministratorIsTakenWithANote) {
  // The manifest asks for requireAdministrator, which is allowed. The build succeeds and tells the
  // packager on standard output, not as an error.
  engine = folder.Write(
      "admin.exe", test::SampleEngineImage(5000, "<assembly><trustInfo><security>"
                                                 "<requestedPrivileges><requestedExecutionLevel "
                                                 "level=\"requireAdministrator\"/>"
                                                 "</requestedPrivileges></security>"
                                                 "</trustInfo></assembly>"));
  ToolRun built = Build();
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(built.out.find("the loader will ask for elevation"), std::string::npos) << built.out;
  // The counterpart: an engine without that manifest must not bring up the note, or it would say
  // nothing.
  engine = folder.Write("plain.exe", test::SampleEngineImage(5000));
  EXPECT_EQ(Build().out.find("elevation"), std::string::npos);
}

// Damages a good package in one place at a time and expects one exact sentence for each, the same
// from verify and from inspect.
TEST_F(PkgtoolInputTest, VerifySaysWhatIsWrongInThePackagersWords) {
  ASSERT_EQ(Build().exitCode, 0);
  nlohmann::json report = InspectJson();
  pe::Bytes good = Bytes(package);
  // The places to patch are taken from the tool's own report, so the test does not depend on how
  // long the parts before them are.
  auto tableAt = static_cast<std::size_t>(report["marker"]["offsetTableOffset"].get<int>());
  auto engineAt = static_cast<std::size_t>(report["offsetTable"]["offsetEngine"].get<int>());
  pe::Bytes damagedEngine = good;
  // XOR with a value other than zero changes the byte whatever it was, so the data is sure to
  // differ.
  damagedEngine[engineAt + 40] ^= 0x55;
  pe::Bytes messagesOutside = good;
  pe::Put32(messagesOutside, tableAt + 32, 0x7FFFFFF0); // OffsetMessages
  pe::Bytes messagesAtTheEngine = good;                 // inside the file, but not the messages
  pe::Put32(messagesAtTheEngine, tableAt + 32, static_cast<std::uint32_t>(engineAt));
  pe::Bytes tableOutside = good;
  // The second value is the bitwise complement of the first. Both are changed together, so they
  // still agree and the fault left to report is the place they give.
  pe::Put32(tableOutside, 0x34, 0x7FFFFF00);
  pe::Put32(tableOutside, 0x38, ~0x7FFFFF00u);
  const std::tuple<const char*, pe::Bytes, const char*> rows[] = {
      {"a bare stub", Bytes(stub), "not a package (a bare loader stub?)"},
      {"a damaged engine", damagedEngine, "the engine's data is damaged"},
      {"messages outside the file", messagesOutside,
       "the offset table is damaged (it places the messages outside the file)"},
      {"messages somewhere else", messagesAtTheEngine, "the messages are damaged"},
      {"offset table outside the file", tableOutside, "the offset table lies outside the file"},
  };
  for (const auto& [name, bytes, expected] : rows) {
    SCOPED_TRACE(name);
    auto path = folder.Write("damaged.exe", bytes);
    ToolRun verified = Tool({"verify", path.string()});
    EXPECT_EQ(verified.exitCode, 4);
    // The whole of standard error is compared, so nothing may be printed besides this line.
    EXPECT_EQ(verified.err, "pkgtool: " + path.string() + ": " + expected + "\n");
    ToolRun inspected = Tool({"inspect", path.string()});
    EXPECT_NE(inspected.out.find(expected), std::string::npos) << inspected.out;
    // The fault is told in terms of the package; the name of the compression library must not slip
    // into the report.
    EXPECT_EQ(inspected.out.find("zlib"), std::string::npos) << inspected.out;
  }

  std::string there = folder.Path().string();
  // Each command that takes a file is given the folder as its input. That is a failure to read,
  // exit code 3, even for build, which answers 2 for an input it can read but not use.
  for (std::vector<std::string> command :
       {std::vector<std::string>{"verify", there},
        {"inspect", there},
        {"messages", "compile", there, "-o", (folder.Path() / "m.bin").string()},
        {"build", "--stub", there, "--engine", engine.string(), "--app-name", "A", "-o",
         package.string()}}) {
    SCOPED_TRACE(command[0]);
    ToolRun run = Tool(command);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("is a folder"), std::string::npos) << run.err;
  }
}

// The payload's offset is passed on to the engine unread: the loader runs such a package, so
// verify warns that the engine will not find its payload. Without the payload record it accepts
// the package; with it (as build writes it) the payload is not where the record puts it, which
// is damage.
TEST_F(PkgtoolInputTest, PayloadOutsideTheFileIsAWarningAndDamageAgainstItsRecord) {
  // One good package is the source of all the cases. The changed bytes go to far.exe, so `package`
  // itself stays good for the last check.
  ASSERT_EQ(Build().exitCode, 0);
  nlohmann::json report = InspectJson();
  auto tableAt = static_cast<std::size_t>(report["marker"]["offsetTableOffset"].get<int>());
  const auto size = static_cast<std::int64_t>(report["size"].get<std::int64_t>());
  // The original place is kept because, with the record present, the message has to give both it
  // and the changed offset.
  const auto payloadAt = report["offsetTable"]["offsetPayload"].get<std::int64_t>();
  const std::pair<const char*, std::int64_t> rows[] = {
      {"one past the end", size + 1}, // the end itself is an empty payload's place
      {"far past the end", 0x7FFFFFF0},
      {"negative", -1},
  };
  // Every offset is tried with and without the record. The warning is the same both times, and
  // only the record turns the case into damage.
  for (bool recorded : {false, true}) {
    for (const auto& [name, offset] : rows) {
      SCOPED_TRACE(std::string(name) + (recorded ? ", recorded" : ", not recorded"));
      pe::Bytes bytes = Bytes(package);
      if (!recorded)
        test::ForgetPayloadRecord(bytes);
      // The field has 32 bits, so -1 is stored as 0xFFFFFFFF. The warning expected below shows it
      // as -1 again, which means it is read as a signed number.
      pe::Put32(bytes, tableAt + 40, static_cast<std::uint32_t>(offset)); // OffsetPayload
      auto path = folder.Write("far.exe", bytes);
      const std::string warning = "pkgtool: warning: " + path.string() +
                                  ": the payload lies outside the file (OffsetPayload " +
                                  std::to_string(offset) + ", " + std::to_string(size) +
                                  " bytes in the file): the loader hands it on to the engine "
                                  "unchecked, and the engine will not find it\n";
      ToolRun verified = Tool({"verify", path.string()});
      ToolRun inspected = Tool({"inspect", path.string(), "--json"});
      nlohmann::json json = nlohmann::json::parse(inspected.out);
      // With the record, the warning comes first and the failure after it, both on standard error,
      // and standard output stays empty because there is no "ok" to report.
      if (recorded) {
        EXPECT_EQ(verified.exitCode, 4);
        EXPECT_EQ(verified.out, "");
        EXPECT_EQ(verified.err, warning + "pkgtool: " + path.string() +
                                    ": the payload is damaged (the record places the payload "
                                    "at " +
                                    std::to_string(payloadAt) + ", the offset table at " +
                                    std::to_string(offset) + ")\n");
        EXPECT_EQ(inspected.exitCode, 4);
        EXPECT_EQ(json["accepted"], false);
        EXPECT_EQ(json["payload"]["state"], "damaged");
      } else {
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
        // Without the record the package passes, but the line says that the payload was not
        // recorded, so that "ok" does not claim more than was checked.
        EXPECT_EQ(test::FirstLine(verified.out),
                  path.string() + ": ok; " + test::kPayloadNotRecorded + "\n");
        EXPECT_EQ(verified.err, warning);
        EXPECT_EQ(inspected.exitCode, 0);
        EXPECT_EQ(json["accepted"], true);
        EXPECT_EQ(json["payload"]["state"], "not recorded");
      }
      // The JSON report holds the same warning without the "pkgtool: warning: " prefix, the path
      // and the line break. It must be there exactly once.
      ASSERT_EQ(json["warnings"].size(), 1u);
      EXPECT_EQ("pkgtool: warning: " + path.string() + ": " +
                    json["warnings"][0].get<std::string>() + "\n",
                warning);
    }
  }
  ToolRun sound = Tool({"verify", package.string()});
  EXPECT_EQ(sound.err, ""); // the sound package: no warning, and its payload as recorded
  EXPECT_EQ(test::FirstLine(sound.out), package.string() + ": ok\n");
}

TEST_F(PkgtoolInputTest, FailedWritesNameTheReasonAndTouchNoOtherFile) {
  // A file of somebody else's, under a name that a temporary file of the build might well have.
  // The build must work beside it without using or removing it.
  auto partial = folder.Write("setup.exe.partial", {'m', 'i', 'n', 'e'});
  ASSERT_EQ(Build().exitCode, 0);
  EXPECT_EQ(test::ReadText(partial), "mine");
  EXPECT_EQ(Files(), (std::vector<std::string>{"engine.exe", "loader.exe", "setup.exe",
                                               "setup.exe.partial"}));

  std::filesystem::path there = folder.Path();
  std::filesystem::create_directory(there / "folder");
  // Opening a FIFO for writing waits until someone reads from it, so a tool that simply opened its
  // output would hang here instead of failing.
  ASSERT_EQ(::mkfifo((there / "fifo").c_str(), 0644), 0);
  // The link's target is relative to the folder that holds the link, so it leads to the FIFO made
  // above.
  std::filesystem::create_symlink("fifo", there / "to-fifo");
  auto readOnly = folder.Write("read-only.exe", {'k', 'e', 'e', 'p'});
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  // Taken after the first build, so setup.exe is in the list and only what the failing runs add or
  // remove can make a difference.
  std::vector<std::string> before = Files();
  const std::pair<std::filesystem::path, std::string> rows[] = {
      {there / "folder", "it is a folder, not a regular file"},
      {there / "missing" / "setup.exe",
       "the folder '" + (there / "missing").string() + "' does not exist"},
      {there / "fifo", "it is a FIFO, not a regular file"},
      {there / "to-fifo", "it is a FIFO, not a regular file"}, // what the link leads to counts
      {"/dev/null", "it is a device, not a regular file"},
      {readOnly, "it is read-only"}, // even to the administrator, who could write it
  };
  for (const auto& [output, reason] : rows) {
    SCOPED_TRACE(output);
    ToolRun run = Tool({"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name",
                        "A", "-o", output.string()});
    EXPECT_EQ(run.exitCode, 1);
    // The path is repeated as it was given, even where a link leads elsewhere, and the reason
    // follows it.
    EXPECT_EQ(run.err, "pkgtool: cannot write '" + output.string() + "': " + reason + "\n");
    EXPECT_EQ(Files(), before);
  }
  // Files does not look into subfolders, so a temporary file left in this one would go unnoticed
  // there.
  EXPECT_TRUE(std::filesystem::is_empty(there / "folder"));
  EXPECT_TRUE(std::filesystem::is_fifo(there / "fifo"));
  // The content is read as well, since a file that was overwritten would still be in the list.
  EXPECT_EQ(test::ReadText(readOnly), "keep");
}

// Every command that writes replaces the file it names by renaming a new one into place: a
// symbolic link keeps leading where it led, and the other name of a hard link keeps its bytes.
TEST_F(PkgtoolInputTest, OutputThroughALinkReplacesTheFileAndNoOtherName) {
  std::filesystem::path there = folder.Path();
  auto source = folder.Write("m.txt", {'6', '2', '=', 'E', 'r', 'r', '\n'});
  auto binary = there / "m.bin";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  const std::pair<const char*, std::vector<std::string>> commands[] = {
      {"build", {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name", "A"}},
      {"messages compile", {"messages", "compile", source.string()}},
      {"messages decompile", {"messages", "decompile", binary.string()}},
  };
  std::filesystem::create_directory(there / "elsewhere");
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    // Runs the row's command with -o added at the end; the three commands differ in all but this
    // option.
    auto run = [&](const std::filesystem::path& output) {
      std::vector<std::string> arguments = command;
      arguments.insert(arguments.end(), {"-o", output.string()});
      return Tool(arguments);
    };
    // Every command starts from the same state: both files hold "old" again, and the links are
    // removed first because creating one fails while its name exists.
    auto target = folder.Write("elsewhere/target", {'o', 'l', 'd'});
    auto original = folder.Write("original", {'o', 'l', 'd'});
    std::filesystem::remove(there / "link");
    std::filesystem::remove(there / "hard");
    std::filesystem::create_symlink("elsewhere/target", there / "link"); // relative to its folder
    std::filesystem::create_hard_link(original, there / "hard");

    ASSERT_EQ(run(there / "link").exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(there / "link"));
    EXPECT_EQ(std::filesystem::read_symlink(there / "link"), "elsewhere/target");
    // The new content has to arrive in the file the link leads to, and the two checks above show
    // that the link itself was not replaced by a file.
    EXPECT_NE(test::ReadText(target), "old");
    // Counts what lies in the folder: `target` alone makes 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(there / "elsewhere"),
                            std::filesystem::directory_iterator{}),
              1); // no partial file left beside the target

    ASSERT_EQ(run(there / "hard").exitCode, 0);
    // Writing in place would change both names of a hard link at once. So this name must show the
    // new content while `original`, checked next, still says "old".
    EXPECT_NE(test::ReadText(there / "hard"), "old");
    EXPECT_TRUE(test::ReadText(original) == "old") << "the other name was written in place";
  }
}

// A report that could not be written is a failure, whatever the command found.
TEST_F(PkgtoolInputTest, LostStandardOutputExitsOne) {
  ASSERT_EQ(Build().exitCode, 0);
  // Left to themselves these commands would end with different codes, and the lost report must
  // turn each of them into 1.
  const std::vector<std::string> commands[] = {
      {"inspect", package.string(), "--json"},
      {"inspect", stub.string()}, // a bare stub: exit 4 had the report been written
      {"verify", package.string()},
      {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name", "A", "-o",
       (folder.Path() / "second.exe").string()},
      {"--help"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command.back());
    // Every write to /dev/full fails with ENOSPC, as on a full disk. The tool may notice this only
    // when it flushes its output, so success cannot be reported before that has been done.
    ToolRun run = test::RunTool(folder.Path(), command, PKGTOOL_PATH, " >/dev/full");
    EXPECT_EQ(run.exitCode, 1);
    // The reason is the system's own text for the error, taken from strerror so that the test need
    // not spell it out.
    EXPECT_EQ(run.err, std::string("pkgtool: cannot write to standard output: ") +
                           std::strerror(ENOSPC) + "\n");
  }
}

TEST_F(PkgtoolInputTest, HelpListsCommandsOptionsAndExitCodes) {
  ToolRun top = Tool({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  for (const char* expected : {"build", "inspect", "verify", "messages", "Exit codes",
                               "4  the package is damaged", "--version"})
    EXPECT_NE(top.out.find(expected), std::string::npos) << expected;
  // --help after a command must give that command's help. A command may appear twice, once for
  // each option looked for.
  const std::pair<std::vector<std::string>, const char*> commands[] = {
      {{"build", "--help"}, "--codepage"}, {{"build", "--help"}, "--arch"},
      {{"inspect", "--help"}, "--json"},   {{"verify", "--help"}, "FILE"},
      {{"messages", "--help"}, "compile"}, {{"messages", "compile", "--help"}, "-o"},
  };
  for (const auto& [command, option] : commands) {
    SCOPED_TRACE(command[0] + " " + option);
    ToolRun run = Tool(command);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(option), std::string::npos) << run.out;
  }
  ToolRun version = Tool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The whole output is compared, so the version is one line and nothing else.
  EXPECT_EQ(version.out, "pkgtool " SETUP_PROJECT_VERSION "\n");
  ASSERT_EQ(Build({"--version", "1.2.3.4"}).exitCode, 0); // build's own --version is untouched
  EXPECT_EQ(InspectJson()["resources"]["versionInfo"]["fileVersion"], "1.2.3.4");
}

// JSON must be valid UTF-8, while manifests and message texts can hold other encodings or any
// byte. InspectJson parses each report and throws if one of them gets through as it is.
TEST_F(PkgtoolInputTest, JsonIsValidForAUtf16ManifestAndEveryByte) {
  test::PeLayout layout = test::SampleStubLayout();
  // The first character is the byte order mark, which tells that the text is UTF-16. The manifest
  // expected below is the same text in UTF-8 without the mark.
  std::u16string manifest = u"\uFEFF<assembly name=\"\u00DCn\u00EF\"/>";
  pe::Bytes utf16;
  for (char16_t c : manifest)
    pe::Append16(utf16, static_cast<std::uint16_t>(c));
  layout.sections[2].tree->Put({pe::kTypeManifest, std::uint16_t{1}, pe::kLanguageUsEnglish},
                               {utf16, 0});
  stub = folder.Write("utf16.exe", test::MakePeImage(layout));
  std::string every = "62=";
  // Starts at 1, so the message holds each of the 255 byte values other than zero, control
  // characters and quotes among them.
  for (int byte = 1; byte < 256; ++byte) {
    // An escape such as \xFF takes four characters and the closing zero, which fit in 8.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    every += escaped;
  }
  auto source = folder.Write("every.txt", {});
  std::ofstream(source) << every << "\n";
  ASSERT_EQ(Build({"--messages", source.string()}).exitCode, 0);
  // The same package is read in three code pages, as the bytes without a character differ between
  // them. No choice may break the JSON or make the package unacceptable.
  for (const char* codePage : {"1252", "1251", "874"}) {
    SCOPED_TRACE(codePage);
    nlohmann::json report = InspectJson({"--codepage", codePage});
    EXPECT_EQ(report["resources"]["manifest"], "<assembly name=\"\xC3\x9Cn\xC3\xAF\"/>");
    EXPECT_EQ(report["accepted"], true);
  }
  // Windows-1252 has no character for 0x81, so the report shows the byte as the four characters
  // \x81 instead of dropping it.
  EXPECT_NE(InspectJson()["messages"]["62"].get<std::string>().find("\\x81"), std::string::npos);
}

TEST_F(PkgtoolInputTest, InspectShowsTheSignatureAndTheStubsArchitecture) {
  ASSERT_EQ(Build().exitCode, 0);
  ToolRun unsigned_ = Tool({"inspect", package.string()});
  EXPECT_NE(unsigned_.out.find("signature: not signed"), std::string::npos) << unsigned_.out;
  EXPECT_NE(unsigned_.out.find("stub architecture: x64"), std::string::npos) << unsigned_.out;

  // A certificate table behind the package, as a signing tool appends it.
  pe::Bytes file = Bytes(package);
  // The size before the table is added is the table's offset. Unlike the other data directories,
  // number 4 holds a place in the file and not an address in memory.
  auto end = static_cast<std::uint32_t>(file.size());
  // 24 filler bytes do for a table here, because the report checked below gives its place and
  // size.
  file.resize(file.size() + 24, 0x30);
  pe::Put32(file, kDirectories + 8 * 4, end);
  pe::Put32(file, kDirectories + 8 * 4 + 4, 24);
  std::ofstream(package, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ToolRun signed_ = Tool({"inspect", package.string()});
  // The message draws a conclusion from the order: what lies before the certificate table is
  // covered by the signature.
  EXPECT_NE(signed_.out.find("signature: Authenticode certificate table at " + std::to_string(end) +
                             ", 24 bytes; the package lies before it, so the signature covers "
                             "the package"),
            std::string::npos)
      << signed_.out;
  nlohmann::json report = InspectJson();
  EXPECT_EQ(report["signature"]["signed"], true);
  EXPECT_EQ(report["signature"]["offset"], end);
  EXPECT_EQ(report["signature"]["packageBeforeIt"], true);

  // Rebuilt from, it would lose its signature with the package cut off behind the loader.
  auto signedPackage = folder.Path() / "signed.exe";
  // Moves the signed file away from the path Build writes to. Otherwise the last check would find
  // the old file and could not tell that nothing was built.
  std::filesystem::rename(package, signedPackage);
  ToolRun rebuilt = Build({"--stub", signedPackage.string()});
  EXPECT_EQ(rebuilt.exitCode, 2);
  EXPECT_EQ(rebuilt.err, "pkgtool: --stub '" + signedPackage.string() +
                             "' is a signed package; give the bare loader.exe, or the package as "
                             "it was before it was signed\n");
  EXPECT_FALSE(std::filesystem::exists(package));
}

// Builds an installation in the test's folder, with bin/pkgtool and the stubs under share in a
// folder for each architecture. The copied tool has to find them from where it lies itself.
TEST_F(PkgtoolInputTest, ArchPicksTheInstalledStubOfThatArchitecture) {
  auto prefix = folder.Path() / "prefix";
  auto share = prefix / "share" / SETUP_PROJECT_NAME;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(share / "x86");
  std::filesystem::copy_file(PKGTOOL_PATH, prefix / "bin" / "pkgtool");
  test::PeLayout x86 = test::SampleStubLayout();
  // A PE32 image stands for x86. Only this one is installed, so a request for x64 has nothing to
  // find.
  x86.pe32 = true;
  std::filesystem::path x86Stub = share / "x86" / "loader.exe";
  std::ofstream(x86Stub, std::ios::binary)
      << test::ReadText(folder.Write("x.exe", test::MakePeImage(x86)));
  std::string tool = (prefix / "bin" / "pkgtool").string();
  // Does not use the fixture's Build, which always passes --stub and would so bypass the search
  // for an installed one.
  auto build = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"build", "--engine", engine.string(), "--app-name",
                                          "A",     "-o",       package.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return test::RunTool(folder.Path(), arguments, tool);
  };
  // With neither --arch nor --stub the tool takes the x86 stub, which the architecture reported
  // for the package confirms.
  ToolRun byDefault = build({});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("stub architecture: x86"),
            std::string::npos);
  ToolRun missing = build({"--arch", "x64"});
  EXPECT_EQ(missing.exitCode, 2);
  // The message must give the full path that was looked for, so that the packager sees where the
  // stub belongs.
  EXPECT_NE(missing.err.find((share / "x64" / "loader.exe").string()), std::string::npos)
      << missing.err;
  EXPECT_EQ(build({"--arch", "arm64"}).exitCode, 2);
  ASSERT_EQ(build({"--arch", "x64", "--stub", stub.string()}).exitCode, 0); // they agree
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("stub architecture: x64"),
            std::string::npos);
  // Given both options, the tool compares them instead of letting one win, and the message names
  // both architectures.
  ToolRun disagree = build({"--arch", "x86", "--stub", stub.string()});
  EXPECT_EQ(disagree.exitCode, 2);
  EXPECT_NE(
      disagree.err.find("--stub '" + stub.string() + "' is built for x64, not for --arch x86"),
      std::string::npos)
      << disagree.err;
  EXPECT_EQ(build({"--stub", stub.string()}).exitCode, 0); // x86 only by default: --stub decides
}

} // namespace
} // namespace setup
