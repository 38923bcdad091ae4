// The engine's kit through its C interface, on packages the project's own writer builds here:
// the command line split, everything read back, and damaged packages answered with errors.
#include "builder/package_writer.h"
#include "package_fixture.h"
#include "payload/payload_record.h"
#include "process/engine_launch.h"
#include "product_resources.h"
#include "setup_engine.h"
#include "test_platform.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace setup {
namespace {

// Drives the kit's C functions with gtest. Text goes in as UTF-16 and is compared as UTF-8, and
// the handles the kit returns are put into unique_ptr types that release them. The command line
// tests use a table of fixed lines and lines made by the project's own builder. The package tests
// build a fixture in memory, write it to a temporary folder, open it through the kit and compare
// the answers with the parts that went in. Damage is made by flipping a bit in the built bytes, or
// by cutting them short, before the file is written.
std::u16string U16(std::string_view utf8) {
  return Wtf8ToUtf16(utf8);
}

// A null result becomes a visible text, so a getter that returns nothing shows up as a failed
// comparison instead of a crash in the conversion.
std::string U8(const char16_t* text) {
  return text == nullptr ? std::string("(null)") : Utf16ToWtf8(text);
}

// unique_ptr calls its deleter only for a pointer that is not null, so these wrappers never hand
// null to the kit. That case has a test of its own further down.
struct LineFree {
  void operator()(se_command_line* line) const { se_command_line_free(line); }
};
struct PackageFree {
  void operator()(se_package* package) const { se_package_close(package); }
};
// The tests declare a stream after the package it came from. Locals are destroyed in reverse
// order, so the stream is closed while its package is still open.
struct StreamFree {
  void operator()(se_stream* stream) const { se_stream_close(stream); }
};
using Line = std::unique_ptr<se_command_line, LineFree>;
using Package = std::unique_ptr<se_package, PackageFree>;
using Stream = std::unique_ptr<se_stream, StreamFree>;

// ---- The command line ---------------------------------------------------------------------

struct LineCase {
  std::string line;
  // The fields after this one are compared only when it is SE_OK; the failing rows leave them at
  // their defaults.
  se_status status;
  std::string package = "";
  // Messages, setup data and payload, in the order they stand on the line.
  std::int32_t offsets[3] = {0, 0, 0};
  // The rest of the line with its quotes and blanks kept, while arguments holds the same text
  // split and with the quotes removed.
  const char* tail = "";
  std::vector<std::string> arguments = {};
};

TEST(EngineKitCommandLine, SplitsTheLoadersLineByTheDocumentedRule) {
  // Just one separator after the third number is dropped: three blanks in front of "two" leave a
  // tail that starts with two. Without /ZK2 as the second word, in capitals, the line is not the
  // loader's. Once it is there, a missing or malformed number is an error in the line. Offsets are
  // signed 32-bit values, so 2147483647 passes and 2147483648 does not.
  const LineCase cases[] = {
      {R"(C:\T\INS1.tmp /ZK2 C:\setup.exe 10 20 30 )", SE_OK, R"(C:\setup.exe)", {10, 20, 30}},
      {R"("C:\Temp dir\INS1.tmp" /ZK2 "C:\My Files\setup.exe" 1 2 3 /SP- /DIR="C:\A B")",
       SE_OK,
       R"(C:\My Files\setup.exe)",
       {1, 2, 3},
       R"(/SP- /DIR="C:\A B")",
       {"/SP-", "/DIR=C:\\A B"}},
      // The tail exactly as passed: its blanks and quotes, and an empty pair that yields nothing.
      {"e /ZK2 p 0 0 0   two  blanks \"\" \"q\"x",
       SE_OK,
       "p",
       {0, 0, 0},
       "  two  blanks \"\" \"q\"x",
       {"two", "blanks", "qx"}},
      // Short paths, and a long one past 260 characters.
      {R"(C:\DOCUME~1\INS12~1.TMP /ZK2 C:\PROGRA~1\SETUP~1.EXE 7 8 9 a)",
       SE_OK,
       R"(C:\PROGRA~1\SETUP~1.EXE)",
       {7, 8, 9},
       "a",
       {"a"}},
      {"e /ZK2 \"\\\\?\\C:\\" + std::string(300, 'x') + " y\\s.exe\" 4 5 6 t",
       SE_OK,
       "\\\\?\\C:\\" + std::string(300, 'x') + " y\\s.exe",
       {4, 5, 6},
       "t",
       {"t"}},
      // Tabs separate as blanks do.
      {"e\t/ZK2\tp\t1\t2\t3\tx", SE_OK, "p", {1, 2, 3}, "x", {"x"}},
      {"e /ZK2 p 1 2 3", SE_OK, "p", {1, 2, 3}},
      {"e /ZK2 p 2147483647 0 0 ", SE_OK, "p", {2147483647, 0, 0}},
      // Started by hand, or by something else.
      {"engine.exe", SE_E_NOT_FROM_LOADER},
      {"engine.exe /SP- /ZK2 p 1 2 3", SE_E_NOT_FROM_LOADER},
      {"engine.exe /zk2 p 1 2 3", SE_E_NOT_FROM_LOADER},
      {"engine.exe /ZK2", SE_E_COMMAND_LINE},
      {"engine.exe /ZK2 p 1 2", SE_E_COMMAND_LINE},
      {"engine.exe /ZK2 p 1 x 3", SE_E_COMMAND_LINE},
      {"engine.exe /ZK2 p 1 -2 3", SE_E_COMMAND_LINE},
      {"engine.exe /ZK2 p 1 2147483648 3", SE_E_COMMAND_LINE},
      {"engine.exe /ZK2 p 1 2 3x", SE_E_COMMAND_LINE},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::u16string text = U16(c.line);
    se_command_line* raw = nullptr;
    se_error error{};
    ASSERT_EQ(se_command_line_read(text.c_str(), &raw, &error), c.status) << error.text;
    Line line(raw);
    EXPECT_EQ(error.code, c.status);
    // A refused line must leave no handle behind and must come with a text as well as a code.
    if (c.status != SE_OK) {
      EXPECT_EQ(line, nullptr);
      EXPECT_NE(error.text[0], '\0');
      continue;
    }
    EXPECT_EQ(U8(se_command_line_package(line.get())), c.package);
    EXPECT_EQ(se_command_line_messages_offset(line.get()), c.offsets[0]);
    EXPECT_EQ(se_command_line_setup_data_offset(line.get()), c.offsets[1]);
    EXPECT_EQ(se_command_line_payload_offset(line.get()), c.offsets[2]);
    EXPECT_EQ(U8(se_command_line_tail(line.get())), c.tail);
    ASSERT_EQ(se_command_line_argument_count(line.get()), c.arguments.size());
    for (std::size_t i = 0; i < c.arguments.size(); ++i)
      EXPECT_EQ(U8(se_command_line_argument(line.get(), i)), c.arguments[i]);
    // The index just behind the last argument answers null; for a line with an empty tail that is
    // index 0.
    EXPECT_EQ(se_command_line_argument(line.get(), c.arguments.size()), nullptr);
  }
}

// What the loader writes, read back: paths with blanks and characters beyond ASCII, long ones,
// tails of every shape.
TEST(EngineKitCommandLine, ReadsBackWhatTheLoaderWrites) {
  const std::string engines[] = {R"(C:\T\INS0.tmp)", R"(C:\Temp Dir\INS1.tmp)",
                                 "C:\\" + std::string(280, 'e') + "\\INS2.tmp"};
  // The blanks make quotes necessary, and the runs of 280 and 300 characters take the paths past
  // the 260 of MAX_PATH.
  const std::string packages[] = {R"(D:\setup.exe)",
                                  "C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0\\My Setup.exe",
                                  "\\\\?\\C:\\" + std::string(300, 'p') + "\\s.exe"};
  const std::string tails[] = {"", "/SP-", "  /SP-  \"a b\" c ", "\xE6\x97\xA5 \"\""};
  // Three engines, three packages and four tails make 36 lines, so each form of one part is tried
  // beside each form of the others.
  for (const std::string& engine : engines)
    for (const std::string& package : packages)
      for (const std::string& tail : tails) {
        std::string written =
            BuildEngineCommandLine(engine, BuildEngineParameters(package, 11, 22, 33, tail));
        SCOPED_TRACE(written);
        std::u16string text = U16(written);
        se_command_line* raw = nullptr;
        // The error pointer may be null; the status alone must then do.
        ASSERT_EQ(se_command_line_read(text.c_str(), &raw, nullptr), SE_OK);
        Line line(raw);
        EXPECT_EQ(U8(se_command_line_package(line.get())), package);
        EXPECT_EQ(se_command_line_payload_offset(line.get()), 33);
        EXPECT_EQ(U8(se_command_line_tail(line.get())), tail);
        // The switch is asked for in lower case and without its slash, so the match must ignore
        // case. The answer is compared with a bool and therefore has to be exactly 1 or 0.
        EXPECT_EQ(se_command_line_switch(line.get(), "sp-"),
                  tail.find("/SP-") != std::string::npos);
      }
}

TEST(EngineKitCommandLine, TheOwnLineIsWindowsOwn) {
  // A made-up address that is never dereferenced. It shows that the failing call itself sets the
  // handle to null, which a null start value could not prove.
  se_command_line* raw = reinterpret_cast<se_command_line*>(1);
  se_error error{};
  EXPECT_EQ(se_command_line_read(nullptr, &raw, &error), SE_E_UNSUPPORTED);
  EXPECT_EQ(raw, nullptr);
  // The line is a good one, so the missing place for the handle is the only reason to refuse it.
  EXPECT_EQ(se_command_line_read(u"e /ZK2 p 1 2 3", nullptr, &error), SE_E_ARGUMENT);
}

// ---- Packages -----------------------------------------------------------------------------

// "日本語" in code page 932, and in UTF-8.
constexpr const char* kJapanese932 = "\x93\xfa\x96\x7b\x8c\xea";
// Three characters in both forms: six bytes in code page 932, nine here. An unconverted text
// therefore cannot pass for a converted one.
constexpr const char* kJapaneseUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";

// Keeps the inputs beside the built bytes, so that a test compares the kit's answers with what
// went in.
struct BuiltFixture {
  BuiltPackage built;
  test::FixtureOptions options;
  Bytes setupData; // the engine's own, behind the header's block
};

// The order of the steps matters. The payload is set before its record is made from it, and the
// stub gets its resources and its record before SoundParts turns the options into parts. A change
// to the options after that would be missing from the package while the tests still compared
// against it.
BuiltFixture BuildFixture(bool recordTexts, const PackageOverrides& overrides = {},
                          bool recordPayload = true) {
  BuiltFixture fixture;
  test::FixtureOptions& options = fixture.options;
  options.appName = std::string(kJapanese932) + " App";
  // Two placeholders and a doubled percent sign, so that one message serves the raw, the wide and
  // the filled comparison.
  options.messages[1] = std::string(kJapanese932) + " %1 and %2, 100%%";
  options.payload = test::SampleEngine(70000, 7);
  if (recordTexts) {
    pkgtool::ProductDetails details;
    details.appName = "App";
    details.originalFilename = "setup.exe";
    // Japanese, to go with code page 932. Without these details the kit falls back to code page
    // 1252, as a test below checks.
    details.languageId = 0x0411;
    details.codePage = 932;
    options.stub = pkgtool::ApplyProductResources(options.stub, details);
  }
  if (recordPayload)
    options.stub = WithPayloadRecord(options.stub, options.payload);
  PackageParts parts = test::SoundParts(options);
  fixture.setupData = test::SampleEngine(9000, 3);
  // Goes behind the header's block that SoundParts has made. The kit counts only these 9000 bytes
  // as the setup data's size.
  parts.setupData.insert(parts.setupData.end(), fixture.setupData.begin(), fixture.setupData.end());
  fixture.built = BuildPackage(parts, overrides);
  return fixture;
}

// The offsets come from the table passed in and not from the file, so a test can alter a table and
// get a line that does not match its package.
std::u16string LineFor(const std::filesystem::path& package, const OffsetTable& table,
                       std::string_view tail = "/SP- x") {
  return U16(BuildEngineCommandLine(
      "C:\\T\\INS1.tmp", BuildEngineParameters(package.string(), table.OffsetMessages,
                                               table.OffsetSetupData, table.OffsetPayload, tail)));
}

// Returns an empty pointer when the open is meant to fail, and leaves the error with the caller
// for closer checks. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
Package Open(const std::filesystem::path& path, se_status expected, se_error& error) {
  std::u16string text = U16(path.string());
  se_package* raw = nullptr;
  EXPECT_EQ(se_package_open_path(text.c_str(), &raw, &error), expected) << error.text;
  return Package(raw);
}

// Reads pieces of the given size until a read brings nothing or a status other than SE_OK ends it.
// That status has to be the one in last, so with the default any error fails the test.
Bytes ReadAll(se_stream* stream, std::size_t piece, se_status last = SE_OK) {
  Bytes bytes;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    std::size_t got = 0;
    se_error error{};
    se_status status = se_stream_read(stream, buffer.data(), buffer.size(), &got, &error);
    // Done before the status is looked at, because the read that reports damage still delivers
    // bytes.
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (status != SE_OK) {
      EXPECT_EQ(status, last) << error.text;
      return bytes;
    }
    if (got == 0)
      return bytes;
  }
}

TEST(EngineKitPackage, ReadsBackEveryFieldMessageAndByte) {
  test::TempFolder folder;
  BuiltFixture fixture = BuildFixture(/*recordTexts=*/true);
  std::filesystem::path path = folder.Write("setup.exe", fixture.built.bytes);
  const OffsetTable& table = fixture.built.table;

  // Opened through a command line and not by path, so the offsets on the line are held against the
  // package too.
  std::u16string text = LineFor(path, table);
  se_command_line* rawLine = nullptr;
  ASSERT_EQ(se_command_line_read(text.c_str(), &rawLine, nullptr), SE_OK);
  Line line(rawLine);
  se_error error{};
  se_package* rawPackage = nullptr;
  ASSERT_EQ(se_package_open(line.get(), &rawPackage, &error), SE_OK) << error.text;
  Package package(rawPackage);

  se_package_info info{};
  ASSERT_EQ(se_package_info_get(package.get(), &info, &error), SE_OK);
  EXPECT_EQ(info.file_size, static_cast<std::int32_t>(fixture.built.bytes.size()));
  EXPECT_EQ(info.offset_table, fixture.built.marker.OffsetTableOffset);
  EXPECT_EQ(info.offset_payload, table.OffsetPayload);
  EXPECT_EQ(info.offset_engine, table.OffsetEngine);
  EXPECT_EQ(info.payload_size, 70000);
  // The engine's own bytes only; the header's block in front of them is not part of this size.
  EXPECT_EQ(info.setup_data_size, 9000);
  EXPECT_EQ(info.code_page, 932u);
  EXPECT_EQ(info.language, 0x0411);
  EXPECT_EQ(info.texts_recorded, 1);

  // Messages: the package's bytes, UTF-16, and filled.
  const char* raw = nullptr;
  ASSERT_EQ(se_message(package.get(), 1, &raw, &error), SE_OK);
  // Still in code page 932: the narrow getter does not convert.
  EXPECT_EQ(std::string(raw), fixture.options.messages[1]);
  for (int i = 0; i < SE_MESSAGE_COUNT; ++i) {
    ASSERT_EQ(se_message(package.get(), i, &raw, &error), SE_OK);
    EXPECT_EQ(std::string(raw), fixture.options.messages[static_cast<std::size_t>(i)]);
  }
  const char16_t* wide = nullptr;
  ASSERT_EQ(se_message_w(package.get(), 1, &wide, &error), SE_OK);
  // Only the encoding has changed; the placeholders and the doubled percent sign stay until the
  // message is filled.
  EXPECT_EQ(U8(wide), std::string(kJapaneseUtf8) + " %1 and %2, 100%%");
  const char16_t* arguments[] = {u"\u5c71", u"C:\\a b"};
  char16_t* filled = nullptr;
  // The first argument takes the place of %1, the second that of %2, and %% becomes a single
  // percent sign.
  ASSERT_EQ(se_message_format_w(package.get(), 1, arguments, 2, &filled, &error), SE_OK);
  EXPECT_EQ(U8(filled), std::string(kJapaneseUtf8) + " \xE5\xB1\xB1 and C:\\a b, 100%");
  se_free(filled);
  // One index above the last message and one below the first; both are refused.
  EXPECT_EQ(se_message(package.get(), 145, &raw, &error), SE_E_ARGUMENT);
  EXPECT_EQ(se_message_w(package.get(), -1, &wide, &error), SE_E_ARGUMENT);

  // The setup header.
  const char* bytes = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(se_header_string(package.get(), 0, &bytes, &length, &error), SE_OK);
  EXPECT_EQ(std::string(bytes, length), fixture.options.appName);
  ASSERT_EQ(se_header_string_w(package.get(), 0, &wide, &error), SE_OK);
  EXPECT_EQ(U8(wide), std::string(kJapaneseUtf8) + " App");
  const std::uint8_t* fixed = nullptr;
  ASSERT_EQ(se_header_fixed(package.get(), &fixed, &error), SE_OK);
  EXPECT_EQ(fixed[50] & 1, 0);
  EXPECT_EQ(se_header_string(package.get(), 7, &bytes, &length, &error), SE_E_ARGUMENT);

  // The streams, in pieces of several sizes, and after seeks.
  se_stream* rawStream = nullptr;
  ASSERT_EQ(se_stream_open(package.get(), SE_STREAM_SETUP_DATA, &rawStream, &error), SE_OK);
  Stream setupData(rawStream);
  EXPECT_EQ(se_stream_size(setupData.get()), 9000);
  EXPECT_EQ(ReadAll(setupData.get(), 4096), fixture.setupData);
  // Ten bytes are left from here, so pieces of 3 arrive as 3, 3, 3 and 1.
  ASSERT_EQ(se_stream_seek(setupData.get(), 8990, &error), SE_OK);
  EXPECT_EQ(ReadAll(setupData.get(), 3),
            Bytes(fixture.setupData.end() - 10, fixture.setupData.end()));
  // One past the size of 9000.
  EXPECT_EQ(se_stream_seek(setupData.get(), 9001, &error), SE_E_ARGUMENT);

  ASSERT_EQ(se_stream_open(package.get(), SE_STREAM_PAYLOAD, &rawStream, &error), SE_OK);
  Stream payload(rawStream);
  EXPECT_EQ(se_stream_size(payload.get()), 70000);
  // More than one read: 65536 bytes and then the remaining 4464.
  EXPECT_EQ(ReadAll(payload.get(), 65536), fixture.options.payload);
  EXPECT_EQ(se_stream_position(payload.get()), 70000);

  // The fixture's second record, inside the header's block.
  ASSERT_EQ(se_stream_open(package.get(), SE_STREAM_HEADER_BLOCK, &rawStream, &error), SE_OK);
  Stream rest(rawStream);
  // Encoded afresh here, so it must stay equal to the second record the fixture writes.
  Bytes expected = EncodeSetupRecord({{"engine data"}, Bytes(10, 1), std::nullopt});
  EXPECT_EQ(ReadAll(rest.get(), 5), expected);
  // A seek backwards after the stream was read to its end; reading must resume at byte 4.
  ASSERT_EQ(se_stream_seek(rest.get(), 4, &error), SE_OK);
  Bytes again = ReadAll(rest.get(), 100);
  EXPECT_EQ(again, Bytes(expected.begin() + 4, expected.end()));
}

TEST(EngineKitPackage, WithoutARecordTheTextsAreTheDefaultsAndThePayloadUnchecked) {
  test::TempFolder folder;
  BuiltFixture fixture = BuildFixture(/*recordTexts=*/false, {}, /*recordPayload=*/false);
  se_error error{};
  Package package = Open(folder.Write("setup.exe", fixture.built.bytes), SE_OK, error);
  se_package_info info{};
  ASSERT_EQ(se_package_info_get(package.get(), &info, &error), SE_OK);
  EXPECT_EQ(info.code_page, 1252u);
  EXPECT_EQ(info.texts_recorded, 0);
  EXPECT_EQ(info.payload_recorded, 0);
  // A missing record has a status of its own, so a caller can tell a payload that was never
  // recorded from a damaged one.
  EXPECT_EQ(se_payload_check(package.get(), &error), SE_E_PAYLOAD_UNCHECKED);
  const char16_t* wide = nullptr;
  ASSERT_EQ(se_message_w(package.get(), 0, &wide, &error), SE_OK);
  EXPECT_EQ(U8(wide), "Message 0");
  // Its payload stream reads to the end without a verdict.
  se_stream* raw = nullptr;
  ASSERT_EQ(se_stream_open(package.get(), SE_STREAM_PAYLOAD, &raw, &error), SE_OK);
  Stream payload(raw);
  EXPECT_EQ(ReadAll(payload.get(), 4096), fixture.options.payload);
}

TEST(EngineKitPayload, AChangedPayloadIsDamagedAtTheStreamsEndAndInOneCall) {
  test::TempFolder folder;
  BuiltFixture fixture = BuildFixture(/*recordTexts=*/true);
  se_error error{};
  Package sound = Open(folder.Write("sound.exe", fixture.built.bytes), SE_OK, error);
  se_package_info info{};
  ASSERT_EQ(se_package_info_get(sound.get(), &info, &error), SE_OK);
  EXPECT_EQ(info.payload_recorded, 1);
  // The digest the kit hands out is compared with one computed here from the payload that went in.
  EXPECT_EQ(Sha256Digest(std::to_array(info.payload_sha256)), Sha256Of(fixture.options.payload));
  EXPECT_EQ(se_payload_check(sound.get(), &error), SE_OK) << error.text;

  Bytes changed = fixture.built.bytes;
  // Near the end, but not always in the last read. With pieces of 4096 this byte arrives in the
  // 17th read while the 18th reaches the end, so the verdict must wait for the whole payload.
  std::size_t at = static_cast<std::size_t>(fixture.built.table.OffsetPayload) + 69000;
  changed[at] ^= 1;
  // Opening still succeeds: the payload's bytes are judged only by the check or by reading the
  // stream.
  Package damaged = Open(folder.Write("damaged.exe", changed), SE_OK, error);
  EXPECT_EQ(se_payload_check(damaged.get(), &error), SE_E_PAYLOAD_DAMAGED);
  EXPECT_NE(std::string(error.text).find("SHA-256"), std::string::npos) << error.text;

  // Every byte is delivered; the read that reaches the end says damaged, in pieces of any size.
  for (std::size_t piece : {1000u, 4096u, 70000u}) {
    se_stream* raw = nullptr;
    ASSERT_EQ(se_stream_open(damaged.get(), SE_STREAM_PAYLOAD, &raw, &error), SE_OK);
    Stream stream(raw);
    Bytes read = ReadAll(stream.get(), piece, SE_E_PAYLOAD_DAMAGED);
    // The payload ends where the engine's stream begins, so the two offsets bound it.
    EXPECT_EQ(read, Bytes(changed.begin() + fixture.built.table.OffsetPayload,
                          changed.begin() + fixture.built.table.OffsetEngine));
    // Read again from the start: checked again.
    ASSERT_EQ(se_stream_seek(stream.get(), 0, &error), SE_OK);
    ReadAll(stream.get(), piece, SE_E_PAYLOAD_DAMAGED);
  }
  // A sound payload read to its end says nothing.
  se_stream* raw = nullptr;
  ASSERT_EQ(se_stream_open(sound.get(), SE_STREAM_PAYLOAD, &raw, &error), SE_OK);
  Stream stream(raw);
  EXPECT_EQ(ReadAll(stream.get(), 3000), fixture.options.payload);

  // A record for another extent (a payload that grew) is damaged too.
  test::FixtureOptions options;
  // The record describes 10 bytes while the package carries 20 of the same value.
  options.stub = WithPayloadRecord(options.stub, Bytes(10, 1));
  options.payload = Bytes(20, 1);
  Bytes grown = BuildPackage(test::SoundParts(options)).bytes;
  Package other = Open(folder.Write("grown.exe", grown), SE_OK, error);
  EXPECT_EQ(se_payload_check(other.get(), &error), SE_E_PAYLOAD_DAMAGED);
}

// A signature lies behind the package; the offsets stay as they are.
TEST(EngineKitPackage, OpensASignedPackage) {
  test::TempFolder folder;
  PackageOverrides overrides;
  // These bytes stand behind the package, so they count in file_size but not in total_size.
  overrides.trailing = Bytes(3000, 0xC5);
  BuiltFixture fixture = BuildFixture(/*recordTexts=*/true, overrides);
  se_error error{};
  Package package = Open(folder.Write("signed.exe", fixture.built.bytes), SE_OK, error);
  se_package_info info{};
  ASSERT_EQ(se_package_info_get(package.get(), &info, &error), SE_OK);
  EXPECT_EQ(info.setup_data_size, 9000);
  EXPECT_EQ(info.total_size + 3000, info.file_size);
}

TEST(EngineKitPackage, DamageIsAnErrorWithATextNeverACrash) {
  test::TempFolder folder;
  BuiltFixture fixture = BuildFixture(/*recordTexts=*/true);
  const Bytes& sound = fixture.built.bytes;
  const OffsetTable& table = fixture.built.table;
  // Works on a copy, so each case starts from the sound package and differs from it in one bit.
  auto flipped = [&](std::size_t at) {
    Bytes bytes = sound;
    bytes[at] ^= 0x40;
    return bytes;
  };
  struct DamageCase {
    const char* what;
    Bytes bytes;
    se_status status;
  };
  std::size_t tableAt = static_cast<std::size_t>(fixture.built.marker.OffsetTableOffset);
  // Where the marker is not found, as in an empty file, the answer is that this is no package.
  // Once it is found, a fault in what follows counts as damage.
  const DamageCase cases[] = {
      {"no marker", flipped(kMarkerOffset), SE_E_NOT_A_PACKAGE},
      {"the marker's complement", flipped(kMarkerOffset + 8), SE_E_DAMAGED},
      {"the offset table's identifier", flipped(tableAt), SE_E_DAMAGED},
      {"a messages chunk", flipped(static_cast<std::size_t>(table.OffsetMessages) + 20),
       SE_E_DAMAGED},
      {"the setup data identifier", flipped(static_cast<std::size_t>(table.OffsetSetupData)),
       SE_E_DAMAGED},
      {"the setup header's block",
       flipped(static_cast<std::size_t>(table.OffsetSetupData) + kSetupDataIdSize + 20),
       SE_E_DAMAGED},
      {"cut short", Bytes(sound.begin(), sound.end() - 100), SE_E_DAMAGED},
      {"empty", Bytes(), SE_E_NOT_A_PACKAGE},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    se_error error{};
    Package package = Open(folder.Write("damaged.exe", c.bytes), c.status, error);
    // A failed open must leave the handle null, whatever stage it had reached.
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(error.code, c.status);
    EXPECT_NE(std::string(error.text), "");
  }

  // A missing file is the system's error, with its code.
  se_error error{};
  Open(folder.Path() / "missing.exe", SE_E_IO, error);
  // File not found, which has the number 2 both as a Windows error and as ENOENT.
  EXPECT_EQ(error.system_code, 2);

  // The command line's offsets must be this package's.
  std::filesystem::path path = folder.Write("setup.exe", sound);
  OffsetTable other = table;
  // The file is sound and the other offsets agree, so this single step is the only cause of the
  // refusal below.
  other.OffsetPayload += 1;
  std::u16string text = LineFor(path, other);
  se_command_line* rawLine = nullptr;
  ASSERT_EQ(se_command_line_read(text.c_str(), &rawLine, nullptr), SE_OK);
  Line line(rawLine);
  se_package* raw = nullptr;
  EXPECT_EQ(se_package_open(line.get(), &raw, &error), SE_E_DAMAGED);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(se_package_open(nullptr, &raw, &error), SE_E_ARGUMENT);

  // Any one byte changed where the kit reads (the stub's resources, then everything from the
  // messages on; it never reads the engine's stream): an answer every time, and whatever opens
  // reads its streams to the end.
  std::vector<std::size_t> places;
  // Each place costs a file written and opened, so the bytes are sampled: every 11th up to the
  // payload, every 7th from the messages to the end.
  for (std::size_t at = 0; at < static_cast<std::size_t>(table.OffsetPayload); at += 11)
    places.push_back(at);
  for (std::size_t at = static_cast<std::size_t>(table.OffsetMessages); at < sound.size(); at += 7)
    places.push_back(at);
  for (std::size_t at : places) {
    Bytes bytes = flipped(at);
    std::u16string damagedPath = U16(folder.Write("sweep.exe", bytes).string());
    se_package* opened = nullptr;
    se_status status = se_package_open_path(damagedPath.c_str(), &opened, &error);
    // Owned before the assertion below, which leaves the test when it fails; the package is closed
    // even then.
    Package package(opened);
    ASSERT_TRUE(status == SE_OK || status == SE_E_DAMAGED || status == SE_E_NOT_A_PACKAGE)
        << at << ": " << status << " " << error.text;
    // A flipped bit may fall where opening does not look, so SE_OK is a valid answer and the
    // streams are tried next.
    if (status != SE_OK)
      continue;
    for (se_stream_kind kind : {SE_STREAM_SETUP_DATA, SE_STREAM_PAYLOAD, SE_STREAM_HEADER_BLOCK}) {
      se_stream* stream = nullptr;
      if (se_stream_open(package.get(), kind, &stream, &error) == SE_OK) {
        Stream owned(stream);
        std::uint8_t buffer[1000];
        // Starts above zero so that the first read is made. The loop then ends on an empty read or
        // on an error such as a damaged payload; neither is compared here.
        std::size_t got = 1;
        while (got > 0 && se_stream_read(stream, buffer, sizeof buffer, &got, &error) == SE_OK) {
        }
      }
    }
  }
}

TEST(EngineKitPackage, NullHandlesAreArgumentErrors) {
  se_error error{};
  const char* text = nullptr;
  EXPECT_EQ(se_message(nullptr, 0, &text, &error), SE_E_ARGUMENT);
  EXPECT_EQ(se_package_info_get(nullptr, nullptr, &error), SE_E_ARGUMENT);
  EXPECT_EQ(se_stream_read(nullptr, nullptr, 0, nullptr, &error), SE_E_ARGUMENT);
  // Both pointers are null, so the status has to come back without an error being filled in.
  EXPECT_EQ(se_payload_check(nullptr, nullptr), SE_E_ARGUMENT);
  // This call has no status to return, so -1 stands for the bad handle.
  EXPECT_EQ(se_stream_size(nullptr), -1);
  // The four release calls return nothing; getting past them is the test.
  se_package_close(nullptr);
  se_stream_close(nullptr);
  se_command_line_free(nullptr);
  se_free(nullptr);
  EXPECT_STREQ(se_status_text(SE_E_PAYLOAD_DAMAGED), "the payload is damaged");
}

// ---- Reports ------------------------------------------------------------------------------

TEST(EngineKitReport, TakesTheLoadersLineForm) {
  test::TempFolder folder;
  BuiltFixture fixture = BuildFixture(/*recordTexts=*/false);
  se_error error{};
  Package package = Open(folder.Write("my setup.exe", fixture.built.bytes), SE_OK, error);
  testing::internal::CaptureStderr();
  EXPECT_EQ(se_report_failure_w(package.get(), 300, u"Two\r\nlines", &error), SE_OK);
  EXPECT_EQ(se_report_message(package.get(), SE_MESSAGE_SETUP_CORRUPT, &error), SE_OK);
  EXPECT_EQ(se_report_failure_w(nullptr, 301, u"No package.", &error), SE_OK);
  // The prefix is the file's name without its folder, and it is left out when there is no package.
  // The line break inside the first text becomes one blank, and a full stop is added because the
  // text has none. The texts that end in "!" or "." stay as they are.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "my setup.exe: error 300: Two lines.\n"
            "my setup.exe: error 110: Test: the package is damaged!\n"
            "error 301: No package.\n");
  // Outside the range of error numbers the kit accepts, so the call is refused as an argument
  // error.
  EXPECT_EQ(se_report_failure_w(package.get(), 70000, u"x", &error), SE_E_ARGUMENT);
  EXPECT_STREQ(se_exit_code_meaning(SE_EXIT_CANCELLED),
               "the user cancelled the installation (ERROR_INSTALL_USEREXIT)");
}

} // namespace
} // namespace setup
