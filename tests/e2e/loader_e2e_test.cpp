// The real loader.exe under Wine, on packages built here from it and the test engine.
#include "builder/package_writer.h"
#include "engine_damage.h"
#include "loader/error_box.h"
#include "loader_e2e_fixture.h"
#include "messages/message_errors.h"
#include "package_fixture.h"
#include "wine_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace setup {
namespace {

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

} // namespace
} // namespace setup
