// The host tests' platform: real files and folders in a temporary folder, message boxes recorded
// and answered from a script, the engine's start recorded instead of run (its outcome and exit
// code scripted), pauses counted instead of waited, and any operation made to fail on request.
// Whether boxes can be seen is set by the test; event log entries and standard error lines are
// recorded.
//
// Text: paths are UTF-8; the "ANSI code page" of this double is Latin-1, so that a test can use
// characters on both sides of it.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace setup::test {

struct ShownBox {
  std::string text;
  std::optional<std::string> caption; // nullopt: the system's default caption
  unsigned style;
  int answer = 0; // what MessageBox returned: 0 when the box could not be shown
};

struct LoggedError {
  std::string text;
  std::optional<std::string> caption; // nullopt: none passed
  FailureId id = 0;                   // the event ID
  std::string program;                // the package's file name
};

struct EngineStart {
  std::string application;
  std::string commandLine;          // for an elevated start: the parameters alone
  bool elevated;                    // started through the request for administrator rights
  std::string folder;               // for an elevated start: the current folder it was given
  bool packageOpenAtStart;          // was the module's file open?
  std::vector<std::uint8_t> engine; // the engine file's bytes when it was started
  bool held;                        // were the file and its private folder held at the start?
};

// The operations a test can make fail, each counted separately.
enum class Fault {
  Open,         // OpenRead throws EInOutError 32 (a sharing violation)
  Create,       // Create throws 5 (access denied); a private folder's CreateNewFile makes none
  Size,         // Size throws 6
  Seek,         // Seek throws 25 (seek error)
  Read,         // ReadExact throws 30 (read fault)
  ShortRead,    // ReadExact comes back short: 100
  Write,        // WriteExact throws 29 (write fault)
  ShortWrite,   // WriteExact stores fewer bytes: 101
  Close,        // Close throws 6; the file counts as closed all the same
  Delete,       // Delete (and so a private folder's DeleteOwnFile) answers false
  Folder,       // MakePrivateFolder answers null
  RemoveFolder, // a private folder's Remove answers false
  TempName,     // a private folder's CreateNewFile finds every name taken: null
  Start,        // RunAndWait answers Failed: the program did not start
  Hold,         // a private folder's Hold throws 32 (a sharing violation)
};

// The identity the double's files tell for the file at `path` now; nullopt when there is none.
std::optional<FileIdentity> IdentityOfFile(const std::string& path);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes);

private:
  std::filesystem::path path_;
};

class TestPlatform final : public Platform {
public:
  explicit TestPlatform(std::filesystem::path tempFolder);

  // What the system reports; set by the test.
  std::string moduleFileName;
  std::string commandTail;
  std::deque<int> answers; // answers of the next boxes; an empty script presses the default
  // How the next starts end, in order, elevated ones included; when it runs out a start ends
  // with exit code 0.
  std::deque<ProgramRun> runs;
  std::map<std::string, std::string> shortPaths;     // ShortPath's answers; others: empty
  std::map<std::string, std::string> universalPaths; // UniversalPath's answers; others: as given
  std::string currentFolder = "/current";            // what CurrentFolder() answers
  std::function<void(const std::string& path)> beforeOpen; // runs first in every OpenRead
  bool elevated = false;                                   // what Elevated() answers
  // The file under the program's name is not the one it was started from (OpenOwnFile: null).
  bool ownFileReplaced = false;
  // The module's file tells an identity of zeros when opened, as some file systems do.
  bool zeroPackageIdentity = false;
  // OpenOwnFile's file tells no held path (File::HeldPath), as a platform that cannot hold one.
  // Otherwise it tells the path as it resolves when opened, with every link followed.
  bool noHeldPath = false;
  bool boxesVisible = true; // what BoxesVisible() answers
  // When set, an elevated start runs this instead of taking its outcome from `runs`: a test can
  // run the loader's elevated copy in it.
  std::function<ProgramRun(const std::string& application, const std::string& parameters,
                           const std::string& folder)>
      onElevatedStart;
  // When set, runs just before the engine file is held, with its path: a test can put another
  // file in its place, as another program could between the writer's close and the hold.
  std::function<void(const std::string& path)> beforeHold;
  // The number the next temporary file's name starts from, as the system's random start would.
  unsigned nextTempNumber = 0x1234;

  // Makes the `n`-th operation (counting from 1) of `kind` fail; 0 lets it succeed again.
  void FailNth(Fault kind, int n) {
    failAt_[kind] = n;
    failFrom_.erase(kind);
  }
  // Makes the `n`-th operation of `kind` and every later one fail.
  void FailFrom(Fault kind, int n) {
    failFrom_[kind] = n;
    failAt_.erase(kind);
  }
  // How many operations of `kind` were asked for so far.
  int Count(Fault kind) const;
  // Whether the messages were loaded when the requested fault was made; nullopt: none made.
  std::optional<bool> messagesLoadedAtFault;

  // What the loader did.
  std::vector<ShownBox> boxes;
  std::vector<EngineStart> engineStarts;
  std::vector<std::string> tempFilesMade;
  std::vector<std::string> foldersMade;
  std::vector<LoggedError> loggedErrors; // the event log's entries
  std::vector<std::string> errorLines;   // the lines written to standard error, prefix and all
  // Folders made, files made, deletions and boxes as they happened: "folder PATH", "temp PATH",
  // "delete PATH" (one that worked), "rmdir PATH" (likewise), "box TEXT", "hold PATH",
  // "release PATH", "start PATH" and "elevated PATH" (a start with the rights), and "log TEXT" (an
  // event log entry).
  std::vector<std::string> events;
  std::size_t eventsBeforeLastLine = 0; // how many events came before the last error line
  unsigned pausedMs = 0;                // the time PauseServingQueue was asked to let pass
  int openFiles() const { return openFiles_; }
  int OpenCount(const std::string& path) const;
  int CloseCount(const std::string& path) const;
  int OpenedCount(const std::string& path) const; // opens that succeeded
  std::vector<std::string> OpenedPaths() const;   // every path opened so far

  std::unique_ptr<File> OpenRead(const std::string& path) override;
  std::unique_ptr<File> OpenOwnFile(const std::string& path) override;
  // Creates a file for writing (emptying an existing one), as the tests' own files are made.
  std::unique_ptr<File> Create(const std::string& path);
  bool Exists(const std::string& path) override;
  bool Delete(const std::string& path) noexcept override;
  std::unique_ptr<PrivateFolder> MakePrivateFolder() override;
  void PauseServingQueue(unsigned milliseconds) noexcept override { pausedMs += milliseconds; }
  int MessageBox(const char* text, const char* caption, unsigned style) override;
  bool BoxesVisible() override { return boxesVisible; }
  void LogError(FailureId id, std::string_view program, const char* text,
                const char* caption) noexcept override;
  void WriteErrorLine(std::string_view prefix, std::string_view line) noexcept override;
  std::string AnsiText(std::string_view text) override;
  bool AnsiRepresentable(std::string_view path) override;
  std::string ShortPath(const std::string& path) override;
  std::string ModuleFileName() override { return moduleFileName; }
  std::string CommandTail() override { return commandTail; }
  bool Elevated() override { return elevated; }
  std::string UniversalPath(const std::string& path) override;
  std::string CurrentFolder() override { return currentFolder; }
  ProgramRun RunAndWait(const std::string& application, const std::string& commandLine,
                        std::unique_ptr<FileHold> hold) override;
  ProgramRun RunElevatedAndWait(const std::string& application, const std::string& parameters,
                                const std::string& folder) override;

private:
  friend class TestFile;
  friend class TestHold;
  friend class TestPrivateFolder;
  // Counts an operation of `kind`; true when this one is to fail.
  bool Fails(Fault kind);

  std::filesystem::path tempFolder_;
  int openFiles_ = 0;
  std::map<std::string, int> openByPath_, closedByPath_, openedByPath_;
  std::set<std::string> held_; // files and private folders held now
  ProgramRun NextRun();

  std::map<Fault, int> counts_, failAt_, failFrom_;
  unsigned nextFolderNumber_ = 1;
};

} // namespace setup::test
