// The host tests' platform: real files in a temporary folder, message boxes recorded and
// answered from a script, the engine's start recorded instead of run.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <filesystem>
#include <functional>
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
  bool packageOpenAtStart;          // was any file under the module's path open?
  std::vector<std::uint8_t> engine; // the engine file's bytes when it was started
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
  bool tempFilesFail = false;  // MakeTempFile answers 0
  bool engineStartFails = false;
  std::deque<int> answers;     // answers of the next boxes; an empty script presses the default

  // What the loader did.
  std::vector<ShownBox> boxes;
  std::vector<EngineStart> engineStarts;
  std::vector<std::string> tempFilesMade;
  int openFiles() const { return openFiles_; }
  int OpenCount(const std::string& path) const;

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
  std::filesystem::path tempFolder_;
  int openFiles_ = 0;
  std::map<std::string, int> openByPath_;
  unsigned nextTempNumber_ = 0x1234;
};

} // namespace setup::test
