// Starting programs (platform/win32/engine_process.cpp), with and without the request for
// administrator rights, in the folder given, with the shell's answers, the elevated engine's
// environment, handles the engine must not inherit, command lines up to the limit, and an engine
// past MAX_PATH started by its short form.
#include "platform/command_line_limit.h"
#include "platform/folder_security.h"
#include "platform/win32/engine_process.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "process/elevation.h"
#include "process/engine_files.h"
#include "process/engine_launch.h"
#include "text/unicode.h"
#include "win32_test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

TEST(EngineProcessTest, ExitCodeOfAStartedProgram) {
  for (std::uint32_t code : {0u, 3u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    ProgramRun run = win32::RunProcessAndWait(
        ModulePath(), Quoted(ModulePath()) + " --child exit " + std::to_string(code));
    EXPECT_EQ(run.outcome, StartOutcome::Ended);
    EXPECT_EQ(run.exitCode, code);
  }
  EXPECT_EQ(win32::RunProcessAndWait(ModulePath() + ".missing", "x").outcome, StartOutcome::Failed);
}

TEST(EngineProcessTest, ElevatedStartWaitsAndGivesTheExitCode) {
  ProgramRun run = win32::RunElevatedProcessAndWait(ModulePath(), "--child exit 7", "");
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_EQ(win32::RunElevatedProcessAndWait(ModulePath() + ".missing", "", "").outcome,
            StartOutcome::Failed);
}

// The elevated program starts in the folder it is given, not in the system folder: relative
// paths on its command line then name the files the user meant.
TEST(EngineProcessTest, ElevatedStartRunsInTheGivenFolder) {
  Scratch scratch;
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  ProgramRun run = platform->RunElevatedAndWait(
      ModulePath(), "--child cwd " + Quoted(scratch.Path()), scratch.Path());
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the program started in another folder";

  // The loader's own current folder, as the first copy hands it on.
  wchar_t before[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(scratch.Path()).c_str()));
  EXPECT_EQ(platform->CurrentFolder(), scratch.Path());
  SetCurrentDirectoryW(before);
}

// What a test's shell was asked for, and what it answers (the shell system takes plain
// functions): the error, and for a start that worked whether it gives a process handle, of a
// program that ends with 6.
struct ShellAsked {
  std::wstring verb, file, parameters, folder;
  bool hasFolder = false;
  ULONG mask = 0;
  int show = 0;
  DWORD error = 0;
  bool process = false;
};
ShellAsked gShellAsked;

// What the shell is asked for and what its answers become, through a stand-in for
// ShellExecuteExW: Wine asks for no rights, so the user's No (ERROR_CANCELLED) is shown here.
TEST(EngineProcessTest, ShellStartAnswers) {
  const std::string application = ModulePath();
  struct Row {
    const char* name;
    DWORD error;        // the shell's answer
    bool process;       // it gives a process handle (of a program that ends with 6)
    std::string folder; // the folder asked for
    StartOutcome outcome;
  } rows[] = {
      {"the user said no", ERROR_CANCELLED, false, "C:\\work", StartOutcome::Declined},
      {"no such file", ERROR_FILE_NOT_FOUND, false, "C:\\work", StartOutcome::Failed},
      {"access denied", ERROR_ACCESS_DENIED, false, "C:\\work", StartOutcome::Failed},
      {"started, no process to wait for", 0, false, "C:\\work", StartOutcome::Failed},
      {"started and ended", 0, true, "C:\\work", StartOutcome::Ended},
      {"no folder: the system's choice", 0, true, "", StartOutcome::Ended},
  };
  win32::ShellSystem shell;
  shell.start = [](SHELLEXECUTEINFOW& info) -> DWORD {
    ShellAsked& asked = gShellAsked;
    asked.verb = info.lpVerb != nullptr ? info.lpVerb : L"";
    asked.file = info.lpFile != nullptr ? info.lpFile : L"";
    asked.parameters = info.lpParameters != nullptr ? info.lpParameters : L"";
    asked.hasFolder = info.lpDirectory != nullptr;
    asked.folder = asked.hasFolder ? info.lpDirectory : L"";
    asked.mask = info.fMask;
    asked.show = info.nShow;
    if (asked.error == 0 && asked.process) {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      std::wstring line = Widen(Quoted(ModulePath()) + " --child exit 6");
      if (CreateProcessW(Widen(ModulePath()).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                         nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        info.hProcess = process.hProcess;
      }
    }
    return asked.error;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gShellAsked = {};
    gShellAsked.error = row.error;
    gShellAsked.process = row.process;
    ProgramRun run =
        win32::RunElevatedProcessAndWait(application, "/ELEVATED=x a", row.folder, shell);
    const ShellAsked& asked = gShellAsked;
    EXPECT_EQ(run.outcome, row.outcome);
    if (row.outcome == StartOutcome::Ended) {
      EXPECT_EQ(run.exitCode, 6u);
    }
    EXPECT_EQ(asked.verb, L"runas");
    EXPECT_EQ(Narrow(asked.file), application);
    EXPECT_EQ(Narrow(asked.parameters), "/ELEVATED=x a");
    EXPECT_EQ(asked.hasFolder, !row.folder.empty());
    EXPECT_EQ(Narrow(asked.folder), row.folder);
    EXPECT_EQ(asked.mask & SEE_MASK_NOCLOSEPROCESS, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS));
    EXPECT_EQ(asked.show, SW_SHOW);
  }
}

// An engine with administrator rights looks for no program in the current folder, and its TEMP
// and TMP name the folder given: each variable joins the environment in its sorted place, once,
// instead of the loader's own value, whatever the block held.
TEST(EngineProcessTest, ElevatedEngineEnvironmentTurnsOffTheCurrentFolderSearchAndSetsTemp) {
  auto block = [](std::initializer_list<const wchar_t*> variables) {
    std::wstring text;
    for (const wchar_t* variable : variables)
      text.append(variable).push_back(L'\0');
    text.push_back(L'\0');
    return text;
  };
  const wchar_t* kSearch = L"NoDefaultCurrentDirectoryInExePath=1";
  const wchar_t* kTemp = L"TEMP=C:\\Windows\\Temp";
  const wchar_t* kTmp = L"TMP=C:\\Windows\\Temp";
  const struct {
    std::wstring given, expected;
  } rows[] = {
      {block({}), block({kSearch, kTemp, kTmp})},
      {block({L"=C:=C:\\x", L"A=1", L"PATH=C:\\w", L"Z=2"}),
       block({L"=C:=C:\\x", L"A=1", kSearch, L"PATH=C:\\w", kTemp, kTmp, L"Z=2"})},
      {block({L"a=1", L"nodefaultcurrentdirectoryinexepath=0", L"z=2"}),
       block({L"a=1", kSearch, kTemp, kTmp, L"z=2"})},
      {block({L"A=1"}), block({L"A=1", kSearch, kTemp, kTmp})},
      // The user's own folders give way, whatever the case of their names; a name that only
      // begins like one of them stays.
      {block({L"PATH=C:\\w", L"temp=C:\\Users\\u\\Temp", L"TEMPLATES=x", L"Tmp=C:\\Users\\u\\Temp",
              L"TMPDIR=y", L"USERNAME=u"}),
       block({kSearch, L"PATH=C:\\w", kTemp, L"TEMPLATES=x", kTmp, L"TMPDIR=y", L"USERNAME=u"})},
      {block({L"TEMP=C:\\Users\\u\\Temp", L"TEMP=again"}), block({kSearch, kTemp, kTmp})},
  };
  for (const auto& row : rows)
    EXPECT_EQ(win32::EngineEnvironment(row.given.c_str(), L"C:\\Windows\\Temp"), row.expected);
  EXPECT_EQ(win32::EngineEnvironment(nullptr, L"C:\\Windows\\Temp"), rows[0].expected)
      << "no block, still the variables";
}

// The elevated engine's temporary folder is the one its own folder lies in, the system's
// temporary folder the loader made that in, as the engine's path spells it; and the elevated
// folder is made there.
TEST(EngineProcessTest, ElevatedEngineTemporaryFolderIsTheOneItsFolderLiesIn) {
  auto withoutBackslash = [](std::wstring folder) {
    folder.pop_back();
    return folder;
  };
  std::wstring windowsTemp = win32::WindowsTemporaryFolder();
  ASSERT_FALSE(windowsTemp.empty());
  std::wstring upper = windowsTemp;
  CharUpperW(upper.data());
  const struct {
    std::wstring application, expected;
  } rows[] = {
      {windowsTemp + L"INS0123\\INS1234.tmp", withoutBackslash(windowsTemp)},
      {upper + L"INS0123\\INS1234.tmp", withoutBackslash(upper)},
      {win32::SystemTemporaryFolder() + L"INS0123\\INS1234.tmp",
       withoutBackslash(win32::SystemTemporaryFolder())},
      {L"\\\\?\\C:\\Windows\\Temp\\INS0123\\INS1234.tmp", L"\\\\?\\C:\\Windows\\Temp"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(win32::EngineTemporaryFolder(row.application), row.expected)
        << Narrow(row.application);
  // The loader's own folder for those rights, and the engine's path in it.
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<PrivateFolder> folder = platform->MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  std::string file;
  std::unique_ptr<File> writer;
  ASSERT_NE(MakeTempFileName(*folder, kTempFilePrefix, file, writer), 0u);
  writer->Close();
  std::wstring parent = win32::PrivateFolderParent(win32::CurrentProcessRights());
  EXPECT_EQ(
      CompareStringOrdinal(win32::EngineTemporaryFolder(Widen(folder->StartPath(file))).c_str(), -1,
                           withoutBackslash(parent).c_str(), -1, TRUE),
      CSTR_EQUAL)
      << folder->StartPath(file);
  EXPECT_TRUE(DeleteEngineFile(*platform, file));
  EXPECT_TRUE(RemoveEngineFolder(*platform, *folder));
}

// An engine whose path is past MAX_PATH is started by its short form. Wine 8 may mangle the image
// name of such a start (always in a 32-bit process, in a 64-bit one as its stack happens to lie);
// the end-to-end tests run this test on its own with Wine's process trace and skip it only where
// the trace shows that.
TEST(LongPathStartTest, EnginePastMaxPathStartsByItsShortForm) {
  Scratch scratch;
  std::string deep = DeepFolder(scratch.Path(), 4);
  std::string engine = deep + "\\INS1234.tmp";
  ASSERT_GE(Utf16Length(engine), kMaxStartPathUnits);
  CopyThisProgram(engine);
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  ProgramRun run = RunEngine(*platform, engine, "--child exit 9", nullptr);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 9u);
  RemoveDeepFolder(*platform, deep, engine, 4);
}

// The shell's start with the request for the rights: a process handle to wait for and the
// program's exit code, and the parameters, the elevation sign in front, arrive byte for byte.
TEST(EngineProcessTest, ElevatedStartOfAProgramHandsOverItsParametersExactly) {
  Scratch scratch;
  std::string tail = " \"a  b\" \x01 /x  ";
  std::string expected = scratch.Path() + "\\expected.txt";
  WriteFile(expected, tail);
  SetEnvironmentVariableW(L"SETUP_TEST_EXPECTED_TAIL", Widen(expected).c_str());
  std::string sign = ElevationSign({0x1234ABCD, 42});
  ProgramRun run =
      win32::RunElevatedProcessAndWait(ModulePath(), sign + " --child tail" + tail, "");
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the parameters did not arrive exactly";
}

// An inheritable handle of the loader's stays the loader's: the engine cannot reach it.
TEST(EngineProcessTest, NoHandleIsInherited) {
  Scratch scratch;
  std::string path = scratch.Path() + "\\inheritable.tmp";
  WriteFile(path, "x");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, /*inherit=*/TRUE};
  HANDLE handle =
      CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(handle));
  ProgramRun run = win32::RunProcessAndWait(
      ModulePath(), Quoted(ModulePath()) + " --child handle " + value + " " + Quoted(path));
  CloseHandle(handle);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the child reached the loader's file through the handle";
}

// Command lines past the system's limit are refused, not cut; one at the limit arrives whole,
// an unpaired surrogate included.
TEST(EngineProcessTest, CommandLineUpToTheLimitArrivesExactly) {
  std::string head = Quoted(ModulePath()) + " --child tail ";
  std::string loneSurrogate = "\xED\xA0\x80";
  std::string tail = "\xD0\x97 \xE4\xB8\x8B " + loneSurrogate;
  std::string filler(kMaxCommandLineUnits - 1 - Utf16Length(head + tail) - 1, 'f');
  std::string commandLine = head + tail + " " + filler;
  ASSERT_TRUE(FitsCommandLineLimit(commandLine));
  // The child compares what the platform gives it with the copy in this file.
  Scratch scratch;
  std::string expected = scratch.Path() + "\\expected.txt";
  WriteFile(expected, " " + tail.substr(0) + " " + filler);
  SetEnvironmentVariableW(L"SETUP_TEST_EXPECTED_TAIL", Widen(expected).c_str());
  ProgramRun run = win32::RunProcessAndWait(ModulePath(), commandLine);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the tail did not arrive exactly";

  EXPECT_EQ(win32::RunProcessAndWait(ModulePath(), commandLine + "f").outcome,
            StartOutcome::Failed);
  EXPECT_EQ(
      win32::RunElevatedProcessAndWait(ModulePath(), std::string(kMaxCommandLineUnits, 'p'), "")
          .outcome,
      StartOutcome::Failed);
}

} // namespace
} // namespace setup
