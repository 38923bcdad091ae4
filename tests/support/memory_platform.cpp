#include "memory_platform.h"

#include "errors/exception.h"
#include "memory_file.h"

#include <algorithm>

namespace setup::test {

namespace {

// A file over bytes held by the platform, counted in the platform's open files until closed.
class PlatformFile final : public File {
public:
  PlatformFile(MemoryPlatform& platform, std::string path, std::vector<std::uint8_t>& bytes)
      : file_(&bytes), bytes_(&bytes), platform_(platform), path_(std::move(path)) {
    ++platform_.openFiles;
    ++platform_.opened[path_];
  }
  ~PlatformFile() override {
    if (open_)
      --platform_.openFiles;
  }

  std::int32_t Size() override { return file_.Size(); }
  std::int32_t Position() override { return file_.Position(); }
  void Seek(std::int32_t position) override { file_.Seek(position); }
  void ReadExact(void* buffer, std::uint32_t count) override { file_.ReadExact(buffer, count); }
  void WriteExact(const void* buffer, std::uint32_t count) override {
    file_.WriteExact(buffer, count);
  }
  void Close() override {
    if (!open_)
      return;
    --platform_.openFiles;
    ++platform_.closed[path_];
    open_ = false;
  }
  // The bytes stay where they are while the file exists: their address tells the file.
  std::optional<FileIdentity> Identity() override {
    return FileIdentity{0, reinterpret_cast<std::uintptr_t>(bytes_)};
  }
  std::string HeldPath() override { return open_ ? heldPath_ : std::string(); }
  void SetHeldPath(std::string path) { heldPath_ = std::move(path); }

private:
  MemoryFile file_;
  const std::vector<std::uint8_t>* bytes_;
  MemoryPlatform& platform_;
  std::string path_;
  bool open_ = true;
  std::string heldPath_;
};

} // namespace

MemoryPlatform::MemoryPlatform(std::vector<std::uint8_t> module, std::string commandTail)
    : commandTail_(std::move(commandTail)) {
  files_[kModulePath] = std::move(module);
}

std::unique_ptr<File> MemoryPlatform::OpenRead(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end())
    throw EInOutError(2);
  return std::make_unique<PlatformFile>(*this, path, found->second);
}

std::unique_ptr<File> MemoryPlatform::OpenOwnFile(const std::string& path) {
  if (path != kModulePath || moduleReplaced_)
    return nullptr;
  // Nothing else runs here that could move it: its path is held as it is named.
  auto file = std::make_unique<PlatformFile>(*this, path, files_.at(path));
  file->SetHeldPath(path);
  return file;
}

std::unique_ptr<File> MemoryPlatform::Create(const std::string& path) {
  moduleReplaced_ = moduleReplaced_ || path == kModulePath;
  std::vector<std::uint8_t>& bytes = files_[path];
  bytes.clear();
  return std::make_unique<PlatformFile>(*this, path, bytes);
}

bool MemoryPlatform::Delete(const std::string& path) noexcept {
  if (files_.erase(path) == 0)
    return false;
  moduleReplaced_ = moduleReplaced_ || path == kModulePath;
  events.push_back("delete " + path);
  return true;
}

// A folder in memory. Nothing else runs here that could touch the engine: holding always proves
// the file.
class MemoryFolder final : public PrivateFolder {
public:
  MemoryFolder(MemoryPlatform& platform, std::string path)
      : platform_(platform), path_(std::move(path)) {
    platform_.folders_.insert(path_);
    platform_.events.push_back("folder " + path_);
  }

  const std::string& Path() const override { return path_; }

  std::unique_ptr<File> CreateNewFile(const std::string& prefix, std::string& path,
                                      unsigned& number) override {
    number = platform_.nextNumber_++;
    path = path_ + "\\" + prefix + std::to_string(number) + ".tmp";
    platform_.events.push_back("temp " + path);
    return platform_.Create(path);
  }

  std::unique_ptr<FileHold> Hold(const std::string&, const FileIdentity&) override {
    return std::make_unique<FileHold>();
  }
  std::string StartPath(const std::string& path) override { return path; }

  bool DeleteOwnFile(const std::string& path, const FileIdentity&) noexcept override {
    platform_.Delete(path);
    return true;
  }

  bool Remove() noexcept override {
    std::string inside = path_ + "\\";
    const auto& files = platform_.files_;
    bool empty = std::none_of(files.begin(), files.end(),
                              [&](const auto& file) { return file.first.rfind(inside, 0) == 0; });
    if (!empty || platform_.folders_.erase(path_) == 0)
      return false;
    platform_.events.push_back("rmdir " + path_);
    return true;
  }

private:
  MemoryPlatform& platform_;
  std::string path_;
};

std::unique_ptr<PrivateFolder> MemoryPlatform::MakePrivateFolder() {
  return std::make_unique<MemoryFolder>(*this,
                                        "C:\\Temp\\private-" + std::to_string(nextNumber_++));
}

int MemoryPlatform::MessageBox(const char* text, const char*, unsigned style) {
  ++boxes;
  boxStyles.push_back(style);
  events.push_back(std::string("box ") + text);
  return (style & kMbYesNo) != 0 ? kIdYes : kIdOk;
}

void MemoryPlatform::LogError(FailureId id, std::string_view, const char* text,
                              const char*) noexcept {
  logged.emplace_back(id, text);
  events.push_back(std::string("log ") + text);
}

void MemoryPlatform::WriteErrorLine(std::string_view, std::string_view) noexcept {
  ++errorLines;
  eventsBeforeLastLine = events.size();
}

ProgramRun MemoryPlatform::RunAndWait(const std::string& application, const std::string&,
                                      std::unique_ptr<FileHold>) {
  ++engineStarts;
  events.push_back("start " + application);
  return {StartOutcome::Ended, 0};
}

ProgramRun MemoryPlatform::RunElevatedAndWait(const std::string& application, const std::string&,
                                              const std::string&) {
  ++engineStarts;
  events.push_back("elevated " + application);
  return {StartOutcome::Ended, 0};
}

} // namespace setup::test
