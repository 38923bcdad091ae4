// A stub is a loader: build takes only a program that carries the loader's mark and names what
// any other program is; verify and inspect refuse a package whose stub is no loader, whatever
// wrote it. The mark stays through pkgtool's own resource edits and a signature behind the
// package.
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe/version_info.h"
#include "pe_fixture.h"
#include "pkgtool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace setup {
namespace {

using test::ToolRun;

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

class PkgtoolStubTest : public ::testing::Test {
protected:
  void SetUp() override {
    stub = folder.Write("loader.exe", test::MakePeImage(test::SampleStubLayout()));
    engine = folder.Write("engine.exe", test::SampleEngineImage(20000));
  }
  ToolRun Tool(const std::vector<std::string>& arguments) {
    return test::RunTool(folder.Path(), arguments);
  }
  ToolRun Build(const std::filesystem::path& from, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"build",         "--stub",     from.string(), "--engine",
                                          engine.string(), "--app-name", "A",           "-o",
                                          package.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Tool(arguments);
  }
  // A sound package around `stub`, written as another tool (or an older pkgtool) would.
  std::filesystem::path PackageAround(const pe::Bytes& stubBytes, const std::string& name) {
    test::FixtureOptions options;
    options.stub = stubBytes;
    return folder.Write(name, BuildPackage(test::SoundParts(options)).bytes);
  }

  test::TempFolder folder;
  std::filesystem::path stub, engine, package = folder.Path() / "setup.exe";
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
  ToolRun rebuilt = Tool({"build", "--stub", package.string(), "--engine", engine.string(),
                          "--app-name", "B", "--version", "2.0.0.0", "-o", again.string()});
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
  EXPECT_EQ(Tool({"verify", again.string()}).exitCode, 0);
}

} // namespace
} // namespace setup
