/*
 * Writes a built package into the test's scratch folder, runs it under Wine directly or through a
 * launcher, and checks what the run showed and left behind. SetUp gives each test fresh default
 * options and a log path made from the test's name; the test then sets the flags it needs and
 * hands a package to Run. Run records where it put the package, which the expected command line is
 * later built from, so that check belongs after the run. The engine's log doubles as the sign that
 * the engine ran, so a test with several runs must delete it in between or an old log passes for a
 * new one.
 */
#include "loader_e2e_fixture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace setup {

// A file that cannot be opened gives empty bytes, not an error.
Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pairs trace lines by thread: the engine file named in a CreateProcessInternalW line is held
// until the same thread's NtCreateUserProcess line, and the first image whose last name differs is
// returned.
std::string WineMangledImage(const std::string& log) {
  auto quoted = [](const std::string& line, const std::string& after) {
    std::size_t at = line.find(after);
    if (at == std::string::npos)
      return std::string();
    // The value ends at a quote followed by a blank, as more fields follow it on the line.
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
      // The size test comes before the suffix test because size() - 4 would wrap around for a
      // shorter name such as "INS".
      if (file.rfind("INS", 0) == 0 && file.size() > 4 && file.substr(file.size() - 4) == ".TMP")
        asked[thread] = file;
    } else if (line.find(":trace:process:NtCreateUserProcess ") != std::string::npos &&
               line.find(" image L\"") != std::string::npos && asked.count(thread) != 0) {
      std::string image = quoted(line, " image L\"");
      if (lastName(image) != asked[thread])
        return image;
      // This start matched; forgetting it keeps the thread's later starts of other programs from
      // being compared with the engine's name.
      asked.erase(thread);
    }
  }
  return {};
}

std::string CheckedPayload() {
  std::string hex;
  for (int i = 0; i < 16; ++i)
    hex += "5a";
  return hex;
}

void LoaderE2ETest::SetUpTestSuite() {
  ASSERT_TRUE(std::filesystem::exists(kBin / "loader.exe"))
      << "no " << kBin / "loader.exe"
      << ": build it first (cmake --preset windows && cmake --build --preset windows, or the "
         "windows-x86 preset for the x86 stub)";
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
}

void LoaderE2ETest::SetUp() {
  test::FixtureOptions options;
  options.stub = ReadBytes(kBin / "loader.exe");
  options.engine = ReadBytes(kBin / "test_engine.exe");
  options.skipPrompt = true;
  defaults = options;
  name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  engineLog = session().Scratch() / (name + ".engine.log");
  std::filesystem::remove(engineLog);
}

WineRun LoaderE2ETest::Run(const BuiltPackage& package, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& keys, const std::string& folder,
                           std::map<std::string, std::string> environment) {
  std::filesystem::path dir = session().Scratch() / name / folder;
  std::filesystem::create_directories(dir);
  packagePath = dir / "setup.exe";
  // The temporary stream is closed at the end of this statement, so the package is complete on
  // disk before it is started.
  std::ofstream(packagePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.bytes.data()),
             static_cast<std::streamsize>(package.bytes.size()));
  // These three replace entries of the same names from the caller. Exit code 3 tells the engine's
  // own end from the loader's error code 1.
  environment["SETUP_TEST_ENGINE_LOG"] = test::WindowsPath(engineLog);
  environment["SETUP_TEST_ENGINE_SLEEP"] = "1500";
  environment["SETUP_TEST_ENGINE_EXIT"] = "3";
  WineRun run;
  if (onHiddenStation) {
    std::vector<std::string> launched = {test::WindowsPath(packagePath)};
    // The option and its file go in front of the package path; what follows that path is the
    // package's own arguments.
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
  // Both folders are searched because an elevated loader works in the system's and an unelevated
  // one in the user's. A test that points TEMP elsewhere has to check that folder itself.
  EXPECT_TRUE(NoTempFilesLeft(session().TempFolder()));
  EXPECT_TRUE(NoTempFilesLeft(SystemTemp()));
  return run;
}

std::string LoaderE2ETest::SignOf(const std::filesystem::path& path) {
  WineRun signRun =
      session().Run(kBin / "win32_platform_tests.exe", {"--child", "sign", test::WindowsPath(path)},
                    {}, {{"WINEDEBUG", "-all"}});
  EXPECT_EQ(signRun.exitCode, 0) << signRun.log;
  std::size_t at = signRun.log.find("sign=");
  if (at == std::string::npos) {
    ADD_FAILURE() << signRun.log;
    return {};
  }
  std::string sign = signRun.log.substr(at + 5, signRun.log.find('\n', at) - at - 5);
  // The line was cut at the line feed, so a Windows line end leaves its carriage return here.
  if (!sign.empty() && sign.back() == '\r')
    sign.pop_back();
  return sign;
}

bool LoaderE2ETest::NoTempFilesLeft(const std::filesystem::path& temp) {
  for (const auto& entry : std::filesystem::directory_iterator(temp))
    if (entry.path().filename().string().rfind("INS", 0) == 0) {
      ADD_FAILURE() << entry.path() << " was left behind";
      // Removed after being reported, so that one leftover does not fail the tests that follow.
      std::filesystem::remove_all(entry.path());
      return false;
    }
  return true;
}

void LoaderE2ETest::ExpectPrivateFolder(const std::string& module, const std::string& temp) {
  std::size_t fileStart = module.rfind('\\') + 1;
  std::string file = module.substr(fileStart);
  EXPECT_EQ(file.substr(0, 3), "INS") << module;
  EXPECT_EQ(file.substr(file.size() - 4), ".tmp") << module;
  std::string folder = module.substr(0, fileStart - 1);
  std::string folderName = folder.substr(folder.rfind('\\') + 1);
  // 3 letters and 32 digits make 35. The shorter folder name used for long temporary paths has 16
  // digits, 19 characters in all, and does not pass this check.
  EXPECT_EQ(folderName.size(), 35u) << module;
  EXPECT_EQ(folderName.substr(0, 3), "INS") << module;
  EXPECT_EQ(folderName.find_first_not_of("0123456789abcdef", 3), std::string::npos) << module;
  EXPECT_EQ(folder.substr(0, folder.size() - folderName.size() - 1), temp) << module;
}

void LoaderE2ETest::ExpectOneErrorBox(const WineRun& run, const std::string& text,
                                      std::optional<std::string> caption) {
  // An assertion, since the lines below index the first box.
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

// The path is put in without quotes, so a package in a folder with a blank needs an expectation of
// its own. An empty tail leaves the blank after the last offset.
std::string LoaderE2ETest::ExpectedTail(const BuiltPackage& package, const std::string& tail) {
  return " /ZK2 " + test::WindowsPath(packagePath) + " " +
         std::to_string(package.table.OffsetMessages) + " " +
         std::to_string(package.table.OffsetSetupData) + " " +
         std::to_string(package.table.OffsetPayload) + " " + tail;
}

// The settings outlive this call: the caller keeps a RestoreTemp to undo them. Names are up to 60
// letters, a new letter for each level; one test deletes the tree by its first name, 60 times 'a'.
std::filesystem::path LoaderE2ETest::LongTempFolder(std::size_t length) {
  std::filesystem::path temp = session().Scratch() / name;
  std::size_t written = test::WindowsPath(temp).size();
  EXPECT_LT(written + 2, length);
  for (char letter = 'a'; written < length; ++letter) {
    std::size_t remaining = length - written; // a separator and a name of at least one letter
    std::size_t part = std::min<std::size_t>(60, remaining - 1);
    // With 62 characters remaining, a name of 60 would leave 1, room for a separator alone. A name
    // of 59 leaves 2, and the next round adds a separator and one letter.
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

} // namespace setup
