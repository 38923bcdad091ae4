// Another program of the user's races the real loader.exe under Wine for its private folder, its
// engine file, its package and the folders above it.
#include "builder/package_writer.h"
#include "loader_e2e_fixture.h"
#include "package_fixture.h"
#include "wine_session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace setup {
namespace {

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

} // namespace
} // namespace setup
