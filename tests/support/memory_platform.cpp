#include "memory_platform.h"

#include "errors/exception.h"
#include "memory_file.h"

#include <algorithm>

namespace setup::test {

namespace {

// A file over bytes held by the platform, counted in the platform's open files until closed.
class PlatformFile final : public File {
public:
  PlatformFile(std::vector<std::uint8_t>& bytes, int& openFiles)
      : file_(&bytes), openFiles_(openFiles) {
    ++openFiles_;
  }
  ~PlatformFile() override { Close(); }

  std::int32_t Size() override { return file_.Size(); }
  std::int32_t Position() override { return file_.Position(); }
  void Seek(std::int32_t position) override { file_.Seek(position); }
  void ReadExact(void* buffer, std::uint32_t count) override { file_.ReadExact(buffer, count); }
  void WriteExact(const void* buffer, std::uint32_t count) override {
    file_.WriteExact(buffer, count);
  }
  void Close() override {
    if (open_)
      --openFiles_;
    open_ = false;
  }

private:
  MemoryFile file_;
  int& openFiles_;
  bool open_ = true;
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
  return std::make_unique<PlatformFile>(found->second, openFiles);
}

std::unique_ptr<File> MemoryPlatform::Create(const std::string& path) {
  std::vector<std::uint8_t>& bytes = files_[path];
  bytes.clear();
  return std::make_unique<PlatformFile>(bytes, openFiles);
}

bool MemoryPlatform::MakePrivateFolder(std::string& path) {
  path = "C:\\Temp\\private-" + std::to_string(nextNumber_++);
  folders_.insert(path);
  return true;
}

bool MemoryPlatform::RemoveFolder(const std::string& path) noexcept {
  std::string inside = path + "\\";
  bool empty = std::none_of(files_.begin(), files_.end(),
                            [&](const auto& file) { return file.first.rfind(inside, 0) == 0; });
  return empty && folders_.erase(path) != 0;
}

unsigned MemoryPlatform::MakeTempFile(const std::string& folder, const std::string& prefix,
                                      std::string& path) {
  if (folders_.count(folder) == 0)
    return 0;
  unsigned number = nextNumber_++;
  path = folder + "\\" + prefix + std::to_string(number) + ".tmp";
  files_[path].clear();
  return number;
}

int MemoryPlatform::MessageBox(const char*, const char*, unsigned style) {
  ++boxes;
  return (style & kMbYesNo) != 0 ? kIdYes : kIdOk;
}

ProgramRun MemoryPlatform::RunAndWait(const std::string&, const std::string&,
                                      std::unique_ptr<FileHold>) {
  ++engineStarts;
  return {StartOutcome::Ended, 0};
}

ProgramRun MemoryPlatform::RunElevatedAndWait(const std::string&, const std::string&,
                                              const std::string&) {
  ++engineStarts;
  return {StartOutcome::Ended, 0};
}

} // namespace setup::test
