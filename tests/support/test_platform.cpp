#include "test_platform.h"

#include "errors/exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace setup::test {

namespace {

// The Windows error code the same failure would have given, so that the loader's texts are
// those a user would see.
std::int16_t WindowsCode(int error) {
  switch (error) {
  case ENOENT:
    return 2;
  case ENOTDIR:
    return 3;
  case EMFILE:
  case ENFILE:
    return 4;
  case EACCES:
  case EPERM:
  case EISDIR:
    return 5;
  case EINVAL:
    return 131; // a negative seek
  case ENOSPC:
    return kIoDiskFull;
  default:
    return 29; // a general write or read fault
  }
}

[[noreturn]] void ThrowErrno() { throw EInOutError(WindowsCode(errno)); }

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class TestFile final : public File {
public:
  TestFile(TestPlatform& platform, std::string path, int fd)
      : platform_(platform), path_(std::move(path)), fd_(fd) {
    ++platform_.openFiles_;
    ++platform_.openByPath_[path_];
  }
  ~TestFile() override {
    if (fd_ >= 0)
      Release();
  }

  std::int32_t Size() override {
    struct stat info;
    if (fstat(fd_, &info) != 0)
      ThrowErrno();
    return static_cast<std::int32_t>(info.st_size);
  }
  std::int32_t Position() override {
    off_t position = lseek(fd_, 0, SEEK_CUR);
    if (position < 0)
      ThrowErrno();
    return static_cast<std::int32_t>(position);
  }
  void Seek(std::int32_t position) override {
    if (lseek(fd_, position, SEEK_SET) < 0)
      ThrowErrno();
  }
  void ReadExact(void* buffer, std::uint32_t count) override {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      ssize_t got = read(fd_, out, count);
      if (got < 0)
        ThrowErrno();
      if (got == 0)
        throw EInOutError(kIoReadBeyondEnd);
      out += got;
      count -= static_cast<std::uint32_t>(got);
    }
  }
  void WriteExact(const void* buffer, std::uint32_t count) override {
    ssize_t written = write(fd_, buffer, count);
    if (written < 0)
      ThrowErrno();
    if (static_cast<std::uint32_t>(written) != count)
      throw EInOutError(kIoDiskFull);
  }
  void Close() override {
    if (fd_ < 0)
      return;
    int result = Release();
    if (result != 0)
      ThrowErrno();
  }

private:
  int Release() {
    int result = close(fd_);
    fd_ = -1;
    --platform_.openFiles_;
    --platform_.openByPath_[path_];
    return result;
  }

  TestPlatform& platform_;
  std::string path_;
  int fd_;
};

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "setup-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name,
                                        const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

TestPlatform::TestPlatform(std::filesystem::path tempFolder) : tempFolder_(std::move(tempFolder)) {}

int TestPlatform::OpenCount(const std::string& path) const {
  auto found = openByPath_.find(path);
  return found == openByPath_.end() ? 0 : found->second;
}

std::unique_ptr<File> TestPlatform::OpenRead(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    ThrowErrno();
  return std::make_unique<TestFile>(*this, path, fd);
}

std::unique_ptr<File> TestPlatform::Create(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    ThrowErrno();
  return std::make_unique<TestFile>(*this, path, fd);
}

bool TestPlatform::Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TestPlatform::Delete(const std::string& path) noexcept { return unlink(path.c_str()) == 0; }

int TestPlatform::MessageBox(const char* text, const char* caption, unsigned style) {
  boxes.push_back({text, caption ? std::optional<std::string>(caption) : std::nullopt, style});
  if (!answers.empty()) {
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return (style & 0x0F) == kMbYesNo ? kIdYes : kIdOk;
}

unsigned TestPlatform::MakeTempFile(const std::string& prefix, std::string& path) {
  if (tempFilesFail)
    return 0;
  for (;; ++nextTempNumber_) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%x.tmp", prefix.c_str(), nextTempNumber_ & 0xFFFF);
    std::string candidate = (tempFolder_ / name).string();
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      path = candidate;
      tempFilesMade.push_back(candidate);
      return nextTempNumber_++ & 0xFFFF;
    }
    if (errno != EEXIST)
      return 0;
  }
}

bool TestPlatform::RunAndWait(const std::string& application, const std::string& commandLine) {
  engineStarts.push_back(
      {application, commandLine, OpenCount(moduleFileName) > 0, ReadWholeFile(application)});
  return !engineStartFails;
}

} // namespace setup::test
