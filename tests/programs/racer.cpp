// Another program of the same user, racing the loader for its engine, for the end-to-end tests.
//
//   racer.exe MODE LOADER RUNS REPORT_FOLDER FILE [PARAMETER]
//
// runs LOADER RUNS times, one after the other, while a thread of its own races each run:
//   folder   a new INS* folder in the temporary folder is emptied of what can be deleted and
//            removed as soon as it can be, made again by the racer and given FILE (a DLL) as
//            version.dll (which the test engine imports);
//   engine   an INS*.tmp in such a folder, once it has been written to, is renamed away and a
//            copy of this program is moved into its place;
//   package  once the loader's INS* folder exists (in the user's or the system's temporary
//            folder: the loader has opened and checked its package by then), LOADER is renamed
//            away the moment that succeeds and a copy of FILE (another package) moved into its
//            name; LOADER is put back after the run;
//   parent   armed as in package mode, the folder LOADER lies in is renamed away the moment that
//            succeeds, a new folder made under its name and a copy of FILE moved into it under
//            LOADER's name; the folder is put back after the run.
// LOADER is started with PARAMETER (an elevation sign, say) as its command line's tail, if given.
// After each run it writes one line to REPORT_FOLDER\report.txt:
//   run=N exit=CODE won=0|1 replaced=0|1 swapped=0|1 engine=0|1 other=0|1 planted=0|1 kept=0|1
//   renamed=0|1 hung=0|1 start_error=CODE boxes=N texts=TEXT|TEXT...
// won: the racer reached something (deleted a file, moved the engine file away, replaced the
// folder); replaced: it replaced the folder before the engine had run (the loader lets go of
// it, empty again, when it removes it at the end); engine: the test engine
// ran (its log exists); swapped: the copy of this program took the engine's name; other: the copy
// of this program was started in the engine's place; planted: the planted DLL was loaded; kept: the
// swapped-in file was still there after the run (the loader deletes only what it made); renamed:
// the package (or in parent mode its folder) was renamed away before the engine had written its
// log, while it could still read the package (swapped: the other package then took its name,
// in a new folder of the old one's name in parent mode); hung: the loader
// had not ended within 60 seconds and was stopped (exit 4294967295); start_error: why the loader
// could not be started, after tries for two seconds (0: it was; exit 4294967295 then too); boxes:
// how many message boxes the loader showed, and texts their texts (blanks as '_'), answered with OK
// by the racer itself as soon as it sees them. Then it removes what the race left behind.
//
// Started in the engine's place (its first parameter is /ZK2), it leaves the marker named by
// SETUP_TEST_RACER_MARKER and exits with 42. Every wait has a limit.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, length);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
}

// The names in `folder` that match `pattern`, folders or files.
std::vector<std::wstring> Names(const std::wstring& folder, const wchar_t* pattern, bool folders) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return names;
  do {
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder == folders)
      names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

enum class Mode { Folder, Engine, Package, Parent };

struct Race {
  Mode mode = Mode::Folder;
  std::wstring temp, planted, self, loader, systemTemp;
  bool renamed = false; // package mode: renamed away before the engine had done
  std::atomic<bool> stop{false};
  // What the racer put in place during the current run, for the report and the clean-up.
  std::wstring replacedFolder, swappedFile, movedAway;
  bool deleted = false; // a file in the folder was deleted
  bool late = false;    // the folder was replaced only after the engine had run
  std::wstring engineLog;
  int copies = 0;
};

// The copy of this program that is moved into the engine's place, in the temporary folder (the
// same volume, so that the move is a rename).
std::wstring NextCopy(Race& race) {
  std::wstring copy = race.temp + L"racer-" + std::to_wstring(++race.copies) + L".exe";
  CopyFileW(race.self.c_str(), copy.c_str(), /*failIfExists=*/FALSE);
  return copy;
}

// Deletes what it can in the new folder and tries to remove it, until it is removed or the run
// is over. Every user may delete any child of their own temporary folder, whatever its access
// list, and under Wine, which enforces no access lists, any file in it that nobody holds.
void RaceFolder(Race& race, const std::wstring& folder) {
  if (!race.replacedFolder.empty())
    return;
  while (!race.stop.load()) {
    for (const std::wstring& name : Names(folder + L"\\", L"*", false))
      if (DeleteFileW((folder + L"\\" + name).c_str()))
        race.deleted = true;
    if (RemoveDirectoryW(folder.c_str()))
      break;
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
      return; // gone: the loader removed it at the end
  }
  if (race.stop.load() || !CreateDirectoryW(folder.c_str(), nullptr))
    return;
  race.replacedFolder = folder;
  // The loader lets go of its folder, empty again, only to remove it once the engine has ended.
  race.late = Exists(race.engineLog);
  CopyFileW(race.planted.c_str(), (folder + L"\\version.dll").c_str(), FALSE);
}

void RaceEngine(Race& race, const std::wstring& folder, std::wstring& copy) {
  if (!race.swappedFile.empty())
    return;
  for (const std::wstring& name : Names(folder + L"\\", L"INS*.tmp", false)) {
    std::wstring file = folder + L"\\" + name, away = folder + L"\\away.bin";
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) ||
        (data.nFileSizeLow == 0 && data.nFileSizeHigh == 0))
      continue; // not written yet
    if (!MoveFileExW(file.c_str(), away.c_str(), 0))
      continue;
    race.movedAway = away;
    if (MoveFileExW(copy.c_str(), file.c_str(), 0))
      race.swappedFile = file;
    copy = NextCopy(race);
    return;
  }
}

// The folder race learns of a new folder the moment the system reports its name, and tries at
// once: the loader's folder is new and empty for a moment only.
void RaceForFolders(Race& race) {
  HANDLE temp =
      CreateFileW(race.temp.c_str(), FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (temp == INVALID_HANDLE_VALUE || event == nullptr)
    return;
  alignas(DWORD) unsigned char buffer[16384];
  while (!race.stop.load()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    if (!ReadDirectoryChangesW(temp, buffer, sizeof buffer, /*subtree=*/FALSE,
                               FILE_NOTIFY_CHANGE_DIR_NAME, nullptr, &overlapped, nullptr))
      break;
    while (!race.stop.load() && WaitForSingleObject(event, 50) == WAIT_TIMEOUT) {
    }
    DWORD size = 0;
    if (race.stop.load()) {
      CancelIo(temp);
      GetOverlappedResult(temp, &overlapped, &size, TRUE);
      break;
    }
    if (!GetOverlappedResult(temp, &overlapped, &size, FALSE) || size == 0)
      continue;
    for (auto* entry = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buffer);;
         entry = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(
             reinterpret_cast<unsigned char*>(entry) + entry->NextEntryOffset)) {
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (entry->Action == FILE_ACTION_ADDED && name.rfind(L"INS", 0) == 0)
        RaceFolder(race, race.temp + name);
      if (entry->NextEntryOffset == 0)
        break;
    }
  }
  CloseHandle(event);
  CloseHandle(temp);
}

// Whether an INS* folder exists in `temp`.
bool PrivateFolderIn(const std::wstring& temp) {
  return !temp.empty() && !Names(temp, L"INS*", true).empty();
}

// Renames the package away as soon as the loader lets go of it, and moves the other package
// (`race.planted`, copied beside it first, so that the move is a rename) into its name.
void RacePackage(Race& race) {
  std::wstring away = race.loader + L".away", other = race.loader + L".other";
  CopyFileW(race.planted.c_str(), other.c_str(), /*failIfExists=*/FALSE);
  // Armed once the loader's folder exists: it has opened and checked its package by then.
  while (!race.stop.load() && !PrivateFolderIn(race.temp) && !PrivateFolderIn(race.systemTemp))
    Sleep(1);
  while (!race.stop.load()) {
    if (!MoveFileExW(race.loader.c_str(), away.c_str(), 0))
      continue;
    // Before the engine has written its log, it may still read the package.
    race.renamed = !Exists(race.engineLog);
    race.movedAway = away;
    if (MoveFileExW(other.c_str(), race.loader.c_str(), 0))
      race.swappedFile = race.loader;
    break;
  }
  DeleteFileW(other.c_str());
}

// Renames the package's folder away as soon as the loader lets go of it, makes a new one under
// its name and moves the other package into it under the package's name.
void RaceParent(Race& race) {
  std::wstring folder = race.loader.substr(0, race.loader.rfind(L'\\'));
  std::wstring away = folder + L".away", other = folder + L".other.exe";
  CopyFileW(race.planted.c_str(), other.c_str(), /*failIfExists=*/FALSE);
  while (!race.stop.load() && !PrivateFolderIn(race.temp) && !PrivateFolderIn(race.systemTemp))
    Sleep(1);
  while (!race.stop.load()) {
    if (!MoveFileExW(folder.c_str(), away.c_str(), 0))
      continue;
    race.renamed = !Exists(race.engineLog);
    race.movedAway = away;
    if (CreateDirectoryW(folder.c_str(), nullptr) &&
        MoveFileExW(other.c_str(), race.loader.c_str(), 0))
      race.swappedFile = race.loader;
    break;
  }
  DeleteFileW(other.c_str());
}

DWORD WINAPI RaceThread(void* parameter) {
  Race& race = *static_cast<Race*>(parameter);
  if (race.mode == Mode::Folder) {
    RaceForFolders(race);
    return 0;
  }
  if (race.mode == Mode::Package) {
    RacePackage(race);
    return 0;
  }
  if (race.mode == Mode::Parent) {
    RaceParent(race);
    return 0;
  }
  std::wstring copy = NextCopy(race);
  while (!race.stop.load()) {
    for (const std::wstring& name : Names(race.temp, L"INS*", true))
      RaceEngine(race, race.temp + name, copy);
  }
  DeleteFileW(copy.c_str());
  return 0;
}

// Removes what the race left behind in `folder` and the folder itself.
void RemoveFolderAndContents(const std::wstring& folder) {
  for (const std::wstring& name : Names(folder + L"\\", L"*", false))
    DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[4096];
  DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

// The boxes one loader run showed, as the racer answered them.
struct Boxes {
  DWORD processId = 0;
  std::vector<HWND> seen;
  std::string texts; // each box's text, its blanks as '_', separated by '|'
};

// The longest text of a box's static controls: its message (the other one holds the icon).
BOOL CALLBACK LongestText(HWND control, LPARAM longest) {
  wchar_t kind[16] = {}, text[1024] = {};
  if (GetClassNameW(control, kind, 16) > 0 && std::wstring(kind) == L"Static" &&
      GetWindowTextW(control, text, 1024) > 0 &&
      wcslen(text) > reinterpret_cast<std::wstring*>(longest)->size())
    *reinterpret_cast<std::wstring*>(longest) = text;
  return TRUE;
}

// Closes every message box that the loader shows, with OK (or Yes), and notes its text: the
// racer answers them itself rather than through the display's keyboard focus, and counts them
// itself rather than from a trace that several processes write at once.
BOOL CALLBACK AnswerBox(HWND window, LPARAM parameter) {
  auto& boxes = *reinterpret_cast<Boxes*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t kind[16] = {};
  if (owner != boxes.processId || GetClassNameW(window, kind, 16) == 0 ||
      std::wstring(kind) != L"#32770" || !IsWindowVisible(window))
    return TRUE;
  if (std::find(boxes.seen.begin(), boxes.seen.end(), window) == boxes.seen.end()) {
    boxes.seen.push_back(window);
    std::wstring text;
    EnumChildWindows(window, LongestText, reinterpret_cast<LPARAM>(&text));
    if (!boxes.texts.empty())
      boxes.texts += '|';
    for (wchar_t c : text)
      boxes.texts += c == L' ' ? '_' : c < 0x80 ? static_cast<char>(c) : '?';
  }
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}

// Waits at most `limitMs` for `process` to end, answering its boxes meanwhile; false when it
// has not ended by then.
bool AwaitAnsweringBoxes(HANDLE process, Boxes& boxes, DWORD limitMs) {
  // Looked for often enough to see every box before the test's keyboard answers it.
  for (DWORD waited = 0; waited < limitMs; waited += 50) {
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0)
      return true;
    EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&boxes));
  }
  return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"/ZK2") {
    if (std::wstring marker = Environment(L"SETUP_TEST_RACER_MARKER"); !marker.empty())
      Touch(marker);
    return 42;
  }
  if (argc != 6 && argc != 7)
    return 2;
  Race race;
  std::wstring mode = argv[1];
  race.mode = mode == L"engine"    ? Mode::Engine
              : mode == L"package" ? Mode::Package
              : mode == L"parent"  ? Mode::Parent
                                   : Mode::Folder;
  std::wstring loader = argv[2], report = argv[4];
  int runs = _wtoi(argv[3]);
  race.planted = argv[5];
  race.loader = loader;
  race.temp = TempFolder();
  wchar_t windows[MAX_PATH];
  UINT windowsLength = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (windowsLength > 0 && windowsLength < MAX_PATH)
    race.systemTemp = std::wstring(windows, windowsLength) + L"\\Temp\\";
  wchar_t self[MAX_PATH];
  race.self = std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  // The loader's boxes are read from its relay trace; the racer's own calls would only bury them.
  SetEnvironmentVariableW(L"WINEDEBUG", L"+relay");

  FILE* out = _wfopen((report + L"\\report.txt").c_str(), L"w");
  if (out == nullptr)
    return 3;
  for (int run = 1; run <= runs; ++run) {
    std::wstring tag = std::to_wstring(run);
    std::wstring engineLog = report + L"\\engine-" + tag + L".log";
    std::wstring other = report + L"\\other-" + tag + L".marker";
    std::wstring planted = report + L"\\planted-" + tag + L".marker";
    SetEnvironmentVariableW(L"SETUP_TEST_ENGINE_LOG", engineLog.c_str());
    SetEnvironmentVariableW(L"SETUP_TEST_RACER_MARKER", other.c_str());
    SetEnvironmentVariableW(L"SETUP_TEST_PLANTED_MARKER", planted.c_str());
    race.stop = false;
    race.replacedFolder.clear();
    race.swappedFile.clear();
    race.movedAway.clear();
    race.deleted = false;
    race.late = false;
    race.renamed = false;
    race.engineLog = engineLog;
    HANDLE thread = CreateThread(nullptr, 0, RaceThread, &race, 0, nullptr);

    std::wstring commandLine = L"\"" + loader + L"\"";
    if (argc == 7)
      commandLine += L" " + std::wstring(argv[6]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD exitCode = 0xFFFFFFFF, startError = 0;
    bool hung = false;
    Boxes boxes;
    // A start the system refuses for a moment (the last run's processes still letting go of the
    // files) is tried again for a while: that run is the racer's, not the loader's.
    bool started = false;
    for (int attempt = 0; attempt < 40 && !started; ++attempt) {
      started = CreateProcessW(loader.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process) != FALSE;
      if (!started) {
        startError = GetLastError();
        Sleep(50);
      }
    }
    if (started) {
      startError = 0;
      boxes.processId = process.dwProcessId;
      hung = !AwaitAnsweringBoxes(process.hProcess, boxes, 60000);
      if (hung)
        TerminateProcess(process.hProcess, 0xFFFFFFFF);
      WaitForSingleObject(process.hProcess, 10000);
      GetExitCodeProcess(process.hProcess, &exitCode);
    }
    race.stop = true;
    if (thread != nullptr) {
      WaitForSingleObject(thread, 10000);
      CloseHandle(thread);
    }
    if (process.hProcess != nullptr) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }

    bool won = !race.replacedFolder.empty() || !race.movedAway.empty() || race.deleted;
    bool kept = !race.swappedFile.empty() && Exists(race.swappedFile);
    std::fprintf(out,
                 "run=%d exit=%lu won=%d replaced=%d swapped=%d engine=%d other=%d planted=%d "
                 "kept=%d renamed=%d hung=%d start_error=%lu boxes=%u texts=%s\n",
                 run, exitCode, won ? 1 : 0, race.replacedFolder.empty() || race.late ? 0 : 1,
                 race.swappedFile.empty() ? 0 : 1, Exists(engineLog) ? 1 : 0, Exists(other) ? 1 : 0,
                 Exists(planted) ? 1 : 0, kept ? 1 : 0, race.renamed ? 1 : 0, hung ? 1 : 0,
                 startError, static_cast<unsigned>(boxes.seen.size()), boxes.texts.c_str());
    std::fflush(out);
    if (race.mode == Mode::Parent) {
      // The package's own folder back under its name, for the next run, tried again for a while.
      std::wstring folder = loader.substr(0, loader.rfind(L'\\'));
      for (int attempt = 0; attempt < 40 && !race.movedAway.empty(); ++attempt) {
        if (!race.swappedFile.empty())
          DeleteFileW(race.swappedFile.c_str());
        RemoveDirectoryW(folder.c_str());
        if (MoveFileExW(race.movedAway.c_str(), folder.c_str(), 0))
          break;
        Sleep(50);
      }
      continue;
    }
    if (race.mode == Mode::Package) {
      // The loader's own file back under its name, for the next run.
      // Tried again for a while, as the run's processes may still be letting go of the files.
      for (int attempt = 0; attempt < 40 && !race.movedAway.empty(); ++attempt) {
        if (!race.swappedFile.empty())
          DeleteFileW(race.swappedFile.c_str());
        if (MoveFileExW(race.movedAway.c_str(), loader.c_str(), 0))
          break;
        Sleep(50);
      }
      continue;
    }
    std::wstring left = !race.replacedFolder.empty() ? race.replacedFolder
                        : !race.movedAway.empty()
                            ? race.movedAway.substr(0, race.movedAway.rfind(L'\\'))
                            : std::wstring();
    if (!left.empty())
      RemoveFolderAndContents(left);
  }
  std::fclose(out);
  return 0;
}
