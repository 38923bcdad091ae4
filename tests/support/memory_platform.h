// A platform whose files, folders and temporary files all live in memory, for the fuzz target of
// the whole run: nothing touches the disk, so one input costs microseconds. Boxes are answered
// Yes (or OK), every engine start ends at once with exit code 0. It records what a run must
// leave behind (files still open, files and folders still there) and what it did, in the words
// of the host tests' platform, for run_invariants.h.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace setup::test {

class MemoryPlatform final : public Platform {
public:
  // `module` holds the running program's bytes, under the path ModuleFileName reports.
  MemoryPlatform(std::vector<std::uint8_t> module, std::string commandTail);

  int openFiles = 0;
  int boxes = 0;
  int engineStarts = 0;
  // Opens that succeeded and explicit closes of an open file, by path.
  std::map<std::string, int> opened, closed;
  // As they happened: "folder PATH", "temp PATH", "delete PATH" and "rmdir PATH" (ones that
  // worked), "box TEXT", "log TEXT", "start PATH" and "elevated PATH".
  std::vector<std::string> events;
  std::vector<unsigned> boxStyles;                       // each box's style, in order
  std::vector<std::pair<FailureId, std::string>> logged; // the event log's entries
  int errorLines = 0;                                    // lines written to standard error
  std::size_t eventsBeforeLastLine = 0;                  // how many events came before the last
  // Paths of the files and folders there are now, the module included.
  const std::map<std::string, std::vector<std::uint8_t>>& Files() const { return files_; }
  const std::set<std::string>& Folders() const { return folders_; }

  std::unique_ptr<File> OpenRead(const std::string& path) override;
  // The module's bytes, while `path` is the module's and they are the bytes the platform was made
  // with (not deleted, not made again); null otherwise. Its path is held as it is named.
  std::unique_ptr<File> OpenOwnFile(const std::string& path) override;
  // Creates a file for writing, emptying an existing one.
  std::unique_ptr<File> Create(const std::string& path);
  bool Exists(const std::string& path) override { return files_.count(path) != 0; }
  bool Delete(const std::string& path) noexcept override;
  std::unique_ptr<PrivateFolder> MakePrivateFolder() override;
  void PauseServingQueue(unsigned) noexcept override {}
  int MessageBox(const char* text, const char* caption, unsigned style) override;
  void LogError(FailureId id, std::string_view program, const char* text,
                const char* caption) noexcept override;
  void WriteErrorLine(std::string_view prefix, std::string_view line) noexcept override;
  std::string AnsiText(std::string_view text) override { return std::string(text); }
  bool AnsiRepresentable(std::string_view) override { return true; }
  std::string ShortPath(const std::string& path) override { return path; }
  std::string ModuleFileName() override { return kModulePath; }
  std::string CommandTail() override { return commandTail_; }
  bool Elevated() override { return false; }
  std::string UniversalPath(const std::string& path) override { return path; }
  std::string CurrentFolder() override { return "C:\\Downloads"; }
  ProgramRun RunAndWait(const std::string& application, const std::string& commandLine,
                        std::unique_ptr<FileHold> hold) override;
  ProgramRun RunElevatedAndWait(const std::string& application, const std::string& parameters,
                                const std::string& folder) override;

  static constexpr const char* kModulePath = "C:\\Downloads\\setup.exe";

private:
  friend class MemoryFolder;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::set<std::string> folders_;
  bool moduleReplaced_ = false; // the module's name was deleted or its file made again
  std::string commandTail_;
  unsigned nextNumber_ = 1;
};

} // namespace setup::test
