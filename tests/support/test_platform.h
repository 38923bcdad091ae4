// The host tests' platform: real files in a temporary folder, message boxes recorded and
// answered from a script, the engine's start recorded instead of run, and any one operation
// made to fail on request.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace setup::test {

struct ShownBox {
  std::string text;
  std::optional<std::string> caption; // nullopt: the system's default caption
  unsigned style;
};

struct EngineStart {
  std::string application;
  std::string commandLine;
  bool packageOpenAtStart;          // was the module's file open?
  std::vector<std::uint8_t> engine; // the engine file's bytes when it was started
};

// The operations a test can make fail, each counted separately.
enum class Fault {
  Open,       // OpenRead throws EInOutError 32 (a sharing violation)
  Create,     // Create throws 5 (access denied)
  Size,       // Size throws 6
  Seek,       // Seek throws 25 (seek error)
  Read,       // ReadExact throws 30 (read fault)
  ShortRead,  // ReadExact comes back short: 100
  Write,      // WriteExact throws 29 (write fault)
  ShortWrite, // WriteExact stores fewer bytes: 101
  Close,      // Close throws 6; the file counts as closed all the same
  Delete,     // Delete answers false
  TempName,   // MakeTempFile answers 0
  Start,      // RunAndWait answers false: the program did not start
};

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
  bool tempFilesFail = false; // MakeTempFile answers 0
  bool engineStartFails = false;
  std::deque<int> answers; // answers of the next boxes; an empty script presses the default

  // Makes the `n`-th operation (counting from 1) of `kind` fail; 0 lets it succeed again.
  void FailNth(Fault kind, int n) { failAt_[kind] = n; }
  // How many operations of `kind` were asked for so far.
  int Count(Fault kind) const;
  // Whether the messages were loaded when the requested fault was made; nullopt: none made.
  std::optional<bool> messagesLoadedAtFault;

  // What the loader did.
  std::vector<ShownBox> boxes;
  std::vector<EngineStart> engineStarts;
  std::vector<std::string> tempFilesMade;
  int openFiles() const { return openFiles_; }
  int OpenCount(const std::string& path) const;
  int CloseCount(const std::string& path) const;
  int OpenedCount(const std::string& path) const; // opens that succeeded

  std::unique_ptr<File> OpenRead(const std::string& path) override;
  std::unique_ptr<File> Create(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Delete(const std::string& path) noexcept override;
  int MessageBox(const char* text, const char* caption, unsigned style) override;
  std::string ModuleFileName() override { return moduleFileName; }
  std::string CommandTail() override { return commandTail; }
  unsigned MakeTempFile(const std::string& prefix, std::string& path) override;
  bool RunAndWait(const std::string& application, const std::string& commandLine) override;

private:
  friend class TestFile;
  // Counts an operation of `kind`; true when this one is to fail.
  bool Fails(Fault kind);

  std::filesystem::path tempFolder_;
  int openFiles_ = 0;
  std::map<std::string, int> openByPath_, closedByPath_, openedByPath_;
  std::map<Fault, int> counts_, failAt_;
  unsigned nextTempNumber_ = 0x1234;
};

} // namespace setup::test
