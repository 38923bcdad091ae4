// The real loader.exe under Wine, on packages built here from it and the test engine.
#include "builder/package_writer.h"
#include "engine_damage.h"
#include "loader/error_box.h"
#include "messages/message_errors.h"
#include "package_fixture.h"
#include "wine_session.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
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

// The image name Wine asked NtCreateUserProcess for when it was asked to start the engine file
// (an INS*.tmp) by a name that ends otherwise, as its process trace (WINEDEBUG=+process) shows
// both: Wine 8 mangles the image name of a program started by the short form of a path past
// MAX_PATH (always from a 32-bit process, from a 64-bit one as its stack happens to lie). Empty
// when every start of an engine file asked for the program it was given.
std::string WineMangledImage(const std::string& log) {
  auto quoted = [](const std::string& line, const std::string& after) {
    std::size_t at = line.find(after);
    if (at == std::string::npos)
      return std::string();
    at += after.size();
    return line.substr(at, line.find("\" ", at) - at);
  };
  // The last name of a path as the trace writes it (a backslash doubled), in capitals.
  auto lastName = [](std::string path) {
    path = path.substr(path.rfind('\\') + 1);
    for (char& c : path)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
  };
  std::istringstream lines(log);
  std::map<std::string, std::string> asked; // by thread: the engine file it was asked to start
  for (std::string line; std::getline(lines, line);) {
    std::string thread = line.substr(0, line.find(':'));
    if (line.find(":trace:process:CreateProcessInternalW app L\"") != std::string::npos) {
      std::string app = quoted(line, "app L\"");
      std::string file = lastName(app);
      if (file.rfind("INS", 0) == 0 && file.size() > 4 && file.substr(file.size() - 4) == ".TMP")
        asked[thread] = file;
    } else if (line.find(":trace:process:NtCreateUserProcess ") != std::string::npos &&
               line.find(" image L\"") != std::string::npos && asked.count(thread) != 0) {
      std::string image = quoted(line, " image L\"");
      if (lastName(image) != asked[thread])
        return image;
      asked.erase(thread);
    }
  }
  return {};
}

class LoaderE2ETest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(kBin / "loader.exe"))
        << "no " << kBin / "loader.exe"
        << ": build it first (cmake --preset windows && cmake --build --preset windows, or the "
           "windows-x86 preset for the x86 stub)";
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
    } else if (unelevated) {
      std::vector<std::string> launched = {test::WindowsPath(packagePath)};
      launched.insert(launched.end(), arguments.begin(), arguments.end());
      run = session().Run(kBin / "unelevated_launcher.exe", launched, keys, environment,
                          std::chrono::seconds(60), currentFolder);
    } else {
      run = session().Run(packagePath, arguments, keys, environment, std::chrono::seconds(60),
                          currentFolder);
    }
    EXPECT_FALSE(run.timedOut) << run.log.substr(0, 4000);
    EXPECT_TRUE(NoTempFilesLeft(session().TempFolder()));
    EXPECT_TRUE(NoTempFilesLeft(SystemTemp()));
    return run;
  }

  // The elevation sign for the file at `path`, as the Windows side sees the file: from the
  // Windows platform's own test program.
  static std::string SignOf(const std::filesystem::path& path) {
    WineRun signRun =
        session().Run(kBin / "win32_platform_tests.exe",
                      {"--child", "sign", test::WindowsPath(path)}, {}, {{"WINEDEBUG", "-all"}});
    EXPECT_EQ(signRun.exitCode, 0) << signRun.log;
    std::size_t at = signRun.log.find("sign=");
    if (at == std::string::npos) {
      ADD_FAILURE() << signRun.log;
      return {};
    }
    std::string sign = signRun.log.substr(at + 5, signRun.log.find('\n', at) - at - 5);
    if (!sign.empty() && sign.back() == '\r')
      sign.pop_back();
    return sign;
  }

  // The system's own temporary folder (%SystemRoot%\Temp: Wine has no SystemTemp), where an
  // elevated loader makes its folder.
  static std::filesystem::path SystemTemp() { return session().DriveC() / "windows" / "temp"; }
  static std::string SystemTempName() { return "C:\\windows\\temp"; }
  static std::string UserTempName() {
    return "C:\\users\\" + session().TempFolder().parent_path().filename().string() + "\\Temp";
  }

  // The loader holds its package from its first open to the engine's end so that nobody may
  // write, rename or delete it; the engine still reads it, with read sharing.
  static void ExpectPackageHeldForReading(std::map<std::string, std::string>& log,
                                          bool ansiToo = false) {
    EXPECT_EQ(log["package_free"], "0") << "the loader let go of its package";
    EXPECT_EQ(log["package_read"], "1") << "the engine cannot read its package";
    if (ansiToo) {
      EXPECT_EQ(log["package_free_a"], "0") << log["command_line_a"];
      EXPECT_EQ(log["package_read_a"], "1") << log["command_line_a"];
    }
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
  // Run through the launcher with the limited linked token (Wine runs every process elevated
  // otherwise), as a user without administrator rights starts the package.
  bool unelevated = false;
  std::filesystem::path currentFolder; // the loader's current folder (empty: the test's own)
};

// Started as a user without administrator rights starts it, from the user's temporary folder.
TEST_F(LoaderE2ETest, PromptThenTheEngineRunsWithItsCommandLine) {
  unelevated = true;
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
  ExpectPrivateFolder(module, UserTempName());
  EXPECT_EQ(log["command_line"], module + ExpectedTail(package, "\"a  b\" /x"));
  ExpectPackageHeldForReading(log);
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
    auto log = test::ReadKeyValues(engineLog);
    ExpectPackageHeldForReading(log);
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
  for (const test::EngineDamage& damage : test::EngineDamageCases(defaults.engine)) {
    SCOPED_TRACE(damage.name);
    ExpectOneErrorBox(Run(BuildPackage(test::SoundParts(defaults), damage.overrides)), damage.shown,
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
  ExpectPackageHeldForReading(log);
}

TEST_F(LoaderE2ETest, PackageInAFolderWithABlankRunsItsEngine) {
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  WineRun run = Run(package, {}, {}, "My Downloads");
  EXPECT_TRUE(run.boxes.empty());
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["package"], test::WindowsPath(packagePath)); // split whole from the quotes
  ExpectPackageHeldForReading(log);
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
  auto engine = test::ReadKeyValues(engineLog);
  ExpectPackageHeldForReading(engine);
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
  ExpectPackageHeldForReading(log, /*ansiToo=*/true);
  EXPECT_EQ(log["command_line_a"].find('?'), std::string::npos) << log["command_line_a"];
}

// The same with the user's temporary folder itself under such a name, unelevated.
TEST_F(LoaderE2ETest, TempFolderNamedOutsideTheAnsiCodePage) {
  unelevated = true;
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
  ExpectPackageHeldForReading(log);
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
  std::string sign = SignOf(dir / "setup.exe");
  ASSERT_FALSE(sign.empty());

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
// Wine 8 may mangle the image name of such a start (WineMangledImage); only a start its process
// trace shows so mangled is skipped, as Wine's fault, never a failure of the loader's own.
TEST_F(LoaderE2ETest, TempFolderOf230CharactersRunsTheEngine) {
  unelevated = true; // the user's TEMP is the folder under test
  RestoreTemp restore;
  std::filesystem::path temp = LongTempFolder(230);
  WineRun run = Run(BuildPackage(test::SoundParts(defaults)), {"/x"}, {}, "pkg",
                    {{"WINEDEBUG", "+relay,+process"}});
  if (std::string image = WineMangledImage(run.log);
      !image.empty() && !std::filesystem::exists(engineLog))
    GTEST_SKIP() << "Wine asked NtCreateUserProcess for the mangled image name " << image;
  EXPECT_TRUE(run.boxes.empty()) << run.log.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_EQ(log["tail"], "/x");
  ExpectPackageHeldForReading(log);
  EXPECT_TRUE(NoTempFilesLeft(temp));
}

// Longer temporary folders, up to ones the system itself refuses to hand out (Wine's
// GetTempPathW gives none from 259 characters on): the engine runs, or the user sees message 85
// or 86; the loader never crashes and never leaves a file. A start of the short form that Wine
// mangled (as above) skips the test once every row has been run.
TEST_F(LoaderE2ETest, TempFolderOfAnyLengthRunsTheEngineOrFailsCleanly) {
  unelevated = true;
  RestoreTemp restore;
  const struct {
    std::size_t length;
    bool runs; // where the system hands the folder out, the engine must run
  } rows[] = {
      {220, true}, // only the shorter folder name keeps the engine's path startable
      {250, true}, // not even that: the short form starts it
      {259, false}, {300, false}, {1000, false},
  };
  std::string winesFault;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    std::filesystem::remove(engineLog);
    std::filesystem::path temp = LongTempFolder(row.length);
    WineRun run = Run(BuildPackage(test::SoundParts(defaults)), {}, {}, "pkg",
                      {{"WINEDEBUG", "+relay,+process"}});
    if (std::string image = WineMangledImage(run.log);
        !image.empty() && !std::filesystem::exists(engineLog)) {
      winesFault += " " + std::to_string(row.length) + ": " + image;
    } else if (row.runs || run.boxes.empty()) {
      EXPECT_TRUE(run.boxes.empty()) << run.boxes.at(0).text;
      EXPECT_EQ(run.exitCode, 3);
      auto log = test::ReadKeyValues(engineLog);
      ExpectPackageHeldForReading(log);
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
  if (!winesFault.empty())
    GTEST_SKIP() << "Wine asked NtCreateUserProcess for a mangled image name (length: image):"
                 << winesFault;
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
  ExpectPackageHeldForReading(log);
}

// A DLL that another program left in the temporary folder, under the name of one the engine
// imports, is never loaded into the engine: the engine runs from a folder of its own.
TEST_F(LoaderE2ETest, DllPlantedInTheTempFolderIsNotLoadedByTheEngine) {
  unelevated = true; // the user's temporary folder, where the engine's folder then lies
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
  // Open for reading and writing, as nobody then waits for a reader, and filled to the brim;
  // the test's own end is not handed to Wine's processes (a wineserver started now would keep it).
  int pipe = open(errorFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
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
// tests/programs/racer.cpp describes, in runs one after the other. Whatever it manages, the loader
// starts nothing but the engine it checked, the planted DLL is never loaded, and a file the
// racer put in place is not the loader's to delete. A race for the file that reaches it between
// the writer's close and the hold is message 86.
class RacerE2ETest : public LoaderE2ETest {
protected:
  static constexpr int kRuns = 20;

  // Where the loader makes its folder, and the racer races for it.
  enum class Place {
    // Elevated, as Wine runs every program: the system's temporary folder, which the user's TEMP
    // names as well, so that a loader that still took TEMP goes there too, and the racer, which
    // takes TEMP, looks there. (Wine enforces no access lists: the racer may do there whatever
    // the loader's sharing modes let it, more than a user's program could on Windows.)
    SystemTemp,
    // Racer and loader started with the limited token: the user's own TEMP.
    UsersTemp,
  };

  // The racer's runs in `mode`, `runs` of them, with `file` as its last parameter (the planted
  // DLL unless given) and `environment` added to what the loader and the engine get. The package
  // lies in a folder of its own in parent mode; with `elevatedCopy`, the loader is started as
  // the elevated copy, with the sign of its package.
  std::vector<std::map<std::string, std::string>>
  Race(const std::string& mode, Place place, std::filesystem::path file = {},
       const std::map<std::string, std::string>& environment = {}, int runs = kRuns,
       bool elevatedCopy = false) {
    RestoreTemp restore;
    if (place == Place::SystemTemp) {
      EXPECT_TRUE(session().SetUserVariable("TEMP", SystemTempName()));
      EXPECT_TRUE(session().SetUserVariable("TMP", SystemTempName()));
    }
    std::filesystem::path dir = session().Scratch() / name / mode, report = dir / "report";
    std::filesystem::remove_all(report); // no log of an earlier repetition counts
    std::filesystem::create_directories(report);
    reportFolder = report;
    std::filesystem::path setup = mode == "parent" ? dir / "pkg" / "setup.exe" : dir / "setup.exe";
    std::filesystem::create_directories(setup.parent_path());
    BuiltPackage package = BuildPackage(test::SoundParts(defaults));
    std::ofstream(setup, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.bytes.data()),
               static_cast<std::streamsize>(package.bytes.size()));
    if (file.empty())
      file = kBin / "planted" / "version.dll";
    std::map<std::string, std::string> env = {{"WINEDEBUG", "-all"},
                                              {"WINEDLLOVERRIDES", "version=n,b;mscoree,mshtml="},
                                              {"SETUP_TEST_ENGINE_EXIT", "3"}};
    env.insert(environment.begin(), environment.end());
    // The racer runs without the relay trace, which would slow its race; it hands the trace on
    // to the loader, whose boxes are read from it.
    std::vector<std::string> arguments = {mode, test::WindowsPath(setup), std::to_string(runs),
                                          test::WindowsPath(report), test::WindowsPath(file)};
    if (elevatedCopy)
      arguments.push_back(SignOf(setup));
    if (place == Place::UsersTemp)
      arguments.insert(arguments.begin(), test::WindowsPath(kBin / "racer.exe"));
    race =
        session().Run(kBin / (place == Place::UsersTemp ? "unelevated_launcher.exe" : "racer.exe"),
                      arguments, {}, env, std::chrono::seconds(600));
    EXPECT_FALSE(race.timedOut);
    EXPECT_EQ(race.exitCode, 0) << race.log.substr(0, 4000);
    std::vector<std::map<std::string, std::string>> reported;
    std::istringstream lines(test::ReadFile(report / "report.txt"));
    for (std::string line; std::getline(lines, line);) {
      std::map<std::string, std::string> fields;
      std::istringstream words(line);
      for (std::string word; words >> word;)
        fields[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
      reported.push_back(fields);
    }
    EXPECT_EQ(reported.size(), static_cast<std::size_t>(runs));
    EXPECT_TRUE(NoTempFilesLeft(session().TempFolder()));
    EXPECT_TRUE(NoTempFilesLeft(SystemTemp()));
    return reported;
  }

  // Every run ran the checked engine, or ran nothing and showed one box, which only a racer
  // that reached the engine file before its start may bring about. A file it put in the
  // engine's place then is not the loader's to delete. (Once the engine has started, its file
  // may be renamed like any running program's; the racer's file there is deleted with the
  // engine's name.)
  void ExpectOnlyTheCheckedEngine(const std::vector<std::map<std::string, std::string>>& runs) {
    for (const auto& run : runs) {
      SCOPED_TRACE("run " + run.at("run"));
      EXPECT_EQ(run.at("start_error"), "0") << "the racer could not start the loader";
      EXPECT_EQ(run.at("hung"), "0") << "the loader had not ended after 60 s";
      EXPECT_EQ(run.at("other"), "0") << "the racer's program was started";
      EXPECT_EQ(run.at("planted"), "0") << "the planted version.dll was loaded";
      if (run.at("engine") == "1") {
        EXPECT_EQ(run.at("exit"), "3");
        EXPECT_EQ(run.at("boxes"), "0") << run.at("texts") << "\n" << WhatTheLoadersSaid(runs);
        continue;
      }
      EXPECT_EQ(run.at("won"), "1") << "no engine, and no racer to blame";
      EXPECT_EQ(run.at("exit"), "1");
      EXPECT_EQ(run.at("boxes"), "1") << "one error box\n" << WhatTheLoadersSaid(runs);
      if (run.at("swapped") == "1") {
        EXPECT_EQ(run.at("kept"), "1") << "the loader deleted the racer's file";
      }
    }
    // The boxes the trace shows (the racer counts them; the trace, which several processes
    // write at once, may lose a line) are error boxes.
    for (const WineBox& box : race.boxes) {
      EXPECT_EQ(box.style, kIconError);
    }
  }

  // The texts of the boxes of every run, as the racer read them.
  static std::vector<std::string>
  BoxTexts(const std::vector<std::map<std::string, std::string>>& runs) {
    std::vector<std::string> texts;
    for (const auto& run : runs) {
      std::istringstream each(run.at("texts"));
      for (std::string text; std::getline(each, text, '|');) {
        std::replace(text.begin(), text.end(), '_', ' ');
        texts.push_back(text);
      }
    }
    return texts;
  }

  // The report of each run without an engine, then what the loaders reported (their boxes and
  // events as the relay trace shows them, and their lines on standard error).
  std::string WhatTheLoadersSaid(const std::vector<std::map<std::string, std::string>>& runs) {
    std::string said = "runs without an engine:";
    for (const auto& run : runs)
      if (run.at("engine") != "1") {
        said += "\n ";
        for (const auto& [key, value] : run)
          said += " " + key + "=" + value;
      }
    std::istringstream lines(race.log);
    for (std::string line; std::getline(lines, line) && said.size() < 8000;) {
      bool traced =
          line.size() > 5 && line[4] == ':' && line.find_first_not_of("0123456789abcdef") == 4;
      if (!traced || line.find("user32.MessageBoxA(") != std::string::npos ||
          line.find("advapi32.ReportEventW(") != std::string::npos)
        said += "\n" + line;
    }
    return said;
  }

  WineRun race;
  std::filesystem::path reportFolder; // the racer's report and the engine's logs
};

// The first 16 bytes of the payload, as the test engine logs them, of the package the loader
// checks (0x5A bytes); another package of the races has 0xA5 there.
std::string CheckedPayload() {
  std::string hex;
  for (int i = 0; i < 16; ++i)
    hex += "5a";
  return hex;
}

// The folder is held from the moment it exists until the loader, done, removes it: the racer
// never removes it while an engine may still run from it, so it never gets its own folder, with
// its DLL, under the folder's name. (A racer that deleted the engine file between its writing and
// its hold makes the run fail; the folder, let go then, may be taken.)
TEST_F(RacerE2ETest, FolderIsNeverReplacedWhileItMatters) {
  for (Place place : {Place::SystemTemp, Place::UsersTemp}) {
    SCOPED_TRACE(place == Place::SystemTemp ? "system's temp" : "user's temp");
    std::vector<std::map<std::string, std::string>> runs = Race("folder", place);
    ExpectOnlyTheCheckedEngine(runs);
    for (const auto& run : runs)
      if (run.at("engine") == "1") {
        EXPECT_EQ(run.at("replaced"), "0")
            << "run " << run.at("run") << ": the folder was replaced";
      }
  }
}

// The engine file is held from the end of its writing to its start and proven to be the one
// written: a file the racer moves into its place is never started.
TEST_F(RacerE2ETest, SwappedEngineIsNeverStarted) {
  for (Place place : {Place::SystemTemp, Place::UsersTemp}) {
    SCOPED_TRACE(place == Place::SystemTemp ? "system's temp" : "user's temp");
    std::vector<std::map<std::string, std::string>> runs = Race("engine", place);
    ExpectOnlyTheCheckedEngine(runs);
    // Another file in the engine's place is message 86; no file there at the moment of the
    // hold, or one the racer has open, is the file failure it is.
    for (const std::string& text : BoxTexts(runs)) {
      EXPECT_TRUE(text == "Test: engine did not start." || text == "File not found." ||
                  text == "I/O error 32.")
          << text;
    }
  }
}

// The package is held from the loader's first open to the engine's end: the racer, which renames
// it away the moment it can and moves another package (the same offsets, another payload) into
// its name, never gets it while the loader runs, and the engine reads the payload the loader
// checked. The engine sleeps first, so that a loader that let go before the start would lose
// its package every time.
TEST_F(RacerE2ETest, PackageIsNeverSwappedWhileTheEngineMayReadIt) {
  test::FixtureOptions otherOptions = defaults;
  otherOptions.payload = Bytes(defaults.payload.size(), 0xA5);
  BuiltPackage checked = BuildPackage(test::SoundParts(defaults));
  BuiltPackage other = BuildPackage(test::SoundParts(otherOptions));
  ASSERT_EQ(other.table.OffsetPayload, checked.table.OffsetPayload);
  std::filesystem::path otherPath = session().Scratch() / name / "other.exe";
  std::filesystem::create_directories(otherPath.parent_path());
  std::ofstream(otherPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(other.bytes.data()),
             static_cast<std::streamsize>(other.bytes.size()));

  std::string checkedHex = CheckedPayload();
  for (Place place : {Place::SystemTemp, Place::UsersTemp}) {
    SCOPED_TRACE(place == Place::SystemTemp ? "elevated" : "unelevated");
    std::vector<std::map<std::string, std::string>> runs =
        Race("package", place, otherPath, {{"SETUP_TEST_ENGINE_SLEEP", "300"}});
    for (const auto& run : runs) {
      SCOPED_TRACE("run " + run.at("run"));
      EXPECT_EQ(run.at("renamed"), "0") << "the package was renamed before the engine had done";
      EXPECT_EQ(run.at("engine"), "1")
          << "start_error " << run.at("start_error") << ", hung " << run.at("hung");
      EXPECT_EQ(run.at("exit"), "3");
      auto log = test::ReadKeyValues(reportFolder / ("engine-" + run.at("run") + ".log"));
      EXPECT_EQ(log["payload"], checkedHex) << "the engine read another package's payload";
      EXPECT_EQ(log["package_read"], "1");
      EXPECT_EQ(run.at("boxes"), "0") << run.at("texts");
    }
  }
}

// The folders above the package are held from the loader's first open to the engine's end: the
// racer, which renames the package's folder away the moment it can and puts a new folder with
// another package (the same offsets, another payload) under its name, never gets it while the
// loader runs, elevated, unelevated or as the elevated copy started with its sign, and the
// engine reads the payload the loader checked.
TEST_F(RacerE2ETest, FolderAboveThePackageIsNeverReplacedWhileTheEngineMayReadIt) {
  test::FixtureOptions otherOptions = defaults;
  otherOptions.payload = Bytes(defaults.payload.size(), 0xA5);
  BuiltPackage other = BuildPackage(test::SoundParts(otherOptions));
  std::filesystem::path otherPath = session().Scratch() / name / "other.exe";
  std::filesystem::create_directories(otherPath.parent_path());
  std::ofstream(otherPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(other.bytes.data()),
             static_cast<std::streamsize>(other.bytes.size()));
  const struct {
    const char* name;
    Place place;
    bool elevatedCopy;
  } rows[] = {{"elevated", Place::SystemTemp, false},
              {"unelevated", Place::UsersTemp, false},
              {"elevated copy", Place::SystemTemp, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::map<std::string, std::string>> runs = Race(
        "parent", row.place, otherPath, {{"SETUP_TEST_ENGINE_SLEEP", "300"}}, 5, row.elevatedCopy);
    int won = 0;
    for (const auto& run : runs) {
      SCOPED_TRACE("run " + run.at("run"));
      auto log = test::ReadKeyValues(reportFolder / ("engine-" + run.at("run") + ".log"));
      if (run.at("renamed") == "1" || log["payload"] != CheckedPayload())
        ++won;
      EXPECT_EQ(run.at("engine"), "1")
          << "start_error " << run.at("start_error") << ", hung " << run.at("hung");
      EXPECT_EQ(run.at("exit"), "3");
      EXPECT_EQ(run.at("boxes"), "0") << run.at("texts");
      EXPECT_EQ(log["payload"], CheckedPayload()) << "the engine read another package's payload";
    }
    EXPECT_EQ(won, 0) << "the racer renamed the package's folder, or the engine read the other "
                         "package, in "
                      << won << " of " << runs.size() << " runs";
  }
}

// The package started through a link in its path: a Unix symbolic link, which Wine follows as
// Windows follows a junction, from the name the user starts to the folder that holds the package.
// Once the loader's folder exists (it has opened and checked its package by then), the test points
// the link at another folder with another package of the same offsets, as another program of the
// user's could retarget a junction. The engine, which sleeps first, still reads the package the
// loader checked: it is given the path the package resolved to, not the name started.
class PackageLinkE2ETest : public LoaderE2ETest {
protected:
  static constexpr int kRuns = 5;

  void SetUp() override {
    LoaderE2ETest::SetUp();
    root = session().Scratch() / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "first");
    std::filesystem::create_directories(root / "second");
    test::FixtureOptions otherOptions = defaults;
    otherOptions.payload = Bytes(defaults.payload.size(), 0xA5);
    Write(root / "first" / "setup.exe", BuildPackage(test::SoundParts(defaults)));
    Write(root / "second" / "setup.exe", BuildPackage(test::SoundParts(otherOptions)));
    link = root / "link";
    std::filesystem::create_directory_symlink(root / "first", link);
  }

  static void Write(const std::filesystem::path& path, const BuiltPackage& package) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.bytes.data()),
               static_cast<std::streamsize>(package.bytes.size()));
  }

  // Points the link at `target`, in one step (a new link renamed over the old one).
  void PointLinkAt(const std::filesystem::path& target) {
    std::filesystem::path next = link.string() + ".next";
    std::error_code ignored;
    std::filesystem::remove(next, ignored);
    std::filesystem::create_directory_symlink(target, next);
    std::filesystem::rename(next, link);
  }

  // Points the link at the second folder as soon as a new INS* folder appears in the user's or
  // the system's temporary folder (an unelevated loader whose user has no TEMP takes the
  // Windows folder's); true when it did before `done` was set.
  bool RetargetOnTheLoadersFolder(std::atomic<bool>& done) {
    int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::filesystem::path& temp : {session().TempFolder(), SystemTemp()})
      if (events < 0 || inotify_add_watch(events, temp.c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << "cannot watch " << temp;
        return false;
      }
    alignas(inotify_event) char buffer[8192];
    bool retargeted = false;
    while (!done.load() && !retargeted) {
      pollfd wait{events, POLLIN, 0};
      if (poll(&wait, 1, 5) <= 0)
        continue;
      ssize_t size = read(events, buffer, sizeof buffer);
      for (char* at = buffer; size > 0 && at < buffer + size && !retargeted;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if ((event->mask & IN_ISDIR) != 0 && event->len > 0 &&
            std::string(event->name).rfind("INS", 0) == 0) {
          PointLinkAt(root / "second");
          retargeted = true;
        }
      }
    }
    close(events);
    return retargeted;
  }

  // Runs the loader through the link `kRuns` times, as `how` says, the link retargeted in each;
  // expects the checked package's engine in every run, and says in how many the engine read the
  // other package.
  void RaceTheLink(const std::string& how) {
    bool viaLauncher = how == "unelevated";
    std::vector<std::string> arguments;
    if (how == "elevated copy")
      arguments.push_back(SignOf(root / "first" / "setup.exe"));
    int won = 0;
    for (int number = 1; number <= kRuns; ++number) {
      SCOPED_TRACE("run " + std::to_string(number));
      PointLinkAt(root / "first");
      std::filesystem::remove(engineLog);
      std::atomic<bool> done{false};
      bool retargeted = false;
      std::thread watcher([&] { retargeted = RetargetOnTheLoadersFolder(done); });
      std::map<std::string, std::string> environment = {
          {"SETUP_TEST_ENGINE_LOG", test::WindowsPath(engineLog)},
          {"SETUP_TEST_ENGINE_SLEEP", "300"},
          {"SETUP_TEST_ENGINE_EXIT", "3"}};
      std::filesystem::path started = link / "setup.exe";
      WineRun run;
      if (viaLauncher) {
        std::vector<std::string> launched = {test::WindowsPath(started)};
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        run = session().Run(kBin / "unelevated_launcher.exe", launched, {}, environment);
      } else {
        run = session().Run(started, arguments, {}, environment);
      }
      done = true;
      watcher.join();
      auto log = test::ReadKeyValues(engineLog);
      EXPECT_FALSE(run.timedOut) << run.log.substr(0, 4000);
      EXPECT_TRUE(retargeted) << "the loader's folder was never seen; the engine ran as "
                              << log["module"];
      EXPECT_TRUE(run.boxes.empty()) << run.boxes.at(0).text;
      EXPECT_EQ(run.exitCode, 3) << run.log.substr(0, 4000);
      EXPECT_EQ(log["payload"], CheckedPayload()) << "the engine read another package's payload";
      if (log["payload"] != CheckedPayload())
        ++won;
      // The path the package resolved to, not the name started.
      EXPECT_EQ(log["package"], test::WindowsPath(root / "first" / "setup.exe"));
    }
    EXPECT_EQ(won, 0) << "the engine read the other package in " << won << " of " << kRuns
                      << " runs";
    EXPECT_TRUE(NoTempFilesLeft(session().TempFolder()));
    EXPECT_TRUE(NoTempFilesLeft(SystemTemp()));
  }

  std::filesystem::path root, link;
};

TEST_F(PackageLinkE2ETest, RetargetedLinkInThePackagesPathChangesNothingElevated) {
  RaceTheLink("elevated");
}

TEST_F(PackageLinkE2ETest, RetargetedLinkInThePackagesPathChangesNothingUnelevated) {
  RaceTheLink("unelevated");
}

TEST_F(PackageLinkE2ETest, RetargetedLinkInThePackagesPathChangesNothingForTheElevatedCopy) {
  RaceTheLink("elevated copy");
}

// The system's temporary folder (where an elevated loader makes its folder, and, named as the
// user's TEMP, where an older one made it too) reached through a link, a Unix symbolic link
// that Wine follows as Windows follows a junction, to one of two folders. While the loader
// runs, this test retargets the link, as another program of the user's could retarget a
// junction in the path: at the moment named, the names under the folder start to mean the
// other folder's entries, which the test fills first.
class TempLinkE2ETest : public LoaderE2ETest {
protected:
  static constexpr int kRuns = 20;

  enum class Moment {
    EngineHeld, // the engine file, written and closed, is opened again: the loader's hold
    EngineRuns, // the engine has started (it makes a marker first thing, then sleeps)
  };

  void SetUp() override {
    LoaderE2ETest::SetUp();
    root = session().Scratch() / name;
    first = root / "first";
    second = root / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    link = SystemTemp();
    saved = link.string() + ".saved";
    std::filesystem::rename(link, saved);
    std::filesystem::create_directory_symlink(first, link);
    // An older loader took the user's TEMP whatever its rights: the same link then.
    ASSERT_TRUE(session().SetUserVariable("TEMP", SystemTempName()));
    ASSERT_TRUE(session().SetUserVariable("TMP", SystemTempName()));
  }

  void TearDown() override {
    std::error_code ignored;
    if (std::filesystem::is_symlink(link)) {
      std::filesystem::remove(link, ignored);
      std::filesystem::rename(saved, link, ignored);
    }
    session().DeleteUserVariable("TEMP");
    session().DeleteUserVariable("TMP");
  }

  // Points the link at `target`, in one step (a new link renamed over the old one).
  void PointLinkAt(const std::filesystem::path& target) {
    std::filesystem::path next = link.string() + ".next";
    std::error_code ignored;
    std::filesystem::remove(next, ignored);
    std::filesystem::create_directory_symlink(target, next);
    std::filesystem::rename(next, link);
  }

  struct Outcome {
    bool retargeted = false; // the moment came and the link was retargeted
    std::string folder;      // the loader's folder's name
  };

  // Watches the first folder as the loader fills it, and at `moment` retargets the link to the
  // second one, which then holds a folder of the same name: with `otherEngine`, a file of the
  // engine file's name in it (a copy of the racer, which leaves `otherMarker` and exits 42),
  // else nothing. Runs until `done` is set.
  void Watch(Moment moment, bool otherEngine, const std::filesystem::path& started,
             std::atomic<bool>& done, Outcome& outcome) {
    int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0)
      return;
    inotify_add_watch(events, first.c_str(), IN_CREATE);
    int folderWatch = -1;
    bool written = false;
    alignas(inotify_event) char buffer[8192];
    while (!done.load() && !outcome.retargeted) {
      pollfd wait{events, POLLIN, 0};
      if (poll(&wait, 1, 5) <= 0) {
        if (moment == Moment::EngineRuns && !outcome.folder.empty() &&
            std::filesystem::exists(started)) {
          PointLinkAt(second);
          outcome.retargeted = true;
        }
        continue;
      }
      ssize_t size = read(events, buffer, sizeof buffer);
      for (char* at = buffer; size > 0 && at < buffer + size;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        std::string entry = event->len > 0 ? event->name : "";
        if (event->wd != folderWatch) { // in the first folder: the loader's folder is made
          if ((event->mask & IN_ISDIR) == 0 || entry.rfind("INS", 0) != 0 || folderWatch >= 0)
            continue;
          outcome.folder = entry;
          folderWatch = inotify_add_watch(events, (first / entry).c_str(),
                                          IN_CREATE | IN_OPEN | IN_CLOSE_WRITE);
          std::filesystem::create_directories(second / entry);
          // The engine file may have been made before the watch was there.
          std::error_code error;
          for (const auto& file : std::filesystem::directory_iterator(first / entry, error))
            if (otherEngine)
              std::filesystem::copy_file(kBin / "racer.exe",
                                         second / entry / file.path().filename(),
                                         std::filesystem::copy_options::overwrite_existing);
          continue;
        }
        if (entry.rfind("INS", 0) != 0)
          continue;
        if ((event->mask & IN_CREATE) != 0 && otherEngine)
          std::filesystem::copy_file(kBin / "racer.exe", second / outcome.folder / entry,
                                     std::filesystem::copy_options::overwrite_existing);
        if ((event->mask & IN_CLOSE_WRITE) != 0)
          written = true;
        if ((event->mask & IN_OPEN) != 0 && written && moment == Moment::EngineHeld) {
          PointLinkAt(second);
          outcome.retargeted = true;
          break;
        }
      }
    }
    close(events);
  }

  // One run of the loader with the link retargeted at `moment`; the link points at the first
  // folder again afterwards, and both folders are emptied.
  Outcome RaceRun(const BuiltPackage& package, Moment moment, bool otherEngine, int number,
                  WineRun& run) {
    std::filesystem::path dir = root / "pkg";
    std::filesystem::create_directories(dir);
    packagePath = dir / "setup.exe";
    std::ofstream(packagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.bytes.data()),
               static_cast<std::streamsize>(package.bytes.size()));
    std::filesystem::path started = root / ("started-" + std::to_string(number));
    otherMarker = root / ("other-" + std::to_string(number));
    std::filesystem::remove(engineLog);
    Outcome outcome;
    std::atomic<bool> done{false};
    std::thread watcher([&] { Watch(moment, otherEngine, started, done, outcome); });
    run = session().Run(packagePath, {}, {},
                        {{"SETUP_TEST_ENGINE_LOG", test::WindowsPath(engineLog)},
                         {"SETUP_TEST_ENGINE_STARTED", test::WindowsPath(started)},
                         {"SETUP_TEST_ENGINE_SLEEP", moment == Moment::EngineRuns ? "1000" : "0"},
                         {"SETUP_TEST_ENGINE_EXIT", "3"},
                         {"SETUP_TEST_RACER_MARKER", test::WindowsPath(otherMarker)}});
    done = true;
    watcher.join();
    EXPECT_FALSE(run.timedOut) << run.log.substr(0, 4000);
    PointLinkAt(first);
    return outcome;
  }

  // What is left in `folder`, each entry by its path below it; empties it.
  static std::vector<std::string> TakeWhatIsLeft(const std::filesystem::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      left.push_back(std::filesystem::relative(entry.path(), folder).string());
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      std::filesystem::remove_all(entry.path());
    return left;
  }

  std::filesystem::path root, first, second, link, saved, otherMarker;
};

// Retargeted once the engine file is held: the loader starts the file it holds, from the folder
// it holds, never what the names have come to mean, and deletes nothing but its own.
TEST_F(TempLinkE2ETest, RetargetedOnceTheEngineIsHeldStartsOnlyTheLoadersEngine) {
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  // A run in which the test saw the hold too late is not raced; it still runs the loader's
  // engine, and another run takes its place, up to a bound.
  int raced = 0;
  for (int number = 1; raced < kRuns && number <= 2 * kRuns; ++number) {
    SCOPED_TRACE("run " + std::to_string(number));
    WineRun run;
    Outcome outcome = RaceRun(package, Moment::EngineHeld, /*otherEngine=*/true, number, run);
    EXPECT_FALSE(std::filesystem::exists(otherMarker)) << "the other folder's program was started";
    EXPECT_TRUE(std::filesystem::exists(engineLog)) << "the loader's engine did not run";
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.at(0).text;
    EXPECT_EQ(TakeWhatIsLeft(first), std::vector<std::string>{}) << "the loader's own was left";
    std::vector<std::string> kept = TakeWhatIsLeft(second);
    if (outcome.retargeted) {
      ++raced;
      EXPECT_EQ(kept.size(), 2u) << "the other folder's program was deleted";
    }
  }
  EXPECT_EQ(raced, kRuns) << "the race came to the hold too seldom";
}

// Retargeted while the engine runs: the loader removes its own file and folder, through what it
// holds, and nothing else, though an empty folder of the same name is what the name means then.
TEST_F(TempLinkE2ETest, RetargetedWhileTheEngineRunsRemovesOnlyTheLoadersOwn) {
  BuiltPackage package = BuildPackage(test::SoundParts(defaults));
  for (int number = 1; number <= kRuns; ++number) {
    SCOPED_TRACE("run " + std::to_string(number));
    WineRun run;
    Outcome outcome = RaceRun(package, Moment::EngineRuns, /*otherEngine=*/false, number, run);
    EXPECT_TRUE(outcome.retargeted) << "the engine was never seen running";
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.at(0).text;
    EXPECT_EQ(TakeWhatIsLeft(first), std::vector<std::string>{})
        << "the loader's own file or folder was left";
    EXPECT_EQ(TakeWhatIsLeft(second), std::vector<std::string>{outcome.folder})
        << "the other folder of the same name was removed";
  }
}

// Where an elevated run keeps its folder: in the Windows folder's Temp (Wine has no SystemTemp,
// and its programs never run as the system), whatever the user's TEMP says (here a file, which no
// folder can be made in), unelevated in the user's TEMP; and the engine's TEMP and TMP are that
// same folder.
TEST_F(LoaderE2ETest, ElevatedRunsUseTheSystemsTempUnelevatedTheUsers) {
  RestoreTemp restore;
  std::filesystem::path dir = session().Scratch() / name;
  std::filesystem::create_directories(dir / "temp");
  std::ofstream(dir / "not-a-folder") << "a file";
  const struct {
    const char* name;
    bool unelevated;
    std::filesystem::path temp;
    std::string parent;     // of the engine's folder
    std::string engineTemp; // the engine's TEMP and TMP
  } rows[] = {
      {"elevated", false, dir / "not-a-folder", SystemTempName(), SystemTempName()},
      {"unelevated", true, dir / "temp", test::WindowsPath(dir / "temp"),
       test::WindowsPath(dir / "temp")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    unelevated = row.unelevated;
    session().DeleteUserVariable("TEMP");
    session().DeleteUserVariable("TMP");
    ASSERT_TRUE(session().SetUserVariable("TEMP", test::WindowsPath(row.temp)));
    ASSERT_TRUE(session().SetUserVariable("TMP", test::WindowsPath(row.temp)));
    std::filesystem::remove(engineLog);
    WineRun run = Run(BuildPackage(test::SoundParts(defaults)));
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.at(0).text;
    EXPECT_EQ(run.exitCode, 3);
    auto log = test::ReadKeyValues(engineLog);
    ExpectPrivateFolder(log["module"], row.parent);
    // An elevated engine's own temporary files go where its folder lies, not to the user's.
    EXPECT_EQ(log["temp"], row.engineTemp);
    EXPECT_EQ(log["tmp"], row.engineTemp);
    EXPECT_EQ(log["temp_path"], row.engineTemp + "\\");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "temp"));
}

// An elevated engine that starts a program by a bare name, CreateProcessW(nullptr, "whoami
// ..."), never gets the one planted in its current folder (the user's downloads, which the user
// can write), and keeps that folder as its current one, so that relative paths in its command
// tail still name what they named.
TEST_F(LoaderE2ETest, ProgramOfABareNameInTheCurrentFolderIsNotStartedElevated) {
  std::filesystem::path downloads = session().Scratch() / name / "Downloads";
  std::filesystem::create_directories(downloads);
  std::filesystem::copy_file(kBin / "racer.exe", downloads / "whoami.exe",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::path marker = session().Scratch() / (name + ".planted");
  std::filesystem::remove(marker);
  currentFolder = downloads;
  WineRun run = Run(BuildPackage(test::SoundParts(defaults)), {}, {}, "Downloads",
                    {{"SETUP_TEST_ENGINE_RUN", "whoami /ZK2"},
                     {"SETUP_TEST_RACER_MARKER", test::WindowsPath(marker)}});
  EXPECT_EQ(run.exitCode, 3);
  auto log = test::ReadKeyValues(engineLog);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the planted whoami.exe was started";
  EXPECT_NE(log["run_exit"], "42") << "the planted whoami.exe was started";
  EXPECT_NE(log["run_exit"], "-1") << "no whoami was started at all";
  EXPECT_EQ(log["folder"], test::WindowsPath(downloads));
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
  // The start by the short form is run on its own, below, where Wine's trace tells its fault;
  // so is the test that needs SystemTemp to be a link.
  WineRun run = WineSession::Get().Run(
      kBin / "win32_platform_tests.exe",
      {"--gtest_filter=-LongPathStartTest.*:PrivateFolderTest.SystemTempThatIsALinkIsPassedOver"},
      {}, {{"WINEDEBUG", "-all"}, {"SETUP_TEST_SHARE", share}}, std::chrono::seconds(300));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("[  PASSED  ]"), std::string::npos) << run.log;
}

// A SystemTemp that is a link, as a junction would be on Windows: Wine shows a Unix symbolic link
// as a reparse point, so one is put in the Windows folder for the one test that looks at it.
TEST(Win32PlatformUnderWineTest, SystemTempThatIsALinkIsPassedOver) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  std::filesystem::path target = WineSession::Get().Scratch() / "systemtemp-target";
  std::filesystem::create_directories(target);
  std::filesystem::path link = WineSession::Get().DriveC() / "windows" / "SystemTemp";
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
      << link << ": Wine has none of its own";
  std::filesystem::create_directory_symlink(target, link);
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{link};
  WineRun run = WineSession::Get().Run(
      kBin / "win32_platform_tests.exe",
      {"--gtest_filter=PrivateFolderTest.SystemTempThatIsALinkIsPassedOver"}, {},
      {{"WINEDEBUG", "-all"}, {"SETUP_TEST_SYSTEMTEMP_LINK", test::WindowsPath(target)}},
      std::chrono::seconds(120));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("[  PASSED  ] 1 test."), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("SKIPPED"), std::string::npos) << run.log;
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

// The platform's start of an engine past MAX_PATH by its short form, with Wine's process trace:
// it passes, or it failed where Wine asked for a mangled image name (WineMangledImage), which is
// Wine's fault and skipped as such; any other failure is the platform's.
TEST(Win32PlatformUnderWineTest, StartByTheShortFormPassesOrWineMangledIt) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  WineRun run = WineSession::Get().Run(kBin / "win32_platform_tests.exe",
                                       {"--gtest_filter=LongPathStartTest.*"}, {},
                                       {{"WINEDEBUG", "+process"}}, std::chrono::seconds(120));
  EXPECT_FALSE(run.timedOut);
  ASSERT_NE(run.log.find("[==========] 1 test"), std::string::npos) << "the test did not run";
  if (run.exitCode != 0) {
    std::string image = WineMangledImage(run.log);
    if (!image.empty())
      GTEST_SKIP() << "Wine asked NtCreateUserProcess for the mangled image name " << image;
  }
  EXPECT_EQ(run.exitCode, 0) << run.log.substr(run.log.find("[==========]"));
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
