// pkgtool and the program's resources: the icon and version information it writes into the
// stub, what inspect lists, reproducible output, its refusals, the faults of damaged input, and
// the stub and messages an installed pkgtool finds by itself.
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe/pe_image.h"
#include "pe/version_info.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace setup {
namespace {

using test::ToolRun;

// Each test runs pkgtool as a process through Build or Tool, then reads the package it wrote back
// from disk, either with the pe classes directly or through verify and inspect. Nothing is handed
// over in memory, so what is checked is what lies in the file.
class PkgtoolResourcesTest : public test::PkgtoolFolderTest {
protected:
  // The base class goes first: it writes the stub and the engine that Build later names on the
  // command line.
  void SetUp() override {
    PkgtoolFolderTest::SetUp();
    package = folder.Path() / "my-setup.exe";
    // Each image has its own size and its own second argument to IconBitmap, so an exchanged or
    // repeated image shows up when the bytes are compared. 256 is the edge case: an icon directory
    // holds width and height in one byte each and writes 256 as 0, yet inspect has to report 256.
    images = {{16, 16, 0, 1, 32, test::IconBitmap(16, 0x10)},
              {48, 48, 0, 1, 32, test::IconBitmap(48, 0x20)},
              {256, 256, 0, 1, 32, test::IconBitmap(256, 0x30)}};
    icon = folder.Write("product.ico", pe::EncodeIconFile(images));
  }

  // An empty `from` stands for the fixture's own stub, so a test names a stub only when it needs a
  // special one. The exit code is left to the caller to check, because some builds are meant to
  // fail.
  ToolRun Build(const std::vector<std::string>& extra = {},
                const std::filesystem::path& from = {}) {
    return Tool(BuildArgs().Stub(from.empty() ? stub : from).With(extra));
  }

  std::filesystem::path icon;
  // The expected side of the icon tests: the product.ico file is encoded from these images, and
  // the resources read back are compared with them.
  std::vector<pe::IconImage> images;
};

TEST_F(PkgtoolResourcesTest, BuildWritesTheProductsIconAndVersionInformation) {
  ToolRun built = Build({"--icon", icon.string(), "--version", "2.3.4.5", "--product-name",
                         "Product", "--company", "Company Ltd", "--description", "Installs it",
                         "--copyright", "\xC2\xA9 2026 Company"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Tool({"verify", package.string()}).exitCode, 0);

  pe::Bytes file = ReadBytes(package);
  pe::PeImage image(file);
  // A PE checksum leaves its own field out of the sum, hence the offset as an argument. A sum
  // taken over the stub alone, before the package was put behind it, would not match here.
  EXPECT_EQ(pe::PeChecksum(file, image.ChecksumOffset()),
            pe::Read32(file, image.ChecksumOffset(), "checksum")); // over the whole package
  pe::ResourceTree tree = *image.Resources();
  // at(0) throws when there is no version resource, and GoogleTest reports that as a failure of
  // this test; an unchecked index would read past the end.
  pe::VersionInfo info = pe::DecodeVersionInfo(tree.OfType(pe::kTypeVersion).at(0).second->bytes);
  EXPECT_EQ(info.fileVersion.Text(), "2.3.4.5");
  EXPECT_EQ(info.productVersion.Text(), "2.3.4.5");
  // The last three rows were not given under these names: OriginalFilename comes from the output's
  // file name, and the one --version value fills both version strings as well as the two numeric
  // versions checked above.
  const std::pair<const char*, const char*> expected[] = {
      {"ProductName", "Product"},           {"CompanyName", "Company Ltd"},
      {"FileDescription", "Installs it"},   {"LegalCopyright", "\xC2\xA9 2026 Company"},
      {"OriginalFilename", "my-setup.exe"}, {"FileVersion", "2.3.4.5"},
      {"ProductVersion", "2.3.4.5"}};
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    // An assertion, not an expectation, because the next line dereferences the result.
    ASSERT_NE(info.Find(key), nullptr);
    EXPECT_EQ(*info.Find(key), value);
  }
  auto icons = tree.OfType(pe::kTypeIcon);
  // The stub brings two icon images of its own, so three here, not five, shows that --icon
  // replaces them and does not add to them. The loop below also relies on the equal count for its
  // index.
  ASSERT_EQ(icons.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i)
    EXPECT_EQ(icons[i].second->bytes, images[i].data);
  EXPECT_EQ(tree.OfType(pe::kTypeManifest).size(), 1u); // the stub's manifest stays

  ToolRun json = Tool({"inspect", package.string(), "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // These parts are compared as raw text, so they also fix the order of the keys and the absence
  // of blanks. In the last one the manifest's quotes appear as \" in the output, since JSON
  // escapes them.
  for (const char* part :
       {"\"fileVersion\":\"2.3.4.5\"", "\"CompanyName\":\"Company Ltd\"",
        "\"LegalCopyright\":\"\xC2\xA9 2026 Company\"",
        "{\"width\":16,\"height\":16,\"bitCount\":32", "{\"width\":256,\"height\":256",
        "\"manifest\":\"<assembly manifestVersion=\\\"1.0\\\"/>\""})
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
  ToolRun text = Tool({"inspect", package.string()});
  // The manifest is <assembly manifestVersion="1.0"/>, which is 9 + 1 + 15 + 1 + 5 + 2 = 33 bytes;
  // the quotes count once here, without the backslashes of the JSON form.
  for (const char* part : {"icon 1: 16x16 (32-bit", "48x48", "256x256",
                           "version information: file 2.3.4.5, product 2.3.4.5",
                           "ProductName: \"Product\"", "manifest (33 bytes):"})
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
}

// build --json says what was written with the names inspect --json reads it back with.
TEST_F(PkgtoolResourcesTest, BuildJsonSaysWhatInspectReads) {
  ToolRun built = Build({"--json", "--language", "el"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  nlohmann::json wrote = nlohmann::json::parse(built.out); // one object and nothing else
  ToolRun inspected = Tool({"inspect", package.string(), "--json"});
  ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
  nlohmann::json read = nlohmann::json::parse(inspected.out);
  EXPECT_EQ(wrote["file"], package.string());
  EXPECT_EQ(wrote["size"], std::filesystem::file_size(package));
  // The values are compared with each other and not with constants, so a change in the layout
  // needs no change here as long as both commands agree.
  for (const char* key : {"size", "offsetTable", "regions", "codePage", "stub"})
    EXPECT_EQ(wrote[key], read[key]) << key;
  EXPECT_EQ(wrote["marker"]["offsetTableOffset"], read["marker"]["offsetTableOffset"]);
  // Two outputs that agree could still both be wrong, so a few values are fixed: "el" has to lead
  // to code page 1253, the Windows one for Greek, and to the name "greek".
  EXPECT_EQ(wrote["codePage"], 1253);
  EXPECT_EQ(wrote["recorded"], read["recorded"]);
  EXPECT_EQ(wrote["recorded"]["language"], "greek");
  EXPECT_EQ(wrote["codePageRecorded"], true);
  EXPECT_EQ(wrote["stub"]["architecture"], "x64");
  EXPECT_EQ(wrote["engineRequiresAdministrator"], false);
}

TEST_F(PkgtoolResourcesTest, DefaultsComeFromTheApplicationName) {
  ASSERT_EQ(Build().exitCode, 0);
  pe::Bytes file = ReadBytes(package);
  pe::ResourceTree tree = *pe::PeImage(file).Resources();
  pe::VersionInfo info = pe::DecodeVersionInfo(tree.OfType(pe::kTypeVersion).at(0).second->bytes);
  // Without --version the numeric version is still written, as four zeros.
  EXPECT_EQ(info.fileVersion.Text(), "0.0.0.0");
  EXPECT_EQ(*info.Find("ProductName"), "My App");
  // The description is derived from the application name with " Setup" behind it, while
  // ProductName takes the name as it is.
  EXPECT_EQ(*info.Find("FileDescription"), "My App Setup");
  EXPECT_EQ(*info.Find("OriginalFilename"), "my-setup.exe");
  EXPECT_EQ(info.Find("CompanyName"), nullptr);     // not given: left out
  EXPECT_EQ(tree.OfType(pe::kTypeIcon).size(), 2u); // the stub's own icons
}

TEST_F(PkgtoolResourcesTest, StubWithoutResourcesGetsThem) {
  test::PeLayout layout = test::SampleStubLayout();
  pe::ResourceTree markOnly; // no manifest, icon or version: only what makes it a loader
  test::PutLoaderMark(markOnly);
  // Section 2 of the sample layout is the resource section. The mark has to stay in it, or build
  // would refuse the stub before it came to write any resources.
  layout.sections[2].tree = markOnly;
  auto bare = folder.Write("bare.exe", test::MakePeImage(layout));
  ToolRun built = Build({"--icon", icon.string(), "--version", "1.0.0.1"}, bare);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Tool({"verify", package.string()}).exitCode, 0);
  pe::Bytes file = ReadBytes(package);
  pe::PeImage image(file);
  // The resources have to end up in the last section: a stub with another section behind them is
  // refused, so a package laid out otherwise could not serve as a stub again.
  EXPECT_EQ(image.Sections().back().name, ".rsrc");
  EXPECT_EQ(image.Resources()->OfType(pe::kTypeIcon).size(), images.size());
  ToolRun text = Tool({"inspect", package.string()});
  EXPECT_NE(text.out.find("version information: file 1.0.0.1"), std::string::npos) << text.out;
}

TEST_F(PkgtoolResourcesTest, SameInputsGiveTheSameBytes) {
  std::filesystem::create_directories(folder.Path() / "again");
  // A folder of its own but the same file name, because the name is recorded as OriginalFilename
  // and a different one would change the bytes.
  auto again = folder.Path() / "again" / "my-setup.exe";
  std::vector<std::string> options = {"--icon",  icon.string(), "--version",
                                      "1.2.3.4", "--company",   "C"};
  ASSERT_EQ(Build(options).exitCode, 0);
  ASSERT_EQ(Tool(BuildArgs().Output(again).With(options)).exitCode, 0);
  EXPECT_EQ(ReadBytes(package), ReadBytes(again));
  // Building from the built package cuts the old package off and gives the same bytes again.
  auto third = folder.Path() / "again" / "third" / "my-setup.exe";
  std::filesystem::create_directories(third.parent_path());
  ASSERT_EQ(Tool(BuildArgs().Stub(package).Output(third).With(options)).exitCode, 0);
  EXPECT_EQ(ReadBytes(third), ReadBytes(package));
}

// Exit code 2 stands for input that was read but does not fit, 3 for a path that cannot be read as
// a file, such as a missing icon or a folder given as the engine.
TEST_F(PkgtoolResourcesTest, RefusesStubsAndResourcesThatDoNotFitWithAHint) {
  test::PeLayout behind = test::SampleStubLayout();
  behind.sections.push_back({".extra", pe::Bytes(64, 1), {}, false, 0xC0000040});
  auto behindStub = folder.Write("behind.exe", test::MakePeImage(behind));
  test::PeLayout tight = test::SampleStubLayout();
  tight.sections.erase(tight.sections.begin() + 2);
  tight.sizeOfHeaders = 0x200;
  auto tightStub = folder.Write("tight.exe", test::MakePeImage(tight));
  auto emptyIcon = folder.Write("empty.ico", {});
  pe::Bytes damaged = pe::EncodeIconFile(images);
  // The icon directory at the front, 6 + 3 * 16 = 54 bytes, stays whole. Only the data of an image
  // is cut, so the entry for it points past the end of the file.
  damaged.resize(damaged.size() - 100);
  auto damagedIcon = folder.Write("damaged.ico", damaged);
  pe::Bytes dos(512, 0x90); // a DOS header and its code, no PE header
  dos[0] = 'M';
  dos[1] = 'Z';
  // Zeroes the marker area, 0x30 to 0x3B, and the four bytes at 0x3C that give a PE header's
  // offset. Left at 0x90 they would be a wild offset and foreign bytes in the marker area, two
  // other reasons to refuse the file.
  std::fill(dos.begin() + 0x30, dos.begin() + 0x40, 0);
  auto dosProgram = folder.Write("dos.exe", dos);
  auto longMessage = folder.Write("long.txt", {});
  // The unnamed stream is closed at the end of this statement, so the text is on disk before
  // pkgtool starts.
  std::ofstream(longMessage) << "113=" << std::string(70000, 'a') << "\n";
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    std::filesystem::path stub;
    int exitCode;
    const char* hint;
  } rows[] = {
      {"section behind the resources", {}, behindStub, 2, "'.extra' lies behind the resources"},
      // Without resources a stub has no mark either: it is refused before it is rewritten.
      {"no resources, no room for a section header",
       {},
       tightStub,
       2,
       "is not a loader stub: it is a Windows program for x64, without the loader's mark"},
      {"empty icon file", {"--icon", emptyIcon.string()}, stub, 2, "the icon file is empty"},
      {"damaged icon file", {"--icon", damagedIcon.string()}, stub, 2, "lies outside the file"},
      {"icon file missing", {"--icon", (folder.Path() / "none.ico").string()}, stub, 3, "--icon"},
      {"three numbers", {"--version", "1.2.3"}, stub, 2, "four numbers"},
      {"a number of 65536", {"--version", "1.2.3.65536"}, stub, 2, "from 0 to 65535"},
      {"a stub without a PE header",
       {"--icon", icon.string()},
       dosProgram,
       2,
       "is not a loader stub: it is a DOS program"},
      {"a 70,000-character message",
       {"--messages", longMessage.string()},
       stub,
       2,
       "message 113 is too long"},
      {"--engine names a folder", {"--engine", folder.Path().string()}, stub, 3, "it is a folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun run = Tool(BuildArgs().Stub(row.stub).With(row.extra)); // --engine replaces the own
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_NE(run.err.find(row.hint), std::string::npos) << run.err;
    // A refusal is one line, with its line break, and leaves no output file behind. No row cleans
    // up, so a package written by one row would also fail the rows after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

// A stub whose marker holds an offset in front of the file or past its end carries no package
// to cut off; build writes a sound package from it and inspect reports the failed check.
TEST_F(PkgtoolResourcesTest, MarkerOffsetsOutsideTheStubAreNoPackage) {
  pe::Bytes plain = ReadBytes(stub);
  auto size = static_cast<std::int32_t>(plain.size());
  // Size - 10 starts inside the file, but a table there would run over the end. INT32_MAX - 20 is
  // for the arithmetic: adding more than 20 to it overflows a signed 32-bit number, and a wrapped
  // sum could pass for a small offset.
  const std::pair<const char*, std::int32_t> rows[] = {
      {"negative", -100},
      {"most negative", INT32_MIN},
      {"inside the DOS header", 0x10},
      {"past the end", size - 10},
      {"far past the end", INT32_MAX - 20},
  };
  for (const auto& [name, offset] : rows) {
    SCOPED_TRACE(name);
    pe::Bytes marked = plain;
    // The marker is 12 bytes: the id at 0x30, the offset at 0x34 and its complement at 0x38. For
    // -100 these are 0xFFFFFF9C and 0x00000063. The complement is kept right so that only the
    // range of the offset is at fault.
    std::copy_n(kMarkerId, 4, marked.begin() + 0x30);
    pe::Put32(marked, 0x34, static_cast<std::uint32_t>(offset));
    pe::Put32(marked, 0x38, ~static_cast<std::uint32_t>(offset));
    auto path = folder.Write("marked.exe", marked);
    ToolRun inspected = Tool({"inspect", path.string(), "--json"});
    EXPECT_EQ(inspected.exitCode, 4) << inspected.err;
    EXPECT_NE(inspected.out.find("\"name\":\"offset table inside the file\",\"passed\":false"),
              std::string::npos)
        << inspected.out;
    // The id makes build treat the area as an old marker it may overwrite; other bytes there, as
    // in PkgtoolTest's "marker area in use", make it refuse the stub.
    ToolRun built = Build({}, path);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(Tool({"verify", package.string()}).exitCode, 0);
    // Without this the next row could verify the package of this one.
    std::filesystem::remove(package);
  }
}

// The installed layout: bin/pkgtool beside share/<project>/loader.exe and default.txt.
TEST_F(PkgtoolResourcesTest, InstalledToolFindsItsStubAndMessages) {
  auto prefix = folder.Path() / "prefix";
  auto share = prefix / "share" / SETUP_PROJECT_NAME;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(share);
  // A real copy, so that the running program lies in prefix/bin and looks for share beside it.
  // RunTool is called directly below because Tool would start the pkgtool of the build tree.
  std::filesystem::copy_file(PKGTOOL_PATH, prefix / "bin" / "pkgtool");
  std::vector<std::string> arguments = BuildArgs().Without("--stub").AppName("A");
  std::string tool = (prefix / "bin" / "pkgtool").string();
  // Run before the stub is in place: the error has to name the path that was searched, which also
  // shows that x86 is taken when --arch is not given.
  ToolRun none = test::RunTool(folder.Path(), arguments, tool);
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find((share / "x86" / "loader.exe").string()), std::string::npos) << none.err;

  std::filesystem::create_directories(share / "x86");
  std::filesystem::copy_file(stub, share / "x86" / "loader.exe");
  std::ofstream(share / "default.txt") << "62=Installed caption\n";
  ToolRun built = test::RunTool(folder.Path(), arguments, tool);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  ToolRun inspected = Tool({"inspect", package.string()});
  EXPECT_NE(inspected.out.find("message 62: \"Installed caption\""), std::string::npos);
  EXPECT_NE(inspected.out.find("ProductName: \"A\""), std::string::npos); // the PE stub was used
}

} // namespace
} // namespace setup
