// The real loader.exe under Wine, on packages built here from it and the test engine.
#include "builder/package_writer.h"
#include "loader/error_box.h"
#include "messages/message_errors.h"
#include "package_fixture.h"
#include "wine_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {
namespace {

using test::WineBox;
using test::WineRun;
using test::WineSession;

const std::filesystem::path kBin = test::WindowsBin();
constexpr unsigned kIconError = 0x10;
constexpr unsigned kYesNoQuestion = 0x24;
const std::string kCaption = "Test error caption";
const std::string kCorrupt110 = "Test: the package is damaged!";

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoaderE2ETest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(kBin / "loader.exe"))
        << "build the windows preset first: " << kBin / "loader.exe";
    ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  }

  void SetUp() override {
    test::FixtureOptions options;
    options.stub = ReadBytes(kBin / "loader.exe");
    options.engine = ReadBytes(kBin / "test_engine.exe");
    options.skipPrompt = true;
    defaults = options;
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    engineLog = session().Scratch() / (name + ".engine.log");
    std::filesystem::remove(engineLog);
  }

  static WineSession& session() { return WineSession::Get(); }

  // Writes the package into a folder of its own and runs it; with `onHiddenStation`, through
  // the launcher, on a window station that is not visible, with `errorFile` (when not empty) as
  // its standard error.
  WineRun Run(const BuiltPackage& package, const std::vector<std::string>& arguments = {},
              const std::vector<std::string>& keys = {}, const std::string& folder = "pkg",
              std::map<std::string, std::string> environment = {}) {
    std::filesystem::path dir = session().Scratch() / name / folder;
    std::filesystem::create_directories(dir);
    packagePath = dir / "setup.exe";
    std::ofstream(packagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.bytes.data()),
               static_cast<std::streamsize>(package.bytes.size()));
    environment["SETUP_TEST_ENGINE_LOG"] = test::WindowsPath(engineLog);
    environment["SETUP_TEST_ENGINE_SLEEP"] = "1500";
    environment["SETUP_TEST_ENGINE_EXIT"] = "3";
    WineRun run;
    if (onHiddenStation) {
      std::vector<std::string> launched = {test::WindowsPath(packagePath)};
      if (!errorFile.empty())
        launched.insert(launched.begin(), {"--stderr", test::WindowsPath(errorFile)});
      launched.insert(launched.end(), arguments.begin(), arguments.end());
      run = session().Run(kBin / "hidden_station_launcher.exe", launched, keys, environment);
    } else {
      run = session().Run(packagePath, arguments, keys, environment);
    }
    EXPECT_FALSE(run.timedOut) << run.log.substr(0, 4000);
    EXPECT_TRUE(NoTempFilesLeft(session().TempFolder()));
    return run;
  }

  // Neither the engine file nor its private folder is left in `temp`.
  static bool NoTempFilesLeft(const std::filesystem::path& temp) {
    for (const auto& entry : std::filesystem::directory_iterator(temp))
      if (entry.path().filename().string().rfind("INS", 0) == 0) {
        ADD_FAILURE() << entry.path() << " was left behind";
        std::filesystem::remove_all(entry.path());
        return false;
      }
    return true;
  }

  // The engine ran from a folder of its own, <temp>\INS<32 hex digits>\INS*.tmp.
  static void ExpectPrivateFolder(const std::string& module, const std::string& temp) {
    std::size_t fileStart = module.rfind('\\') + 1;
    std::string file = module.substr(fileStart);
    EXPECT_EQ(file.substr(0, 3), "INS") << module;
    EXPECT_EQ(file.substr(file.size() - 4), ".tmp") << module;
    std::string folder = module.substr(0, fileStart - 1);
    std::string folderName = folder.substr(folder.rfind('\\') + 1);
    EXPECT_EQ(folderName.size(), 35u) << module;
    EXPECT_EQ(folderName.substr(0, 3), "INS") << module;
    EXPECT_EQ(folderName.find_first_not_of("0123456789abcdef", 3), std::string::npos) << module;
    EXPECT_EQ(folder.substr(0, folder.size() - folderName.size() - 1), temp) << module;
  }

  void ExpectOneErrorBox(const WineRun& run, const std::string& text,
                         std::optional<std::string> caption) {
    ASSERT_EQ(run.boxes.size(), 1u) << run.log.substr(0, 4000);
    EXPECT_EQ(run.boxes[0].text, text);
    EXPECT_EQ(run.boxes[0].caption, caption);
    EXPECT_EQ(run.boxes[0].owner, 0u);
    EXPECT_EQ(run.boxes[0].style, kIconError);
    EXPECT_FALSE(std::filesystem::exists(engineLog)) << "the engine ran";
    EXPECT_EQ(run.exitCode, 1) << "an error reported as success";
    // Wine hands the program its own standard error, the log: the text is there too, one line.
    EXPECT_NE(run.log.find(text + "\r\n"), std::string::npos) << "not on standard error";
  }

  std::string ExpectedTail(const BuiltPackage& package, const std::string& tail) {
    return " /ZK2 " + test::WindowsPath(packagePath) + " " +
           std::to_string(package.table.OffsetMessages) + " " +
           std::to_string(package.table.OffsetSetupData) + " " +
           std::to_string(package.table.OffsetPayload) + " " + tail;
  }

  // A folder of `length` characters (as Windows writes it) under this test's scratch folder,
  // made on the host and set as the user's TEMP and TMP until the test ends.
  std::filesystem::path LongTempFolder(std::size_t length) {
    std::filesystem::path temp = session().Scratch() / name;
    std::size_t written = test::WindowsPath(temp).size();
    EXPECT_LT(written + 2, length);
    for (char letter = 'a'; written < length; ++letter) {
      std::size_t remaining = length - written; // a separator and a name of at least one letter
      std::size_t part = std::min<std::size_t>(60, remaining - 1);
      if (remaining - 1 - part == 1)
        --part; // else the last name would have no letters
      temp /= std::string(part, letter);
      written += 1 + part;
    }
    EXPECT_EQ(test::WindowsPath(temp).size(), length);
    std::filesystem::create_directories(temp);
    // Back to the default folder first, so that no earlier setting is in force while the new
    // one is made (Wine's reg.exe, which makes it, runs with that environment too).
    session().DeleteUserVariable("TEMP");
    session().DeleteUserVariable("TMP");
    EXPECT_TRUE(session().SetUserVariable("TEMP", test::WindowsPath(temp)));
    EXPECT_TRUE(session().SetUserVariable("TMP", test::WindowsPath(temp)));
    return temp;
  }

  struct RestoreTemp {
    ~RestoreTemp() {
      WineSession::Get().DeleteUserVariable("TEMP");
      WineSession::Get().DeleteUserVariable("TMP");
    }
  };

  test::FixtureOptions defaults;
  std::string name;
  std::filesystem::path engineLog, packagePath;
  bool onHiddenStation = false;
  std::filesystem::path errorFile;
};

TEST_F(LoaderE2ETest, PromptThenTheEngineRunsWithItsCommandLine) {
  test::FixtureOptions options = defaults;
  options.skipPrompt = false;
  BuiltPackage package = BuildPackage(test::SoundParts(options));
  WineRun run = Run(package, {"a  b", "/x"});

  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].text, "Install Demo App now?");
  EXPECT_EQ(run.boxes[0].caption, "Test setup caption");
  EXPECT_EQ(run.boxes[0].style, kYesNoQuestion);

  // The log exists only once the engine slept and looked: the loader waited for it.
  ASSERT_TRUE(std::filesystem::exists(engineLog));
  auto log = test::ReadKeyValues(engineLog);
  std::string module = log["module"];
  ExpectPrivateFolder(
      module, "C:\\users\\" + session().TempFolder().parent_path().filename().string() + "\\Temp");
  EXPECT_EQ(log["command_line"], module + ExpectedTail(package, "\"a  b\" /x"));
  EXPECT_EQ(log["package_free"], "1");
  EXPECT_EQ(run.exitCode, 3) << "the engine's own exit code";
}

// No at the prompt is the user's cancel, which tools that deploy software read from 1602. Wine
// hands the Unix side only the low 8 bits of an exit code (1602 is 0x642); the host tests see it
// whole.
TEST_F(LoaderE2ETest, DecliningEndsQuietlyWithTheCancelCode) {
  test::FixtureOptions options = defaults;
  options.skipPrompt = false;
  WineRun run = Run(BuildPackage(test::SoundParts(options)), {}, {"n"});
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].style, kYesNoQuestion);
  EXPECT_FALSE(std::filesystem::exists(engineLog));
  EXPECT_EQ(run.exitCode, 1602 & 0xFF);
}

TEST_F(LoaderE2ETest, SwitchAndHeaderFlagSkipThePrompt) {
  test::FixtureOptions options = defaults;
  options.skipPrompt = false;
  BuiltPackage asks = BuildPackage(test::SoundParts(options));
  for (const char* given : {"/SP-", "/sp-"}) {
    SCOPED_TRACE(given);
    std::filesystem::remove(engineLog);
    WineRun run = Run(asks, {given});
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(test::ReadKeyValues(engineLog)["package_free"], "1");
  }
  std::filesystem::remove(engineLog);
  BuiltPackage skips = BuildPackage(test::SoundParts(defaults));
  WineRun run = Run(skips);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  // No command tail: the command line ends with the blank behind the payload offset.
  EXPECT_EQ(log["command_line"], log["module"] + ExpectedTail(skips, ""));
}

TEST_F(LoaderE2ETest, PackageRulesShowTheBuiltInTextWithoutCaption) {
  using Adjust = std::function<void(PackageMarker&, OffsetTable&)>;
  const std::pair<const char*, Adjust> rows[] = {
      {"marker", [](auto& m, auto&) { m.MarkerId[3] = 'M'; }},
      {"complement", [](auto& m, auto&) { m.NotOffsetTableOffset ^= 1; }},
      {"table past the end",
       [](auto& m, auto&) {
         m.OffsetTableOffset += 1;
         m.NotOffsetTableOffset = ~m.OffsetTableOffset;
       }},
      {"table id", [](auto&, auto& t) { t.OffsetTableId[0] = 'Z'; }},
      {"shorter than TotalSize", [](auto&, auto& t) { t.TotalSize += 1; }},
  };
  for (const auto& [rule, adjust] : rows) {
    SCOPED_TRACE(rule);
    PackageOverrides overrides;
    overrides.adjust = adjust;
    ExpectOneErrorBox(Run(BuildPackage(test::SoundParts(defaults), overrides)), kSetupCorruptText,
                      std::nullopt);
  }
}

TEST_F(LoaderE2ETest, DamageAfterTheMessagesUsesThePackagesTexts) {
  PackageOverrides badId;
  badId.setupDataId[11] = 0;
  ExpectOneErrorBox(Run(BuildPackage(test::SoundParts(defaults), badId)), kCorrupt110, kCaption);

  PackageParts parts = test::SoundParts(defaults);
  parts.messagesBlock[ChunkOffset(0) + 30] ^= 1;
  ExpectOneErrorBox(Run(BuildPackage(parts)), kSetupCorruptText, std::nullopt);
}

TEST_F(LoaderE2ETest, EngineFailuresShowOneBoxAndLeaveNoFile) {
  Bytes stream = ZlibCompress(defaults.engine);
  Bytes damaged = stream;
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes truncated(stream.begin(), stream.end() - 100);
  struct Row {
    const char* name;
    std::optional<Bytes> engineStream;
    std::function<void(PackageMarker&, OffsetTable&)> adjust;
    std::string shown;
  } rows[] = {
      {"damaged stream", damaged, nullptr, kCorrupt110},
      {"one byte more", std::nullopt, [](auto&, auto& t) { --t.UncompressedSizeEngine; },
       kCorrupt110},
      {"wrong adler", std::nullopt, [](auto&, auto& t) { t.AdlerEngine += 1; }, kCorrupt110},
      {"truncated stream", truncated, nullptr, "zlib: Internal error. Code -5."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PackageOverrides overrides;
    overrides.engineStream = row.engineStream;
    overrides.adjust = row.adjust;
    ExpectOneErrorBox(Run(BuildPackage(test::SoundParts(defaults), overrides)), row.shown,
                      kCaption);
  }

  test::FixtureOptions notAProgram = defaults;
  notAProgram.engine = Bytes(5000, 0x42);
  ExpectOneErrorBox(Run(BuildPackage(test::SoundParts(notAProgram))), "Test: engine did not start.",
                    kCaption);
}

// The loader runs an engine of the other architecture: the x64 engine from the x86 loader, the
// x86 engine from the x64 loader.
TEST_F(LoaderE2ETest, EngineOfTheOtherArchitectureRuns) {
  std::optional<std::filesystem::path> other = test::OtherWindowsBin();
  if (!other)
    GTEST_SKIP() << "SETUP_OTHER_WINDOWS_BIN_DIR names no build of the other architecture";
  ASSERT_NE(test::Is32BitProgram(kBin / "loader.exe"),
            test::Is32BitProgram(*other / "test_engine.exe"))
      << *other / "test_engine.exe";
  test::FixtureOptions options = defaults;
  options.engine = ReadBytes(*other / "test_engine.exe");
  BuiltPackage package = BuildPackage(test::SoundParts(options));
  WineRun run = Run(package, {"/x"});
  EXPECT_TRUE(run.boxes.empty()) << run.log.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["command_line"], log["module"] + ExpectedTail(package, "/x"));
  EXPECT_EQ(log["package_free"], "1");
}

TEST_F(LoaderE2ETest, PackageInAFolderWithABlankRunsItsEngine) {
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  WineRun run = Run(package, {}, {}, "My Downloads");
  EXPECT_TRUE(run.boxes.empty());
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["package"], test::WindowsPath(packagePath)); // split whole from the quotes
  EXPECT_EQ(log["package_free"], "1");
  std::string expected = " /ZK2 \"" + test::WindowsPath(packagePath) + "\" " +
                         std::to_string(package.table.OffsetMessages) + " " +
                         std::to_string(package.table.OffsetSetupData) + " " +
                         std::to_string(package.table.OffsetPayload) + " ";
  EXPECT_EQ(log["command_line"], log["module"] + expected);
}

// A loader started from a downloads folder that holds a DLL named like one it loads at run time
// must take the system's copy. Wine is told to prefer a native copy wherever it finds one, so
// only the loader's restricted search keeps the planted one out.
TEST_F(LoaderE2ETest, DllBesideTheLoaderIsNeverLoaded) {
  std::filesystem::path dir = session().Scratch() / name / "Downloads";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(kBin / "planted" / "uxtheme.dll", dir / "uxtheme.dll",
                             std::filesystem::copy_options::overwrite_existing);
  auto marker = session().Scratch() / (name + ".planted");
  std::filesystem::remove(marker);
  test::FixtureOptions options = defaults;
  options.skipPrompt = false; // the prompt makes the loader create windows
  WineRun run = Run(BuildPackage(test::SoundParts(options)), {}, {"Return"}, "Downloads",
                    {{"WINEDLLOVERRIDES", "uxtheme=n,b;mscoree,mshtml="},
                     {"SETUP_TEST_PLANTED_MARKER", test::WindowsPath(marker)}});
  EXPECT_EQ(run.boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the planted uxtheme.dll was loaded";
  EXPECT_TRUE(std::filesystem::exists(engineLog));
}

// A package signed after it was built keeps working: the signature lands behind TotalSize.
TEST_F(LoaderE2ETest, SignedPackageStillRunsItsEngine) {
  std::filesystem::path dir = session().Scratch() / name;
  std::filesystem::create_directories(dir);
  auto key = dir / "key.pem", cert = dir / "cert.pem", unsigned_ = dir / "unsigned.exe",
       signed_ = dir / "signed.exe", log = dir / "tools.log";
  auto sh = [&](const std::string& command) {
    return std::system((command + " >>'" + log.string() + "' 2>&1").c_str());
  };
  ASSERT_EQ(sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test Publisher' "
               "-keyout '" +
               key.string() + "' -out '" + cert.string() + "'"),
            0);
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  std::ofstream(unsigned_, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.bytes.data()),
             static_cast<std::streamsize>(package.bytes.size()));
  ASSERT_EQ(sh("osslsigncode sign -certs '" + cert.string() + "' -key '" + key.string() +
               "' -n 'Test package' -in '" + unsigned_.string() + "' -out '" + signed_.string() +
               "'"),
            0)
      << [&] {
           Bytes text = ReadBytes(log);
           return std::string(text.begin(), text.end());
         }();
  ASSERT_EQ(
      sh("osslsigncode verify -CAfile '" + cert.string() + "' -in '" + signed_.string() + "'"), 0);
  Bytes signedBytes = ReadBytes(signed_);
  ASSERT_GT(signedBytes.size(), package.bytes.size());

  BuiltPackage signedPackage{signedBytes, package.marker, package.table};
  WineRun run = Run(signedPackage);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(test::ReadKeyValues(engineLog)["package_free"], "1");
}

// A user or download folder named outside the ANSI code page: the loader opens itself, and the
// engine gets a path it can open, by the wide command line and by the ANSI one.
TEST_F(LoaderE2ETest, PackageInAFolderNamedOutsideTheAnsiCodePage) {
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  WineRun run =
      Run(package, {}, {}, "\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0438 \u4E0B\u8F7D");
  EXPECT_TRUE(run.boxes.empty()) << run.log.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  std::string exact = test::WindowsPath(packagePath);
  // The exact path, or its short form where the volume gives one; either opens the package.
  if (log["package"] != exact) {
    const std::string& given = log["package"];
    EXPECT_TRUE(std::all_of(given.begin(), given.end(), [](char c) { return c > 0; }))
        << "neither the exact path nor a short form: " << log["package"];
  }
  EXPECT_EQ(log["package_free"], "1");
  EXPECT_EQ(log["package_free_a"], "1") << log["command_line_a"];
  EXPECT_EQ(log["command_line_a"].find('?'), std::string::npos) << log["command_line_a"];
}

// The same with the temporary folder itself under such a name.
TEST_F(LoaderE2ETest, TempFolderNamedOutsideTheAnsiCodePage) {
  std::filesystem::path temp =
      session().Scratch() / name /
      "\u0412\u0440\u0435\u043C\u0435\u043D\u043D\u044B\u0435 \u4E34\u65F6";
  std::filesystem::create_directories(temp);
  ASSERT_TRUE(session().SetUserVariable("TEMP", test::WindowsPath(temp)));
  ASSERT_TRUE(session().SetUserVariable("TMP", test::WindowsPath(temp)));
  struct Restore {
    ~Restore() {
      WineSession::Get().DeleteUserVariable("TEMP");
      WineSession::Get().DeleteUserVariable("TMP");
    }
  } restore;

  WineRun run = Run(BuildPackage(test::SoundParts(defaults)));
  EXPECT_TRUE(run.boxes.empty()) << run.log.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  ExpectPrivateFolder(log["module"], test::WindowsPath(temp));
  EXPECT_EQ(log["package_free"], "1");
  EXPECT_TRUE(NoTempFilesLeft(temp));
}

// The elevated copy, as the loader starts it after an engine asked for administrator rights
// (Wine never asks for them, but runs every program elevated, so the copy can be run here
// directly): the sign with the package's identity skips the prompt the user has answered and
// never reaches the engine; a sign for another file is refused as a damaged package.
TEST_F(LoaderE2ETest, ElevatedCopyTakesTheSignAndChecksThePackage) {
  test::FixtureOptions options = defaults;
  options.skipPrompt = false;
  BuiltPackage package = BuildPackage(test::SoundParts(options));
  std::filesystem::path dir = session().Scratch() / name / "pkg";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "setup.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.bytes.data()),
             static_cast<std::streamsize>(package.bytes.size()));
  // The identity as the Windows side sees the file, from the Windows platform's own test program.
  WineRun signRun = session().Run(kBin / "win32_platform_tests.exe",
                                  {"--child", "sign", test::WindowsPath(dir / "setup.exe")}, {},
                                  {{"WINEDEBUG", "-all"}});
  ASSERT_EQ(signRun.exitCode, 0) << signRun.log;
  std::size_t at = signRun.log.find("sign=");
  ASSERT_NE(at, std::string::npos) << signRun.log;
  std::string sign = signRun.log.substr(at + 5, signRun.log.find('\n', at) - at - 5);
  if (!sign.empty() && sign.back() == '\r')
    sign.pop_back();

  WineRun run = Run(package, {sign, "a b", "/x"}); // Wine quotes the argument with the blank
  EXPECT_TRUE(run.boxes.empty()) << "the prompt was asked again";
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["tail"], "\"a b\" /x");
  // The engine runs in the copy's current folder (which the first copy hands to the system's
  // start of the copy; the Windows platform's tests show that part), here the test's own.
  EXPECT_EQ(log["folder"], test::WindowsPath(std::filesystem::current_path()));

  std::filesystem::remove(engineLog);
  std::string other = sign;
  other.back() = other.back() == '0' ? '1' : '0'; // the file index of another file
  ExpectOneErrorBox(Run(package, {other, "/x"}), kSetupCorruptText, std::nullopt);
}

// A temporary folder of 230 characters: the engine's path in its private folder is past
// MAX_PATH even with the shorter folder name, so the loader starts the engine by its short form.
// Run with the 64-bit loader only: under Wine 8 a 32-bit process that starts a program by the
// short form of a path past MAX_PATH gets a mangled image name.
TEST_F(LoaderE2ETest, TempFolderOf230CharactersRunsTheEngine) {
  if (test::Is32BitProgram(kBin / "loader.exe"))
    GTEST_SKIP() << "a known limit of Wine 8 for 32-bit processes; runs with the x64 stub";
  RestoreTemp restore;
  std::filesystem::path temp = LongTempFolder(230);
  WineRun run = Run(BuildPackage(test::SoundParts(defaults)), {"/x"});
  EXPECT_TRUE(run.boxes.empty()) << run.log.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["tail"], "/x");
  EXPECT_EQ(log["package_free"], "1");
  EXPECT_TRUE(NoTempFilesLeft(temp));
}

// Longer temporary folders, up to ones the system itself refuses to hand out (Wine's
// GetTempPathW gives none from 259 characters on): the engine runs, or the user sees message 85
// or 86; the loader never crashes and never leaves a file. The row that needs the short-form
// start runs with the 64-bit loader only, as above.
TEST_F(LoaderE2ETest, TempFolderOfAnyLengthRunsTheEngineOrFailsCleanly) {
  const bool loader32 = test::Is32BitProgram(kBin / "loader.exe");
  RestoreTemp restore;
  const struct {
    std::size_t length;
    bool runs; // where the system hands the folder out, the engine must run
  } rows[] = {
      {220, true}, // only the shorter folder name keeps the engine's path startable
      {250, true}, // not even that: the short form starts it
      {259, false}, {300, false}, {1000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    if (loader32 && row.length == 250)
      continue; // started by its short form: Wine 8 mangles that for 32-bit processes
    std::filesystem::remove(engineLog);
    std::filesystem::path temp = LongTempFolder(row.length);
    WineRun run = Run(BuildPackage(test::SoundParts(defaults)));
    if (row.runs || run.boxes.empty()) {
      EXPECT_TRUE(run.boxes.empty()) << run.boxes.at(0).text;
      EXPECT_EQ(run.exitCode, 3);
      auto log = test::ReadKeyValues(engineLog);
      EXPECT_EQ(log["package_free"], "1");
      if (row.length == 220) { // started by its own path, in a folder of 16 random digits
        std::string module = log["module"];
        std::string folder = module.substr(0, module.rfind('\\'));
        EXPECT_EQ(folder.size() - folder.rfind('\\') - 1, 19u) << module;
      }
    } else {
      ASSERT_EQ(run.boxes.size(), 1u);
      EXPECT_TRUE(run.boxes[0].text == "Test: no temporary file." ||
                  run.boxes[0].text == "Test: engine did not start.")
          << run.boxes[0].text;
      EXPECT_EQ(run.exitCode, 1);
    }
    EXPECT_TRUE(NoTempFilesLeft(temp));
    std::filesystem::remove_all(session().Scratch() / name / std::string(60, 'a'));
  }
}

TEST_F(LoaderE2ETest, CommandTailOutsideTheAnsiCodePageArrivesUnchanged) {
  WineRun run = Run(BuildPackage(test::SoundParts(defaults)),
                    {"/\u041F\u0443\u0442\u044C=\u4E0B\u8F7D", "\u0416"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(test::ReadKeyValues(engineLog)["tail"],
            "/\u041F\u0443\u0442\u044C=\u4E0B\u8F7D \u0416");
}

TEST_F(LoaderE2ETest, LongCommandTailArrivesWhole) {
  std::string tail = "/DIR=" + std::string(4995, 'd');
  WineRun run = Run(BuildPackage(test::SoundParts(defaults)), {tail});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(test::ReadKeyValues(engineLog)["tail"], tail);
}

// A package whose full path is longer than 260 characters opens, with no manifest's help.
TEST_F(LoaderE2ETest, PackagePathLongerThan260CharactersRuns) {
  std::string deep;
  for (int level = 0; level < 5; ++level)
    deep += (level ? "/" : "") + std::string(60, static_cast<char>('a' + level));
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  WineRun run = Run(package, {}, {}, deep);
  ASSERT_GT(test::WindowsPath(packagePath).size(), 260u);
  EXPECT_TRUE(run.boxes.empty()) << run.log.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["package"], test::WindowsPath(packagePath));
  EXPECT_EQ(log["package_free"], "1");
}

// A DLL that another program left in the temporary folder, under the name of one the engine
// imports, is never loaded into the engine: the engine runs from a folder of its own.
TEST_F(LoaderE2ETest, DllPlantedInTheTempFolderIsNotLoadedByTheEngine) {
  std::filesystem::path planted = session().TempFolder() / "version.dll";
  std::filesystem::copy_file(kBin / "planted" / "version.dll", planted,
                             std::filesystem::copy_options::overwrite_existing);
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{planted};
  auto marker = session().Scratch() / (name + ".planted");
  std::filesystem::remove(marker);
  WineRun run = Run(BuildPackage(test::SoundParts(defaults)), {}, {}, "pkg",
                    {{"WINEDLLOVERRIDES", "version=n,b;mscoree,mshtml="},
                     {"SETUP_TEST_PLANTED_MARKER", test::WindowsPath(marker)}});
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the planted version.dll was loaded";
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(std::filesystem::exists(engineLog)); // with the system's version.dll
}

// The strings of the error events the relay trace shows written (Wine prints each one).
std::vector<std::string> EventLogStrings(const std::string& log) {
  std::vector<std::string> strings;
  const std::string mark = "err:eventlog:ReportEventW L\"";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at)) {
    at += mark.size();
    std::size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    strings.push_back(line.substr(0, line.rfind('"')));
  }
  return strings;
}

// The event IDs of the events the relay trace shows written: ReportEventW's fourth argument.
std::vector<unsigned long> EventIds(const std::string& log) {
  std::vector<unsigned long> ids;
  const std::string mark = "Call advapi32.ReportEventW(";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at)) {
    at += mark.size();
    std::istringstream arguments(log.substr(at, log.find(')', at) - at));
    std::string argument;
    for (int index = 0; index < 4; ++index)
      std::getline(arguments, argument, ',');
    ids.push_back(std::stoul(argument, nullptr, 16));
  }
  return ids;
}

std::size_t CallsOf(const std::string& log, const std::string& function) {
  std::size_t calls = 0;
  for (std::size_t at = log.find("Call " + function + "("); at != std::string::npos;
       at = log.find("Call " + function + "(", at + 1))
    ++calls;
  return calls;
}

// Started where nobody sees it, as a deployment tool in session 0 would start it: a damaged
// package shows no box and waits for nobody; its text is in the event log, and the exit code
// is 1.
TEST_F(LoaderE2ETest, DamagedPackageWhereNobodySeesItIsLoggedNotShown) {
  onHiddenStation = true;
  PackageOverrides badMarker;
  badMarker.adjust = [](auto& m, auto&) { m.MarkerId[3] = 'M'; };
  PackageOverrides badId;
  badId.setupDataId[11] = 0;
  struct Row {
    const char* name;
    PackageOverrides overrides;
    std::vector<std::string> strings; // the package's name, the caption if any, the text
  } rows[] = {
      {"before the messages", badMarker, {"setup.exe", kSetupCorruptText}},
      {"after the messages", badId, {"setup.exe", kCaption, kCorrupt110}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WineRun run = Run(BuildPackage(test::SoundParts(defaults), row.overrides));
    EXPECT_EQ(run.exitCode, 1) << run.log.substr(0, 4000);
    EXPECT_EQ(CallsOf(run.log, "user32.MessageBoxA"), 0u);
    EXPECT_EQ(CallsOf(run.log, "advapi32.ReportEventW"), 1u);
    EXPECT_EQ(EventLogStrings(run.log), row.strings);
    EXPECT_FALSE(std::filesystem::exists(engineLog)) << "the engine ran";
  }
}

// The startup prompt is not asked where nobody can answer it, and not taken for a Yes; /SP-
// installs without asking, and the engine's exit code comes back.
TEST_F(LoaderE2ETest, PromptWhereNobodyCanAnswerIsNotAsked) {
  onHiddenStation = true;
  test::FixtureOptions options = defaults;
  options.skipPrompt = false;
  BuiltPackage asks = BuildPackage(test::SoundParts(options));
  WineRun run = Run(asks, {"/x"});
  EXPECT_EQ(run.exitCode, 1) << run.log.substr(0, 4000);
  EXPECT_EQ(CallsOf(run.log, "user32.MessageBoxA"), 0u);
  EXPECT_FALSE(std::filesystem::exists(engineLog)) << "the engine ran unasked";
  EXPECT_EQ(EventLogStrings(run.log),
            (std::vector<std::string>{"setup.exe", kCaption, kPromptUnanswerableText}));

  run = Run(asks, {"/SP-", "/x"});
  EXPECT_EQ(run.exitCode, 3) << run.log.substr(0, 4000);
  EXPECT_EQ(CallsOf(run.log, "advapi32.ReportEventW"), 0u);
  EXPECT_EQ(test::ReadKeyValues(engineLog)["tail"], "/SP- /x");
}

// A deployment script that redirects standard error to a file finds the text there, one line of
// UTF-8, though no box was shown; a run that went well writes nothing there.
TEST_F(LoaderE2ETest, RedirectedStandardErrorGetsTheText) {
  onHiddenStation = true;
  errorFile = session().Scratch() / (name + ".stderr");
  test::FixtureOptions options = defaults;
  options.messages[kMsgSetupCorrupt] = "Paket besch\xE4"
                                       "digt"; // "ä" in code page 1252
  PackageOverrides badId;
  badId.setupDataId[11] = 0;
  WineRun run = Run(BuildPackage(test::SoundParts(options), badId));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(test::ReadFile(errorFile), "setup.exe: error 110: Paket besch\xC3\xA4"
                                       "digt.\r\n");

  run = Run(BuildPackage(test::SoundParts(defaults)));
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(test::ReadFile(errorFile), "");
}

// Each kind of failure has its number, the same in the event's ID and at the start of the
// standard-error line, after the package's file name and before the text in its language.
TEST_F(LoaderE2ETest, EventIdAndErrorLineNameTheKindOfFailure) {
  onHiddenStation = true;
  errorFile = session().Scratch() / (name + ".stderr");
  test::FixtureOptions asks = defaults;
  asks.skipPrompt = false;
  PackageOverrides badId;
  badId.setupDataId[11] = 0;
  struct Row {
    const char* name;
    BuiltPackage package;
    unsigned long id;
    std::string text;
  } rows[] = {
      {"damaged after the messages: message 110", BuildPackage(test::SoundParts(defaults), badId),
       110, kCorrupt110},
      {"a prompt nobody can answer: built-in 205", BuildPackage(test::SoundParts(asks)), 205,
       std::string(kPromptUnanswerableText)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WineRun run = Run(row.package);
    EXPECT_EQ(run.exitCode, 1) << run.log.substr(0, 4000);
    EXPECT_EQ(EventIds(run.log), std::vector<unsigned long>{row.id});
    EXPECT_EQ(test::ReadFile(errorFile),
              "setup.exe: error " + std::to_string(row.id) + ": " + row.text + "\r\n");
  }
}

// A deployment agent that reads standard error only after the exit gives the loader a pipe that
// nobody reads, full already. Where nobody sees a box the error still reaches the event log, and
// the loader ends: the line is given up after its wait instead of stopping it for good (the
// launcher would stop it after 30 seconds, with 124).
TEST_F(LoaderE2ETest, FullStandardErrorPipeOnAHiddenStationHoldsNothingUp) {
  onHiddenStation = true;
  errorFile = session().Scratch() / (name + ".fifo");
  std::filesystem::remove(errorFile);
  ASSERT_EQ(mkfifo(errorFile.c_str(), 0600), 0) << std::strerror(errno);
  // Open for reading and writing, as nobody then waits for a reader, and filled to the brim.
  int pipe = open(errorFile.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0) << std::strerror(errno);
  struct Close {
    int fd;
    ~Close() { close(fd); }
  } closePipe{pipe};
  const std::string chunk(4096, 'x');
  while (write(pipe, chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);

  PackageOverrides badId;
  badId.setupDataId[11] = 0;
  WineRun run = Run(BuildPackage(test::SoundParts(defaults), badId));
  EXPECT_EQ(run.exitCode, 1) << run.log.substr(0, 4000);
  EXPECT_EQ(CallsOf(run.log, "user32.MessageBoxA"), 0u);
  EXPECT_EQ(EventLogStrings(run.log),
            (std::vector<std::string>{"setup.exe", kCaption, kCorrupt110}));
  EXPECT_EQ(EventIds(run.log), std::vector<unsigned long>{110});
}

// Another program of the user's races the loader for the engine's folder or its file, the way
// tests/engine/racer.cpp describes, in runs one after the other. Whatever it manages, the loader
// starts nothing but the engine it checked, the planted DLL is never loaded, and a file the
// racer put in place is not the loader's to delete. A race for the file that reaches it between
// the writer's close and the hold is message 86.
class RacerE2ETest : public LoaderE2ETest {
protected:
  static constexpr int kRuns = 20;

  std::vector<std::map<std::string, std::string>> Race(const std::string& mode) {
    std::filesystem::path dir = session().Scratch() / name / mode, report = dir / "report";
    std::filesystem::create_directories(report);
    std::filesystem::path setup = dir / "setup.exe";
    BuiltPackage package = BuildPackage(test::SoundParts(defaults));
    std::ofstream(setup, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.bytes.data()),
               static_cast<std::streamsize>(package.bytes.size()));
    // The racer runs without the relay trace, which would slow its race; it hands the trace on
    // to the loader, whose boxes are read from it.
    race = session().Run(kBin / "racer.exe",
                         {mode, test::WindowsPath(setup), std::to_string(kRuns),
                          test::WindowsPath(report),
                          test::WindowsPath(kBin / "planted" / "version.dll")},
                         {},
                         {{"WINEDEBUG", "-all"},
                          {"WINEDLLOVERRIDES", "version=n,b;mscoree,mshtml="},
                          {"SETUP_TEST_ENGINE_EXIT", "3"}},
                         std::chrono::seconds(600));
    EXPECT_FALSE(race.timedOut);
    EXPECT_EQ(race.exitCode, 0) << race.log.substr(0, 4000);
    std::vector<std::map<std::string, std::string>> runs;
    std::istringstream lines(test::ReadFile(report / "report.txt"));
    for (std::string line; std::getline(lines, line);) {
      std::map<std::string, std::string> fields;
      std::istringstream words(line);
      for (std::string word; words >> word;)
        fields[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
      runs.push_back(fields);
    }
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(kRuns));
    EXPECT_TRUE(NoTempFilesLeft(session().TempFolder()));
    return runs;
  }

  // Every run ran the checked engine, or ran nothing and showed one box, which only a racer
  // that reached the engine file before its start may bring about. A file it put in the
  // engine's place then is not the loader's to delete. (Once the engine has started, its file
  // may be renamed like any running program's; the racer's file there is deleted with the
  // engine's name.)
  void ExpectOnlyTheCheckedEngine(const std::vector<std::map<std::string, std::string>>& runs) {
    std::size_t failed = 0;
    for (const auto& run : runs) {
      SCOPED_TRACE("run " + run.at("run"));
      EXPECT_EQ(run.at("other"), "0") << "the racer's program was started";
      EXPECT_EQ(run.at("planted"), "0") << "the planted version.dll was loaded";
      if (run.at("engine") == "1") {
        EXPECT_EQ(run.at("exit"), "3");
        continue;
      }
      ++failed;
      EXPECT_EQ(run.at("won"), "1") << "no engine, and no racer to blame";
      EXPECT_EQ(run.at("exit"), "1");
      if (run.at("swapped") == "1") {
        EXPECT_EQ(run.at("kept"), "1") << "the loader deleted the racer's file";
      }
    }
    ASSERT_EQ(race.boxes.size(), failed) << race.log.substr(0, 4000);
    for (const WineBox& box : race.boxes) {
      EXPECT_EQ(box.style, kIconError);
    }
  }

  WineRun race;
};

// The folder is held from the moment it exists until the loader, done, removes it: the racer
// never removes it while an engine may still run from it, so it never gets its own folder, with
// its DLL, under the folder's name. (A racer that deleted the engine file between its writing and
// its hold makes the run fail; the folder, let go then, may be taken.)
TEST_F(RacerE2ETest, FolderIsNeverReplacedWhileItMatters) {
  std::vector<std::map<std::string, std::string>> runs = Race("folder");
  ExpectOnlyTheCheckedEngine(runs);
  for (const auto& run : runs)
    if (run.at("engine") == "1") {
      EXPECT_EQ(run.at("replaced"), "0") << "run " << run.at("run") << ": the folder was replaced";
    }
}

// The engine file is held from the end of its writing to its start and proven to be the one
// written: a file the racer moves into its place is never started.
TEST_F(RacerE2ETest, SwappedEngineIsNeverStarted) {
  std::vector<std::map<std::string, std::string>> runs = Race("engine");
  ExpectOnlyTheCheckedEngine(runs);
  // Another file in the engine's place is message 86; no file there at the moment of the hold,
  // or one the racer has open, is the file failure it is.
  for (const WineBox& box : race.boxes) {
    EXPECT_TRUE(box.text == "Test: engine did not start." || box.text == "File not found." ||
                box.text == "I/O error 32.")
        << box.text;
  }
}

// The Windows platform's own tests, a Windows program of their own, run here under Wine.
TEST(Win32PlatformUnderWineTest, AllPass) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  // A share for the tests of network paths (Wine serves \\localhost\<share> for files, though
  // not as the name of a running program, so the loader itself is not started from one).
  std::filesystem::path shared = WineSession::Get().Scratch() / "shared";
  std::filesystem::create_directories(shared);
  std::string share = WineSession::Get().ShareOnLocalhost(shared, "scratch");
  ASSERT_FALSE(share.empty());
  WineRun run = WineSession::Get().Run(kBin / "win32_platform_tests.exe", {}, {},
                                       {{"WINEDEBUG", "-all"}, {"SETUP_TEST_SHARE", share}},
                                       std::chrono::seconds(300));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("[  PASSED  ]"), std::string::npos) << run.log;
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
