// pkgtool verify and inspect: what they say of sound, damaged and foreign files in the packager's
// words, a payload outside the file, JSON that stays valid whatever the package holds, and the
// memory they take for inputs that ask for more; every run a real process on real files.
#include "package_fixture.h"
#include "pe/pe_image.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace setup {
namespace {

using test::ToolRun;

// Each test runs the tool on a file prepared in the fixture's folder and compares exit codes,
// output text and JSON. Mostly that is a package built first; damage is then patched into a copy
// of its bytes, partly at offsets read from the tool's own JSON report, and saved under another
// name, so the sound package stays usable. For verify and inspect, 0 means accepted, 4 a file that
// was read but rejected, and 3 a path that cannot be read as a file.
class PkgtoolVerifyInspectTest : public test::PkgtoolFolderTest {};

TEST_F(PkgtoolVerifyInspectTest, BuildThenVerifyAndInspect) {
  ToolRun built = Build({"--skip-prompt", "--header-string", "3=third"});
  // Stops the test on failure, because every step below reads the package this build writes.
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Tool({"verify", package.string()}).exitCode, 0);

  ToolRun inspected = Tool({"inspect", package.string(), "--json"});
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  // These are searched as raw text, so they also pin the compact layout, with no space after a
  // colon.
  for (const char* expected : {"\"accepted\":true", "\"skipStartupPrompt\":true", "\"My App\"",
                               "\"third\"", "\"62\":\"Error\"", "\"name\":\"engine Adler-32\""})
    EXPECT_NE(inspected.out.find(expected), std::string::npos) << expected;
  // A line break inside a string value would have to be escaped in JSON, so the only raw newline
  // is the one that ends the output.
  EXPECT_EQ(std::count(inspected.out.begin(), inspected.out.end(), '\n'), 1); // one object

  ToolRun text = Tool({"inspect", package.string()});
  EXPECT_NE(text.out.find("the loader accepts this package"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(package.string() + ".partial"));
}

TEST_F(PkgtoolVerifyInspectTest, DamagedAndForeignFilesAreReportedNotCrashedOn) {
  ASSERT_EQ(Build().exitCode, 0);
  std::string bytes = test::ReadText(package);
  // A fixed seed gives the same noise on every run, so a failure can be reproduced.
  std::mt19937 random(11);
  std::string noise(5000, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  std::string flipped = bytes;
  // XOR with a nonzero value is sure to change the byte, whatever it held, while the file keeps
  // its length. Counting from the end needs a package of at least 200 bytes.
  flipped[flipped.size() - 200] ^= 0x10; // inside the setup data or the table's neighbours
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"random", noise},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"one byte short", bytes.substr(0, bytes.size() - 1)},
      {"flipped", flipped},
  };
  for (const auto& [name, content] : rows) {
    SCOPED_TRACE(name);
    auto file = folder.Path() / (std::string(name) + ".exe");
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the tool starts. Binary mode keeps newline bytes in the noise from being translated.
    std::ofstream(file, std::ios::binary) << content;
    ToolRun verified = Tool({"verify", file.string()});
    EXPECT_EQ(verified.exitCode, 4);
    // One newline means one line of diagnosis, however badly the file is damaged.
    EXPECT_EQ(std::count(verified.err.begin(), verified.err.end(), '\n'), 1) << verified.err;
    EXPECT_EQ(Tool({"inspect", file.string(), "--json"}).exitCode, 4);
  }
  EXPECT_EQ(Tool({"verify", (folder.Path() / "missing.exe").string()}).exitCode, 3);
}

TEST_F(PkgtoolVerifyInspectTest, VerifySaysWhatIsWrongInThePackagersWords) {
  ASSERT_EQ(Build().exitCode, 0);
  nlohmann::json report = InspectJson();
  pe::Bytes good = ReadBytes(package);
  // Offsets come from the report, not from constants, so the patches still hit their fields when
  // the stub or engine changes size.
  auto tableAt = static_cast<std::size_t>(report["marker"]["offsetTableOffset"].get<int>());
  auto engineAt = static_cast<std::size_t>(report["offsetTable"]["offsetEngine"].get<int>());
  pe::Bytes damagedEngine = good;
  damagedEngine[engineAt + 40] ^= 0x55;
  pe::Bytes messagesOutside = good;
  pe::Put32(messagesOutside, tableAt + 32, 0x7FFFFFF0); // OffsetMessages
  pe::Bytes messagesAtTheEngine = good;                 // inside the file, but not the messages
  // The offset passes a bounds check here, so only a check of the data found there can reject it.
  pe::Put32(messagesAtTheEngine, tableAt + 32, static_cast<std::uint32_t>(engineAt));
  pe::Bytes tableOutside = good;
  pe::Put32(tableOutside, 0x34, 0x7FFFFF00);
  // The second word is the bitwise complement of the first: 0x7FFFFF00 pairs with 0x800000FF.
  // Keeping the two consistent leaves the table's position as the thing to complain about.
  pe::Put32(tableOutside, 0x38, ~0x7FFFFF00u);
  const std::tuple<const char*, pe::Bytes, const char*> rows[] = {
      {"a bare stub", ReadBytes(stub), "not a package (a bare loader stub?)"},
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
    EXPECT_EQ(verified.err, "pkgtool: " + path.string() + ": " + expected + "\n");
    ToolRun inspected = Tool({"inspect", path.string()});
    EXPECT_NE(inspected.out.find(expected), std::string::npos) << inspected.out;
    // The compression library's name must not leak into text meant for the packager.
    EXPECT_EQ(inspected.out.find("zlib"), std::string::npos) << inspected.out;
  }

  std::string there = folder.Path().string();
  // A folder stands in for each kind of input file here: a package, a message source and a loader
  // stub. All must end with 3, like a missing file, not with 4.
  for (std::vector<std::string> command :
       {std::vector<std::string>{"verify", there},
        {"inspect", there},
        {"messages", "compile", there, "-o", (folder.Path() / "m.bin").string()},
        BuildArgs().Stub(there).AppName("A").Arguments()}) {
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
TEST_F(PkgtoolVerifyInspectTest, PayloadOutsideTheFileIsAWarningAndDamageAgainstItsRecord) {
  ASSERT_EQ(Build().exitCode, 0);
  nlohmann::json report = InspectJson();
  auto tableAt = static_cast<std::size_t>(report["marker"]["offsetTableOffset"].get<int>());
  const auto size = static_cast<std::int64_t>(report["size"].get<std::int64_t>());
  const auto payloadAt = report["offsetTable"]["offsetPayload"].get<std::int64_t>();
  const std::pair<const char*, std::int64_t> rows[] = {
      {"one past the end", size + 1}, // the end itself is an empty payload's place
      {"far past the end", 0x7FFFFFF0},
      {"negative", -1},
  };
  for (bool recorded : {false, true}) {
    for (const auto& [name, offset] : rows) {
      SCOPED_TRACE(std::string(name) + (recorded ? ", recorded" : ", not recorded"));
      // Read afresh for each row, so neither an earlier offset nor a removed record carries over.
      pe::Bytes bytes = ReadBytes(package);
      if (!recorded)
        test::ForgetPayloadRecord(bytes);
      // The cast stores -1 as 0xFFFFFFFF, yet the expected warning prints -1, so the tool has to
      // read this field as signed.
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
      if (recorded) {
        EXPECT_EQ(verified.exitCode, 4);
        EXPECT_EQ(verified.out, "");
        // The warning is still printed, and comes before the error that rejects the file.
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
        EXPECT_EQ(test::FirstLine(verified.out),
                  path.string() + ": ok; " + test::kPayloadNotRecorded + "\n");
        EXPECT_EQ(verified.err, warning);
        EXPECT_EQ(inspected.exitCode, 0);
        EXPECT_EQ(json["accepted"], true);
        EXPECT_EQ(json["payload"]["state"], "not recorded");
      }
      // Must hold before element 0 is read below. The JSON carries the bare warning, so the
      // comparison adds the prefix, path and newline that the error stream has.
      ASSERT_EQ(json["warnings"].size(), 1u);
      EXPECT_EQ("pkgtool: warning: " + path.string() + ": " +
                    json["warnings"][0].get<std::string>() + "\n",
                warning);
    }
  }
  // The rows above wrote only to far.exe, so this package is still as built.
  ToolRun sound = Tool({"verify", package.string()});
  EXPECT_EQ(sound.err, ""); // the sound package: no warning, and its payload as recorded
  EXPECT_EQ(test::FirstLine(sound.out), package.string() + ": ok\n");
}

TEST_F(PkgtoolVerifyInspectTest, JsonIsValidForAUtf16ManifestAndEveryByte) {
  test::PeLayout layout = test::SampleStubLayout();
  // Starts with a byte order mark, which the expected UTF-8 text lacks; U+00DC must come out there
  // as the bytes C3 9C.
  std::u16string manifest = u"\uFEFF<assembly name=\"\u00DCn\u00EF\"/>";
  pe::Bytes utf16;
  for (char16_t c : manifest)
    pe::Append16(utf16, static_cast<std::uint16_t>(c));
  layout.sections[2].tree->Put({pe::kTypeManifest, std::uint16_t{1}, pe::kLanguageUsEnglish},
                               {utf16, 0});
  // Replaces the fixture's stub, so it has to come before the build.
  stub = folder.Write("utf16.exe", test::MakePeImage(layout));
  std::string every = "62=";
  // Starts at 1, leaving out the zero byte. Each value becomes four plain characters, such as \x0A
  // for 10, so the source file holds no raw control bytes and the tool does the decoding.
  for (int byte = 1; byte < 256; ++byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    every += escaped;
  }
  auto source = folder.Write("every.txt", {});
  std::ofstream(source) << every << "\n";
  ASSERT_EQ(Build({"--messages", source.string()}).exitCode, 0);
  for (const char* codePage : {"1252", "1251", "874"}) {
    SCOPED_TRACE(codePage);
    nlohmann::json report = InspectJson({"--codepage", codePage});
    EXPECT_EQ(report["resources"]["manifest"], "<assembly name=\"\xC3\x9Cn\xC3\xAF\"/>");
    EXPECT_EQ(report["accepted"], true);
  }
  // Looks for the four visible characters \x81; a lone 0x81 byte would not be valid UTF-8 and so
  // not valid JSON.
  EXPECT_NE(InspectJson()["messages"]["62"].get<std::string>().find("\\x81"), std::string::npos);
}

// The bound docs/pkgtool.md states for inspect, verify and build: 64 MiB plus 16 times the size of
// the inputs.
constexpr long kMemoryBaseKiB = 64 * 1024;
// For 1 MiB of inputs the bound is 65536 + 16 * 1048576 / 1024 = 81920 KiB.
constexpr long kMemoryPerInputByte = 16;

TEST_F(PkgtoolVerifyInspectTest, MemoryStaysBoundedForInputsThatAskForMore) {
  const std::pair<const char*, pe::Bytes> files[] = {
      // Read with a copy of its name for every entry, 1 GB.
      {"two long names under thousands of languages", test::NameHeavyImage()},
  };
  for (const auto& [name, bytes] : files) {
    auto path = folder.Write("heavy.exe", bytes);
    // The same file gets a different verdict by role: rejected as a package (4), refused as a stub
    // (2), accepted as an engine (0).
    const std::tuple<const char*, std::vector<std::string>, int> runs[] = {
        {"inspect", {"inspect", path.string()}, 4},
        {"inspect --json", {"inspect", path.string(), "--json"}, 4},
        {"verify", {"verify", path.string()}, 4},
        {"build --stub", BuildArgs().Stub(path).AppName("A"), 2},
        // The engine's own resources are not pkgtool's to judge; only its manifest is read.
        {"build --engine", BuildArgs().Engine(path).AppName("A"), 0},
    };
    for (const auto& [command, arguments, exitCode] : runs) {
      SCOPED_TRACE(std::string(name) + ", " + command);
      ToolRun run = Tool(arguments);
      EXPECT_EQ(run.exitCode, exitCode) << run.err;
#if !defined(__SANITIZE_ADDRESS__) // the sanitizers' own shadow memory and quarantine
      // The fixture's stub and engine count towards every run, even for inspect and verify, which
      // are given only the heavy file.
      auto inputs = static_cast<long>(bytes.size() + std::filesystem::file_size(stub) +
                                      std::filesystem::file_size(engine));
      // Multiplying before dividing keeps inputs under 1 KiB from rounding to nothing. Where long
      // has 32 bits, the product fits only for inputs below 128 MiB.
      EXPECT_LT(run.peakKiB, kMemoryBaseKiB + kMemoryPerInputByte * inputs / 1024);
#endif
    }
  }
}

} // namespace
} // namespace setup
