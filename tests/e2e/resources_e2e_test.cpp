// The resources of the real loader.exe and of packages pkgtool builds from it, read back with
// independent readers (icoutils' wrestool and icotool, osslsigncode, MinGW's objdump) and under
// Wine through the Win32 API (the resource probe); the changed package still verifies, runs,
// signs and verifies after signing; pkgtool.exe under Wine writes the same bytes as pkgtool;
// pkgtool engine-line prints the line the real loader gives the engine.
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe/pe_image.h"
#include "pe_fixture.h"
#include "process/command_line.h"
#include "text/code_page.h"
#include "wine_session.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace setup {
namespace {

using test::WineSession;

const std::filesystem::path kBin = test::WindowsBin();

struct Shell {
  int exitCode;
  std::string output; // stdout and stderr
};

Shell Sh(const std::string& command) {
  Shell result{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// The icon sizes icotool lists for the first icon group of `program`, as "WxH" in order.
std::vector<std::string> IconSizes(const std::filesystem::path& program,
                                   const std::filesystem::path& scratch) {
  auto ico = scratch / (program.stem().string() + "-group.ico");
  Shell extracted = Sh("wrestool -x --type=14 -o " + Quote(ico) + " " + Quote(program));
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  Shell listed = Sh("icotool -l " + Quote(ico));
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  std::vector<std::string> sizes;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    auto width = line.find("--width="), height = line.find("--height=");
    if (width == std::string::npos || height == std::string::npos)
      continue;
    sizes.push_back(line.substr(width + 8, line.find(' ', width) - width - 8) + "x" +
                    line.substr(height + 9, line.find(' ', height) - height - 9));
  }
  return sizes;
}

class ResourcesE2ETest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(kBin / "loader.exe"))
        << "no " << kBin / "loader.exe"
        << ": build it first (cmake --preset windows && cmake --build --preset windows, or the "
           "windows-x86 preset for the x86 stub)";
    ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  }

  void SetUp() override {
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = WineSession::Get().Scratch() / name;
    std::filesystem::create_directories(dir);
    images = {{16, 16, 0, 1, 32, test::IconBitmap(16, 0x40)},
              {48, 48, 0, 1, 32, test::IconBitmap(48, 0x50)},
              {256, 256, 0, 1, 32, test::IconBitmap(256, 0x60)}};
    icon = dir / "product.ico";
    pe::Bytes ico = pe::EncodeIconFile(images);
    std::ofstream(icon, std::ios::binary)
        .write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  }

  // The pkgtool build command line for the product of these tests, writing `output`.
  std::string BuildCommand(const std::string& tool, const std::filesystem::path& output) {
    return tool + " build --stub " + Quote(kBin / "loader.exe") + " --engine " +
           Quote(kBin / "test_engine.exe") + " --app-name 'Product X' --skip-prompt --icon " +
           Quote(icon) +
           " --version 3.1.4.1 --product-name 'Product X Suite' --company 'Example Company' "
           "--description 'Installs Product X' --copyright '(c) 2026 Example Company' -o " +
           Quote(output);
  }

  std::filesystem::path BuildProduct(const std::string& fileName = "product-setup.exe") {
    auto output = dir / fileName;
    Shell built = Sh(BuildCommand(Quote(PKGTOOL_PATH), output));
    EXPECT_EQ(built.exitCode, 0) << built.output;
    return output;
  }

  std::map<std::string, std::string> Probe(const std::filesystem::path& program) {
    auto out = dir / (program.stem().string() + ".probe.txt");
    std::filesystem::remove(out);
    test::WineRun run = WineSession::Get().Run(
        kBin / "resource_probe.exe", {test::WindowsPath(program), test::WindowsPath(out)});
    EXPECT_EQ(run.exitCode, 0) << run.log.substr(0, 2000);
    return test::ReadKeyValues(out);
  }

  // Runs a package under Wine and tells whether its engine started (its log was written).
  bool EngineStarts(const std::filesystem::path& package) {
    auto log = dir / (package.stem().string() + ".engine.log");
    std::filesystem::remove(log);
    test::WineRun run = WineSession::Get().Run(package, {}, {},
                                               {{"SETUP_TEST_ENGINE_LOG", test::WindowsPath(log)}});
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    return test::ReadKeyValues(log).count("package") == 1;
  }

  std::string name;
  std::filesystem::path dir, icon;
  std::vector<pe::IconImage> images;
};

TEST_F(ResourcesE2ETest, LoaderManifestHasEveryEntry) {
  Shell manifest = Sh("wrestool -x --raw --type=24 --name=1 " + Quote(kBin / "loader.exe"));
  ASSERT_EQ(manifest.exitCode, 0) << manifest.output;
  const std::pair<const char*, const char*> entries[] = {
      {"runs as its invoker", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
      {"Vista", "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>"},
      {"7", "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"},
      {"8", "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"},
      {"8.1", "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"},
      {"10 and 11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
      {"per-monitor DPI", ">true/pm</dpiAware>"},
      {"per-monitor DPI v2", ">PerMonitorV2</dpiAwareness>"},
      {"long paths", ">true</longPathAware>"},
      {"common controls 6", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""},
  };
  for (const auto& [what, text] : entries)
    EXPECT_NE(manifest.output.find(text), std::string::npos) << what;
  EXPECT_EQ(manifest.output.find("activeCodePage"), std::string::npos);
  // The manifest is what Windows reads at process creation: resource 1 of type 24.
  EXPECT_EQ(Probe(kBin / "loader.exe")["manifest_size"], std::to_string(manifest.output.size()));
}

TEST_F(ResourcesE2ETest, LoaderHasItsOwnIconAndVersion) {
  std::vector<std::string> expected = {"16x16", "20x20", "24x24", "32x32",
                                       "40x40", "48x48", "64x64", "256x256"};
  EXPECT_EQ(IconSizes(kBin / "loader.exe", dir), expected);
  std::map<std::string, std::string> probe = Probe(kBin / "loader.exe");
  std::string version = SETUP_PROJECT_VERSION ".0";
  EXPECT_EQ(probe["file_version"], version);
  EXPECT_EQ(probe["product_version"], version);
  EXPECT_EQ(probe["ProductName"], SETUP_PROJECT_NAME);
  EXPECT_EQ(probe["FileVersion"], version);
  EXPECT_EQ(probe["icon_images"], "16x16,20x20,24x24,32x32,40x40,48x48,64x64,256x256");
  for (const char* side : {"16", "32", "48", "256"})
    EXPECT_EQ(probe[std::string("loaded_") + side], std::string(side) + "x" + side);
  // objdump reads the same headers: the resource section sits in front of the relocations.
  Shell headers = Sh("x86_64-w64-mingw32-objdump -h " + Quote(kBin / "loader.exe"));
  EXPECT_LT(headers.output.find(".rsrc"), headers.output.find(".reloc")) << headers.output;
}

TEST_F(ResourcesE2ETest, PackageCarriesTheUsersIconAndVersion) {
  std::filesystem::path package = BuildProduct();
  EXPECT_EQ(IconSizes(package, dir), (std::vector<std::string>{"16x16", "48x48", "256x256"}));
  std::map<std::string, std::string> probe = Probe(package);
  const std::pair<const char*, const char*> expected[] = {
      {"file_version", "3.1.4.1"},
      {"product_version", "3.1.4.1"},
      {"translation", "040904e4"}, // US English, the texts in code page 1252
      {"ProductName", "Product X Suite"},
      {"CompanyName", "Example Company"},
      {"FileDescription", "Installs Product X"},
      {"LegalCopyright", "(c) 2026 Example Company"},
      {"OriginalFilename", "product-setup.exe"},
      {"FileVersion", "3.1.4.1"},
      {"ProductVersion", "3.1.4.1"},
      {"icon_images", "16x16,48x48,256x256"},
      {"icon_for_16", "16x16"},
      {"icon_for_48", "48x48"},
      {"icon_for_256", "256x256"},
      {"loaded_48", "48x48"},
  };
  for (const auto& [key, value] : expected)
    EXPECT_EQ(probe[key], value) << key;
  EXPECT_NE(probe["manifest_size"], "0"); // the loader's manifest stays

  // The checksum as Windows computes it (imagehlp), and as objdump reads it.
  EXPECT_EQ(probe["checksum_computed"], probe["checksum_stored"]);
  std::string bytes = test::ReadFile(package);
  pe::Bytes file(bytes.begin(), bytes.end());
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", pe::PeChecksum(file, pe::PeImage(file).ChecksumOffset()));
  EXPECT_EQ(probe["checksum_stored"], sum);
  Shell headers = Sh("x86_64-w64-mingw32-objdump -p " + Quote(package));
  EXPECT_NE(headers.output.find(std::string("CheckSum\t\t") + sum), std::string::npos)
      << sum << "\n"
      << headers.output.substr(0, 3000);
}

TEST_F(ResourcesE2ETest, ChangedPackageVerifiesRunsSignsAndVerifiesAfterSigning) {
  std::filesystem::path package = BuildProduct();
  Shell verified = Sh(Quote(PKGTOOL_PATH) + " verify " + Quote(package));
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_TRUE(EngineStarts(package));

  auto key = dir / "key.pem", cert = dir / "cert.pem", signedPackage = dir / "signed-setup.exe";
  Shell made = Sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test Publisher' "
                  "-keyout " +
                  Quote(key) + " -out " + Quote(cert));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  Shell signedRun = Sh("osslsigncode sign -certs " + Quote(cert) + " -key " + Quote(key) +
                       " -n 'Product X' -in " + Quote(package) + " -out " + Quote(signedPackage));
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;
  Shell signatureChecked =
      Sh("osslsigncode verify -CAfile " + Quote(cert) + " -in " + Quote(signedPackage));
  EXPECT_EQ(signatureChecked.exitCode, 0) << signatureChecked.output;
  EXPECT_EQ(Sh(Quote(PKGTOOL_PATH) + " verify " + Quote(signedPackage)).exitCode, 0);
  EXPECT_EQ(Probe(signedPackage)["ProductName"], "Product X Suite");
  EXPECT_TRUE(EngineStarts(signedPackage));

  // A signed program cannot take new resources without breaking its signature.
  Shell rebuilt = Sh(Quote(PKGTOOL_PATH) + " build --stub " + Quote(signedPackage) + " --engine " +
                     Quote(kBin / "test_engine.exe") + " --app-name A -o " + Quote(dir / "x.exe"));
  EXPECT_EQ(rebuilt.exitCode, 2);
  EXPECT_NE(rebuilt.output.find("signed"), std::string::npos) << rebuilt.output;
}

// The real loader carries the mark, as an independent reader sees it, through pkgtool's resource
// edit; the real engine, a Windows program like it, is refused as --stub, and a package another
// tool put on it fails verify.
TEST_F(ResourcesE2ETest, OnlyALoaderIsAStub) {
  for (const std::filesystem::path& program : {kBin / "loader.exe", BuildProduct()}) {
    Shell mark = Sh("wrestool -x --raw -t10 -n SETUPLOADER " + Quote(program));
    EXPECT_EQ(mark.output, "setup loader: reads packages of layout zUmBaW02") << program;
  }
  Shell refused =
      Sh(Quote(PKGTOOL_PATH) + " build --stub " + Quote(kBin / "test_engine.exe") + " --engine " +
         Quote(kBin / "test_engine.exe") + " --app-name A -o " + Quote(dir / "engine-setup.exe"));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.output.find("is not a loader stub: it is a Windows program for "),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "engine-setup.exe"));

  test::FixtureOptions options;
  std::string engine = test::ReadFile(kBin / "test_engine.exe");
  options.stub.assign(engine.begin(), engine.end());
  pe::Bytes bytes = BuildPackage(test::SoundParts(options)).bytes;
  std::ofstream(dir / "engine-setup.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  Shell verified = Sh(Quote(PKGTOOL_PATH) + " verify " + Quote(dir / "engine-setup.exe"));
  EXPECT_EQ(verified.exitCode, 4);
  EXPECT_NE(verified.output.find("the program in front of the package is not a loader stub"),
            std::string::npos)
      << verified.output;
}

TEST_F(ResourcesE2ETest, PkgtoolExeWritesTheSameBytesAsPkgtool) {
  std::filesystem::path host = BuildProduct();
  std::filesystem::create_directories(dir / "windows");
  auto windows = dir / "windows" / "product-setup.exe";
  std::vector<std::string> arguments = {"build",
                                        "--stub",
                                        test::WindowsPath(kBin / "loader.exe"),
                                        "--engine",
                                        test::WindowsPath(kBin / "test_engine.exe"),
                                        "--app-name",
                                        "Product X",
                                        "--skip-prompt",
                                        "--icon",
                                        test::WindowsPath(icon),
                                        "--version",
                                        "3.1.4.1",
                                        "--product-name",
                                        "Product X Suite",
                                        "--company",
                                        "Example Company",
                                        "--description",
                                        "Installs Product X",
                                        "--copyright",
                                        "(c) 2026 Example Company",
                                        "-o",
                                        test::WindowsPath(windows)};
  test::WineRun run = WineSession::Get().Run(kBin / "pkgtool.exe", arguments);
  ASSERT_EQ(run.exitCode, 0) << run.log.substr(0, 3000);
  EXPECT_TRUE(test::ReadFile(windows) == test::ReadFile(host)) << "pkgtool.exe wrote other bytes";
}

// Every language in its code page, and names with the characters where glibc's tables and
// Windows' differ, give the same package from pkgtool and from pkgtool.exe.
// pkgtool engine-line prints the line the loader gives the engine: the real loader under Wine
// starts the test engine with it (bar the engine's own path), and the engine started by hand with
// that line finds its package and payload as it does when the loader starts it.
TEST_F(ResourcesE2ETest, EngineLineIsTheLineTheLoaderGivesTheEngine) {
  std::string payloadBytes = "payload: sixteen+ bytes for the engine to read back";
  auto payload = dir / "payload.bin";
  std::ofstream(payload, std::ios::binary) << payloadBytes;
  auto package = dir / "line-setup.exe";
  Shell built = Sh(BuildCommand(Quote(PKGTOOL_PATH), package) + " --payload " + Quote(payload));
  ASSERT_EQ(built.exitCode, 0) << built.output;
  const std::string engine = test::WindowsPath(kBin / "test_engine.exe");
  Shell printed = Sh(Quote(PKGTOOL_PATH) + " engine-line " + Quote(package) + " --package-path '" +
                     test::WindowsPath(package) + "' --engine '" + engine + "' -- /SP- 'a  b' /x");
  ASSERT_EQ(printed.exitCode, 0) << printed.output;
  ASSERT_TRUE(printed.output.ends_with("\n")) << printed.output;
  const std::string line = printed.output.substr(0, printed.output.size() - 1);

  // The loader's own run, with the same tail.
  auto loaderLog = dir / "loader-run.log";
  test::WineRun run =
      WineSession::Get().Run(package, {"/SP-", "a  b", "/x"}, {},
                             {{"SETUP_TEST_ENGINE_LOG", test::WindowsPath(loaderLog)}});
  ASSERT_FALSE(run.timedOut) << run.log.substr(0, 2000);
  auto fromLoader = test::ReadKeyValues(loaderLog);
  ASSERT_EQ(fromLoader.count("command_line"), 1u) << run.log.substr(0, 2000);
  const std::string module = fromLoader["module"];
  ASSERT_TRUE(fromLoader["command_line"].starts_with(module)) << fromLoader["command_line"];
  EXPECT_EQ(fromLoader["command_line"].substr(module.size()), line.substr(engine.size()));

  // By hand: the parameters of the line, split by the loader's rules.
  std::vector<std::string> parameters;
  std::size_t at = 0;
  for (std::string p = NextParameter(line, at); !p.empty(); p = NextParameter(line, at))
    parameters.push_back(p);
  ASSERT_GE(parameters.size(), 6u) << line;
  EXPECT_EQ(parameters[0], engine);
  auto byHandLog = dir / "by-hand.log";
  test::WineRun byHand = WineSession::Get().Run(
      kBin / "test_engine.exe", std::vector<std::string>(parameters.begin() + 1, parameters.end()),
      {}, {{"SETUP_TEST_ENGINE_LOG", test::WindowsPath(byHandLog)}});
  EXPECT_EQ(byHand.exitCode, 0) << byHand.log.substr(0, 2000);
  auto fromHand = test::ReadKeyValues(byHandLog);
  // Wine writes the program's own path as it likes (in quotes); the rest is the line's.
  const std::string byHandLine = fromHand["command_line"];
  std::size_t behindProgram = 0;
  NextParameter(byHandLine, behindProgram);
  EXPECT_EQ(byHandLine.substr(behindProgram), line.substr(engine.size()));
  for (const char* key : {"switch", "package", "package_read", "payload", "tail"})
    EXPECT_EQ(fromHand[key], fromLoader[key]) << key;
  std::string hex;
  for (unsigned char c : payloadBytes.substr(0, 16))
    hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 0xF];
  EXPECT_EQ(fromHand["payload"], hex);
  EXPECT_EQ(fromHand["tail"], "/SP- \"a  b\" /x");
}

TEST_F(ResourcesE2ETest, PkgtoolExeWritesEveryLanguageAsPkgtool) {
  std::map<std::string, std::string> names = {
      {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}, // "日本語"
      // "═中文═": 950 holds the double line at 0xA2A4 and 0xF9F9; Windows writes 0xF9F9.
      {"tradchinese", "\xE2\x95\x90\xE4\xB8\xAD\xE6\x96\x87\xE2\x95\x90"},
      // vav with holam haser for vav, 1255's 0xCA, which glibc leaves undefined.
      {"hebrew", "\xD7\x95\xD6\xBA"},
      {"simpchinese", "\xE4\xB8\xAD\xE6\x96\x87"}, // "中文"
      {"korean", "\xED\x95\x9C\xEA\xB8\x80"},      // "한글"
  };
  Shell listed = Sh(Quote(PKGTOOL_PATH) + " languages");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::istringstream lines(listed.output);
  for (std::string language, rest; lines >> language && std::getline(lines, rest);)
    names.try_emplace(language, "Demo"); // the language's texts are what is compared
  ASSERT_GE(names.size(), 21u);
  std::filesystem::create_directories(dir / "windows");
  for (const auto& [language, appName] : names) {
    SCOPED_TRACE(language);
    auto host = dir / (language + ".exe");
    auto windows = dir / "windows" / (language + ".exe");
    Shell built = Sh(Quote(PKGTOOL_PATH) + " build --stub " + Quote(kBin / "loader.exe") +
                     " --engine " + Quote(kBin / "test_engine.exe") + " --language " + language +
                     " --app-name '" + appName + "' -o " + Quote(host));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    test::WineRun run = WineSession::Get().Run(
        kBin / "pkgtool.exe",
        {"build", "--stub", test::WindowsPath(kBin / "loader.exe"), "--engine",
         test::WindowsPath(kBin / "test_engine.exe"), "--language", language, "--app-name", appName,
         "-o", test::WindowsPath(windows)},
        {}, {{"WINEDEBUG", "-all"}});
    ASSERT_EQ(run.exitCode, 0) << run.log.substr(0, 3000);
    EXPECT_TRUE(test::ReadFile(windows) == test::ReadFile(host)) << "pkgtool.exe wrote other bytes";
  }
}

// The language and code page a package records, read back by Windows' version API (the
// resource probe: the translation and the strings it leads to) and by pkgtool.exe's inspect
// without --codepage, which decodes the texts in it; the host's inspect says the same.
TEST_F(ResourcesE2ETest, PackagesRecordTheirCodePageForWindowsAndPkgtoolExe) {
  struct Row {
    const char* language;
    const char* translation; // LANGID and code page, as the version API lists them
    unsigned codePage;
    const char* caption;     // message 109 of the language, in UTF-8
    const char* description; // the default FileDescription for the name "X"
  } rows[] = {
      {"ja", "041103a4", 932,
       "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97",
       "X \xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97"},
      {"ru", "041904e3", 1251,
       "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0",
       "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 X"},
      {"el", "040804e5", 1253,
       "\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7",
       nullptr},
      {"ar", "040104e8", 1256, "\xD8\xA7\xD9\x84\xD8\xA5\xD8\xB9\xD8\xAF\xD8\xA7\xD8\xAF", nullptr},
      {"zh-Hans", "080403a8", 936, "\xE5\xAE\x89\xE8\xA3\x85", nullptr},
      {"english", "040904e4", 1252, "Setup", "X Setup"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    auto package = dir / (std::string(row.language) + ".exe");
    Shell built = Sh(Quote(PKGTOOL_PATH) + " build --stub " + Quote(kBin / "loader.exe") +
                     " --engine " + Quote(kBin / "test_engine.exe") + " --language " +
                     row.language + " --app-name X -o " + Quote(package));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    std::map<std::string, std::string> probe = Probe(package);
    EXPECT_EQ(probe["translation"], row.translation);
    EXPECT_EQ(probe["ProductName"], "X"); // the strings are found under the translation
    if (row.description) {
      EXPECT_EQ(probe["FileDescription"], row.description);
    }

    test::WineRun run = WineSession::Get().Run(kBin / "pkgtool.exe",
                                               {"inspect", test::WindowsPath(package), "--json"},
                                               {}, {{"WINEDEBUG", "-all"}});
    ASSERT_EQ(run.exitCode, 0) << run.log.substr(0, 3000);
    std::size_t json = run.log.find("{\"file\"");
    ASSERT_NE(json, std::string::npos) << run.log.substr(0, 3000);
    std::string report = run.log.substr(json, run.log.find('\n', json) - json);
    Shell host = Sh(Quote(PKGTOOL_PATH) + " inspect --json " + Quote(package));
    for (const std::string& output : {report, host.output}) {
      for (const std::string& part :
           {"\"codePage\":" + std::to_string(row.codePage) + ",\"codePageFrom\":\"package\"",
            "\"109\":\"" + std::string(row.caption) + "\""})
        EXPECT_NE(output.find(part), std::string::npos) << part << "\n" << output.substr(0, 2000);
    }
  }
}

// A name typed in UTF-8 is written in the package's code page, the one the loader's prompt is
// shown in: the prompt's bytes, read in Wine's ANSI code page (which follows LC_ALL), are the
// language's prompt with the name, and the caption is the language's.
TEST_F(ResourcesE2ETest, PromptShowsTheNameInTheUsersCodePage) {
  struct Row {
    const char* language; // nullptr: the defaults
    unsigned codePage;
    const char* locale;
    std::string appName, prompt, caption;
    // "n" answers No; Wine labels No "Нет" in Russian, which no Latin key reaches, so Return
    // answers Yes there and the test engine runs and ends by itself.
    const char* key = "n";
  };
  const Row rows[] = {
      {nullptr, 1252, "C.UTF-8",
       "\xC3\x9Cn\xC3\xAF"
       "code D\xC3\xA9mo", // "Ünïcode Démo"
       "This will install \xC3\x9Cn\xC3\xAF"
       "code D\xC3\xA9mo. Do you wish to continue?",
       "Setup"},
      // Two bytes a character: "日本語のアプリ", "セットアップ".
      {"japanese", 932, "ja_JP.UTF-8",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA"
       " \xE3\x82\x92\xE3\x82\xA4\xE3\x83\xB3\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xBC\xE3\x83\xAB"
       "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE7\xB6\x9A\xE8\xA1\x8C\xE3\x81\x97"
       "\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F",
       "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97"},
      // "Программа", "Будет установлена программа Программа. Продолжить?", "Установка".
      {"russian", 1251, "ru_RU.UTF-8",
       "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0",
       "\xD0\x91\xD1\x83\xD0\xB4\xD0\xB5\xD1\x82 \xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD"
       "\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB0 \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB3"
       "\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0 \xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80"
       "\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0. \xD0\x9F\xD1\x80\xD0\xBE\xD0\xB4\xD0\xBE\xD0\xBB"
       "\xD0\xB6\xD0\xB8\xD1\x82\xD1\x8C?",
       "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0", "Return"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    auto package = dir / ("prompt-" + std::to_string(row.codePage) + ".exe");
    Shell built = Sh(
        Quote(PKGTOOL_PATH) + " build --stub " + Quote(kBin / "loader.exe") + " --engine " +
        Quote(kBin / "test_engine.exe") + " --app-name '" + row.appName + "'" +
        (row.language ? std::string(" --language ") + row.language : "") + " -o " + Quote(package));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    test::WineRun run = WineSession::Get().Run(package, {}, {row.key}, {{"LC_ALL", row.locale}});
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.boxes.size(), 1u) << run.log.substr(0, 2000);
    EXPECT_EQ(DecodeCodePage(run.boxes[0].text, row.codePage, /*escapeUndefined=*/true),
              row.prompt);
    EXPECT_EQ(DecodeCodePage(run.boxes[0].caption.value_or(""), row.codePage, true), row.caption);
  }
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
