// A stub is a loader: build takes only a program that carries the loader's mark and names what
// any other program is; verify and inspect refuse a package whose stub is no loader, whatever
// wrote it. The mark stays through pkgtool's own resource edits and a signature behind the
// package. Hostile PE headers are refused and named, inspect shows the signature and the stub's
// architecture, and --arch picks the installed stub.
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

// Where the fields of the fixture's PE headers lie.
constexpr std::size_t kOptionalHeader = 0x80 + 24;
constexpr std::size_t kSectionAlignmentField = kOptionalHeader + 32;
constexpr std::size_t kFileAlignmentField = kOptionalHeader + 36;
constexpr std::size_t kSizeOfHeadersField = kOptionalHeader + 60;
constexpr std::size_t kDirectories = kOptionalHeader + 112;
constexpr std::size_t kSectionTable = kOptionalHeader + 240;

// A resource section whose tables lead, level by level, 3000 entries to one child: walked
// without a visited check, 27 billion steps.
pe::Bytes ResourcesThatAllLeadToOneChild() {
  test::PeLayout layout = test::SampleStubLayout();
  layout.sections[2].tree->Put({std::uint16_t{10}, std::uint16_t{1}, 0}, {pe::Bytes(90000, 1), 0});
  pe::Bytes file = test::MakePeImage(layout);
  const pe::Section rsrc = pe::PeImage(file).Sections()[2];
  constexpr std::uint32_t kCount = 3000, kTable = 16 + 8 * kCount;
  std::size_t at = rsrc.rawPointer;
  for (std::uint32_t level = 0; level < 3; ++level) {
    std::size_t table = at + level * kTable;
    std::fill(file.begin() + table, file.begin() + table + 16, 0);
    pe::Put16(file, table + 14, static_cast<std::uint16_t>(kCount));
    std::uint32_t next = (level + 1) * kTable;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      pe::Put32(file, table + 16 + 8 * i, i + 1);
      pe::Put32(file, table + 20 + 8 * i, level < 2 ? next | 0x80000000u : next);
    }
  }
  std::size_t data = at + 3 * kTable;
  pe::Put32(file, data, rsrc.virtualAddress + 3 * kTable + 16);
  pe::Put32(file, data + 4, 16);
  return file;
}

// A program with resources like the loader's but without its mark, calling itself `name`.
pe::Bytes ProgramNamed(const std::string& name) {
  test::PeLayout layout = test::SampleStubLayout();
  pe::ResourceTree tree;
  pe::VersionInfo version;
  version.strings = {{"FileDescription", name}};
  pe::SetVersionInfo(tree, version);
  layout.sections[2].tree = tree;
  return test::MakePeImage(layout);
}

// A loader stub whose mark says something else: a loader of another package layout.
pe::Bytes OtherLoader() {
  test::PeLayout layout = test::SampleStubLayout();
  pe::ResourceTree tree = test::SampleResources();
  std::string other = "setup loader: reads packages of layout zUmBaW03";
  for (const auto& [id, data] : tree.OfType(10))
    tree.Put(id, {pe::Bytes(other.begin(), other.end()), 0});
  layout.sections[2].tree = tree;
  return test::MakePeImage(layout);
}

// The advice to leave --stub out, which the pkgtool under test gives where its build tree holds
// the x86 stub it would take instead.
std::string LeaveStubOut() {
  std::filesystem::path tree = std::filesystem::path(PKGTOOL_PATH).parent_path().parent_path();
  std::filesystem::path stub = tree.parent_path() / "windows-x86" / "bin" / "loader.exe";
  return std::filesystem::is_regular_file(stub)
             ? " (or leave --stub out to take '" + stub.string() + "')"
             : "";
}

class PkgtoolStubTest : public test::PkgtoolFolderTest {
protected:
  ToolRun Build(const std::filesystem::path& from, const std::vector<std::string>& extra = {}) {
    return Tool(BuildArgs().Stub(from).AppName("A").With(extra));
  }
  // A sound package around `stub`, written as another tool (or an older pkgtool) would.
  std::filesystem::path PackageAround(const pe::Bytes& stubBytes, const std::string& name) {
    test::FixtureOptions options;
    options.stub = stubBytes;
    return folder.Write(name, BuildPackage(test::SoundParts(options)).bytes);
  }
};

// Every other program is refused as --stub, with what it is; nothing is written.
TEST_F(PkgtoolStubTest, BuildRefusesAStubThatIsNoLoaderNamingWhatItIs) {
  test::PeLayout dll = test::SampleStubLayout();
  dll.characteristics = 0x2102; // an executable DLL
  pe::Bytes dos(512, 0x90);     // a DOS header and its code, no PE header
  dos[0] = 'M';
  dos[1] = 'Z';
  std::fill(dos.begin() + 0x30, dos.begin() + 0x40, 0);
  const std::pair<std::string, pe::Bytes> rows[] = {
      {"a Windows program for x64, \"My Engine\" by its version information, without the "
       "loader's mark",
       ProgramNamed("My Engine")},
      // The engine of a package as the stub of the next: the same program.
      {"a Windows program for x64, without the loader's mark", test::SampleEngineImage(20000)},
      {"a DLL for x64", test::MakePeImage(dll)},
      {"a DOS program, without the headers of a Windows one", dos},
      {"a loader stub for another package layout (its mark reads \"setup loader: reads packages "
       "of layout zUmBaW03\")",
       OtherLoader()},
  };
  for (const auto& [what, bytes] : rows) {
    SCOPED_TRACE(what);
    auto path = folder.Write("other.exe", bytes);
    ToolRun built = Build(path);
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_EQ(built.err, "pkgtool: --stub '" + path.string() + "' is not a loader stub: it is " +
                             what + "; give a loader.exe of this project" + LeaveStubOut() + "\n");
    EXPECT_FALSE(std::filesystem::exists(package));
  }
  // A package whose stub is no loader is cut back to that stub, and refused for it.
  auto old = PackageAround(ProgramNamed("My Engine"), "old-setup.exe");
  ToolRun rebuilt = Build(old);
  EXPECT_EQ(rebuilt.exitCode, 2);
  EXPECT_NE(
      rebuilt.err.find("is not a loader stub: it is a Windows program for x64, \"My Engine\""),
      std::string::npos)
      << rebuilt.err;
}

// A package that is sound in every other way but whose stub is no loader would run the engine
// with no prompt and no checks: verify refuses it, inspect reports the check as failed, both
// exit 4.
TEST_F(PkgtoolStubTest, VerifyAndInspectRefuseAPackageWhoseStubIsNoLoader) {
  auto bad = PackageAround(ProgramNamed("My Engine"), "engine-setup.exe");
  const std::string problem = "the program in front of the package is not a loader stub (it is a "
                              "Windows program for x64, \"My Engine\" by its version information, "
                              "without the loader's mark)";
  ToolRun verified = Tool({"verify", bad.string()});
  EXPECT_EQ(verified.exitCode, 4);
  EXPECT_EQ(verified.err, "pkgtool: " + bad.string() + ": " + problem + "\n");
  EXPECT_EQ(verified.out, "");

  ToolRun inspected = Tool({"inspect", bad.string()});
  EXPECT_EQ(inspected.exitCode, 4);
  EXPECT_NE(inspected.out.find("[FAILED] stub is a loader: " + problem), std::string::npos)
      << inspected.out;
  EXPECT_NE(inspected.out.find("the loader refuses this package"), std::string::npos);
  ToolRun json = Tool({"inspect", bad.string(), "--json"});
  EXPECT_EQ(json.exitCode, 4);
  nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["accepted"], false);
  EXPECT_EQ(report["checks"].back()["name"], "stub is a loader");
  EXPECT_EQ(report["checks"].back()["passed"], false);

  // The same package around a loader passes; the check is listed as passed.
  auto good = PackageAround(test::MakePeImage(test::SampleStubLayout()), "good-setup.exe");
  EXPECT_EQ(Tool({"verify", good.string()}).exitCode, 0);
  nlohmann::json accepted = nlohmann::json::parse(Tool({"inspect", good.string(), "--json"}).out);
  EXPECT_EQ(accepted["checks"].back()["name"], "stub is a loader");
  EXPECT_EQ(accepted["checks"].back()["passed"], true);
}

// pkgtool's own resource edit (a new icon and version information) keeps the mark, so a
// package can be built again from a package; a signature's certificate table behind the
// package leaves it too (the real stub and a real signature: resources_e2e_test).
TEST_F(PkgtoolStubTest, TheMarkOutlivesResourceEdits) {
  pe::Bytes iconFile = pe::EncodeIconFile({{16, 16, 0, 1, 32, test::IconBitmap(16, 0x10)}});
  auto icon = folder.Write("product.ico", iconFile);
  ASSERT_EQ(Build(stub, {"--icon", icon.string(), "--version", "1.2.3.4"}).exitCode, 0);
  ASSERT_EQ(Tool({"verify", package.string()}).exitCode, 0);
  auto again = folder.Path() / "again.exe";
  ToolRun rebuilt =
      Tool(BuildArgs().Stub(package).AppName("B").Output(again).With({"--version", "2.0.0.0"}));
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
  EXPECT_EQ(Tool({"verify", again.string()}).exitCode, 0);
}

TEST_F(PkgtoolStubTest, HostileStubsAreRefusedAndNamed) {
  pe::Bytes good = ReadBytes(stub);
  auto changed = [&](std::size_t at, std::uint32_t value) {
    pe::Bytes bad = good;
    pe::Put32(bad, at, value);
    return bad;
  };
  auto cut = [&](std::size_t size) { return pe::Bytes(good.begin(), good.begin() + size); };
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
    ToolRun built = Tool(BuildArgs().Stub(path));
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_NE(built.err.find("--stub '" + path.string() + "' cannot be used"), std::string::npos)
        << built.err;
    EXPECT_NE(built.err.find(hint), std::string::npos) << built.err;
    EXPECT_FALSE(std::filesystem::exists(package));
    ToolRun inspected = Tool({"inspect", path.string()});
    EXPECT_EQ(inspected.exitCode, 4) << inspected.err; // a bare stub: not a package
    EXPECT_EQ(Tool({"inspect", path.string(), "--json"}).exitCode, 4);
  }
  // A signature cut short by a byte is no PE header: a DOS program, which is no loader.
  auto cutSignature = folder.Write("hostile.exe", cut(kOptionalHeader - 21));
  EXPECT_EQ(Tool({"inspect", cutSignature.string()}).exitCode, 4);
  ToolRun built = Tool(BuildArgs().Stub(cutSignature));
  EXPECT_EQ(built.exitCode, 2);
  EXPECT_NE(built.err.find("is not a loader stub: it is a DOS program"), std::string::npos)
      << built.err;
}

TEST_F(PkgtoolStubTest, InspectShowsTheSignatureAndTheStubsArchitecture) {
  ASSERT_EQ(Tool(BuildArgs()).exitCode, 0);
  ToolRun unsigned_ = Tool({"inspect", package.string()});
  EXPECT_NE(unsigned_.out.find("signature: not signed"), std::string::npos) << unsigned_.out;
  EXPECT_NE(unsigned_.out.find("stub architecture: x64"), std::string::npos) << unsigned_.out;

  // A certificate table behind the package, as a signing tool appends it.
  pe::Bytes file = ReadBytes(package);
  auto end = static_cast<std::uint32_t>(file.size());
  file.resize(file.size() + 24, 0x30);
  pe::Put32(file, kDirectories + 8 * 4, end);
  pe::Put32(file, kDirectories + 8 * 4 + 4, 24);
  std::ofstream(package, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ToolRun signed_ = Tool({"inspect", package.string()});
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
  std::filesystem::rename(package, signedPackage);
  ToolRun rebuilt = Tool(BuildArgs().Stub(signedPackage));
  EXPECT_EQ(rebuilt.exitCode, 2);
  EXPECT_EQ(rebuilt.err, "pkgtool: --stub '" + signedPackage.string() +
                             "' is a signed package; give the bare loader.exe, or the package as "
                             "it was before it was signed\n");
  EXPECT_FALSE(std::filesystem::exists(package));
}

TEST_F(PkgtoolStubTest, ArchPicksTheInstalledStubOfThatArchitecture) {
  auto prefix = folder.Path() / "prefix";
  auto share = prefix / "share" / SETUP_PROJECT_NAME;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(share / "x86");
  std::filesystem::copy_file(PKGTOOL_PATH, prefix / "bin" / "pkgtool");
  test::PeLayout x86 = test::SampleStubLayout();
  x86.pe32 = true;
  std::filesystem::path x86Stub = share / "x86" / "loader.exe";
  std::ofstream(x86Stub, std::ios::binary)
      << test::ReadText(folder.Write("x.exe", test::MakePeImage(x86)));
  std::string tool = (prefix / "bin" / "pkgtool").string();
  auto build = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = BuildArgs().Without("--stub").AppName("A").With(extra);
    return test::RunTool(folder.Path(), arguments, tool);
  };
  ToolRun byDefault = build({});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("stub architecture: x86"),
            std::string::npos);
  ToolRun missing = build({"--arch", "x64"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find((share / "x64" / "loader.exe").string()), std::string::npos)
      << missing.err;
  EXPECT_EQ(build({"--arch", "arm64"}).exitCode, 2);
  ASSERT_EQ(build({"--arch", "x64", "--stub", stub.string()}).exitCode, 0); // they agree
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("stub architecture: x64"),
            std::string::npos);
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
