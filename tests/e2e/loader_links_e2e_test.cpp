// Links in the paths the real loader.exe under Wine uses, retargeted while it runs: one in its
// package's path, and the system's temporary folder reached through one.
#include "builder/package_writer.h"
#include "loader_e2e_fixture.h"
#include "package_fixture.h"
#include "wine_session.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace setup {
namespace {

// Points `link` at `target` in one step: a new link renamed over the old one, so that nobody who
// follows it ever finds no link there.
void RetargetLink(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::filesystem::path next = link.string() + ".next";
  std::error_code ignored;
  std::filesystem::remove(next, ignored);
  std::filesystem::create_directory_symlink(target, next);
  std::filesystem::rename(next, link);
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

  // Points the link at `target`, in one step.
  void PointLinkAt(const std::filesystem::path& target) { RetargetLink(link, target); }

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

  // Points the link at `target`, in one step.
  void PointLinkAt(const std::filesystem::path& target) { RetargetLink(link, target); }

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

} // namespace
} // namespace setup
