/*
 * Carries out file and folder work on the host's real file system while keeping a record that
 * tests can check. Operations that can be made to fail go through one counter, which decides from
 * the test's request whether this one fails. The files, holds and private folders handed out keep
 * a reference to the platform and update its open counts, held paths and event list, in their
 * destructors too, so the platform must outlive them. Program starts run nothing: they note what
 * was open and held at that moment and take their outcome from a script or a callback.
 */
#include "test_platform.h"

#include "errors/exception.h"
#include "messages/setup_messages.h"
#include "platform/command_line_limit.h"
#include "platform/private_names.h"
#include "platform/stdio_file.h"
#include "text/unicode.h"

#include <algorithm>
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

// A file that cannot be opened gives an empty vector, because the iterator over a failed stream
// equals the end iterator at once.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
  // stat follows links, so a link tells the identity of its target. Hold and DeleteOwnFile narrow
  // the device number to 32 bits in the same way; identities compare equal only while all of them
  // do.
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return std::nullopt;
  // The device and the inode stand for the volume serial and the file index.
  return FileIdentity{static_cast<std::uint32_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// A real file, counted while open, with the faults the platform was asked for.
class TestFile final : public File {
public:
  // The caller opens the file while building the arguments, so an open that throws never gets here
  // and leaves the counts as they were.
  TestFile(TestPlatform& platform, std::string path, std::unique_ptr<File> file)
      : platform_(platform), path_(std::move(path)), file_(std::move(file)) {
    // The file just opened is the one under its path now, as a handle's identity would be.
    identity_ = platform_.zeroPackageIdentity && path_ == platform_.moduleFileName
                    ? FileIdentity{}
                    : IdentityOfFile(path_);
    // The first two counts fall again in Forget; openedByPath_ only grows, so it still lists a
    // path after its file is closed.
    ++platform_.openFiles_;
    ++platform_.openByPath_[path_];
    ++platform_.openedByPath_[path_];
  }
  // Close leaves file_ null, so the open counts drop once per file. A file destroyed without Close
  // is no longer open but does not show in CloseCount, which lets a test tell the two apart.
  ~TestFile() override {
    if (file_)
      Forget();
  }

  std::int32_t Size() override {
    if (platform_.Fails(Fault::Size))
      throw EInOutError(6);
    return file_->Size();
  }
  std::int32_t Position() override { return file_->Position(); }
  void Seek(std::int32_t position) override {
    if (platform_.Fails(Fault::Seek))
      throw EInOutError(25);
    file_->Seek(position);
  }
  void ReadExact(void* buffer, std::uint32_t count) override {
    if (platform_.Fails(Fault::Read))
      throw EInOutError(30);
    // Reached only when the Read fault did not fire, so a call that fails there does not count as
    // a ShortRead. With the first of both kinds set to fail, the first call throws 30 and the
    // second throws kIoReadBeyondEnd. WriteExact pairs its two faults likewise.
    if (platform_.Fails(Fault::ShortRead))
      throw EInOutError(kIoReadBeyondEnd);
    file_->ReadExact(buffer, count);
  }
  void WriteExact(const void* buffer, std::uint32_t count) override {
    if (platform_.Fails(Fault::Write))
      throw EInOutError(29);
    if (platform_.Fails(Fault::ShortWrite))
      throw EInOutError(kIoDiskFull);
    file_->WriteExact(buffer, count);
  }
  // A second Close does nothing and does not advance the fault's count.
  void Close() override {
    if (!file_)
      return;
    // The fault is decided here but thrown last, after the real file is closed and the counts are
    // settled.
    bool fails = platform_.Fails(Fault::Close);
    ++platform_.closedByPath_[path_];
    // Moved out first, so file_ is null even if the real Close throws and the destructor cannot
    // lower the counts a second time.
    std::unique_ptr<File> file = std::move(file_);
    Forget();
    file->Close();
    if (fails)
      throw EInOutError(6);
  }
  // Taken once at opening, so it stays the same when another file is later put under the path, and
  // after Close.
  std::optional<FileIdentity> Identity() override { return identity_; }
  std::string HeldPath() override { return file_ ? heldPath_ : std::string(); }
  void SetHeldPath(std::string path) { heldPath_ = std::move(path); }

private:
  void Forget() {
    --platform_.openFiles_;
    --platform_.openByPath_[path_];
  }

  TestPlatform& platform_;
  std::string path_;
  std::unique_ptr<File> file_;
  std::optional<FileIdentity> identity_;
  std::string heldPath_;
};

// A file that cannot be deleted while it lives.
class TestHold final : public FileHold {
public:
  TestHold(TestPlatform& platform, std::string file) : platform_(platform), file_(std::move(file)) {
    // The path is kept as the caller spelled it, and Delete looks it up by that spelling.
    platform_.held_.insert(file_);
    platform_.events.push_back("hold " + file_);
  }
  ~TestHold() override {
    platform_.held_.erase(file_);
    platform_.events.push_back("release " + file_);
  }

private:
  TestPlatform& platform_;
  std::string file_;
};

// A real folder, held while it lives: Remove() is the only way it goes. A file is held only when
// it is the one written (same device and inode) and lies directly in this folder.
class TestPrivateFolder final : public PrivateFolder {
public:
  TestPrivateFolder(TestPlatform& platform, std::string path)
      : platform_(platform), path_(std::move(path)) {
    platform_.held_.insert(path_);
  }
  // Only the hold ends here; the folder stays on disk unless Remove took it away. After a
  // successful Remove the erase finds nothing, which is harmless.
  ~TestPrivateFolder() override { platform_.held_.erase(path_); }

  const std::string& Path() const override { return path_; }

  std::unique_ptr<File> CreateNewFile(const std::string& prefix, std::string& path,
                                      unsigned& number) override {
    // A TempName fault ends the test early, so that call is not counted as a Create. The Create
    // count is shared with TestPlatform::Create.
    if (platform_.Fails(Fault::TempName) || platform_.Fails(Fault::Create))
      return nullptr;
    // The shipped naming, over O_EXCL: an existing name is never opened.
    std::string made;
    NewFileSystem exclusive;
    exclusive.createNew = [](void*, const std::string& candidate) {
      // The descriptor serves only to claim the name and is closed at once; the file is opened
      // again below. EEXIST is reported apart from other errors, since a taken name says nothing
      // against the next one.
      int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        close(fd);
        return CreateNew::Created;
      }
      return errno == EEXIST ? CreateNew::Exists : CreateNew::Failed;
    };
    // Only the low 16 bits of the start number are passed on: if 0xFFFF was used last,
    // nextTempNumber holds 0x10000 and 0 goes in. A result of 0 means no file was made.
    unsigned used = CreateNumberedFile(
        path_, '/', prefix, static_cast<std::uint16_t>(platform_.nextTempNumber), exclusive, made);
    if (used == 0)
      return nullptr;
    platform_.nextTempNumber = used + 1;
    platform_.tempFilesMade.push_back(made);
    platform_.events.push_back("temp " + made);
    // Emptying the new, empty file again keeps it the same file.
    auto file = std::make_unique<TestFile>(platform_, made, OpenStdioFile(made, StdioMode::Create));
    // The outputs are set only after the file is open, so a null return or an exception leaves the
    // caller's variables untouched.
    path = made;
    number = used;
    return file;
  }

  std::unique_ptr<FileHold> Hold(const std::string& path, const FileIdentity& written) override {
    // Runs before the file is looked at, so a file the test swaps in here is the one whose
    // identity is compared below.
    if (platform_.beforeHold)
      platform_.beforeHold(path);
    if (platform_.Fails(Fault::Hold))
      throw EInOutError(32);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
      throw EInOutError(2);
    FileIdentity held{static_cast<std::uint32_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
    std::error_code error;
    // Both sides are resolved, so the folder may be reached through a link. Only the direct parent
    // counts: a file in a subfolder gets no hold.
    bool inside = std::filesystem::canonical(std::filesystem::path(path).parent_path(), error) ==
                  std::filesystem::canonical(path_, error);
    if (held != written || !inside || error)
      return nullptr;
    return std::make_unique<TestHold>(platform_, path);
  }

  // The folder as it resolves now, as the system's final path of a handle would give it.
  std::string StartPath(const std::string& path) override {
    std::error_code error;
    // Only the folder is resolved and the file name is kept. If /link points to /real,
    // /link/INS1/a.tmp becomes /real/INS1/a.tmp. Unlike in Hold, the parent must match path_ as
    // written, otherwise the answer is empty.
    std::filesystem::path folder = std::filesystem::canonical(path_, error);
    std::filesystem::path file(path);
    if (error || file.parent_path() != std::filesystem::path(path_))
      return {};
    return (folder / file.filename()).string();
  }

  // True means that the file made is no longer under this name, whether deleted now, gone before
  // or replaced. Only a real attempt reaches Delete, so only that counts towards the Delete fault,
  // and a held file answers false.
  bool DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept override {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
      return errno == ENOENT; // gone already
    if (FileIdentity{static_cast<std::uint32_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)} != made)
      return true; // not the loader's: left alone
    return platform_.Delete(path);
  }

  bool Remove() noexcept override {
    // rmdir takes only an empty folder, so the files in it must be deleted first. On failure the
    // folder stays held.
    if (platform_.Fails(Fault::RemoveFolder) || rmdir(path_.c_str()) != 0)
      return false;
    platform_.held_.erase(path_);
    platform_.events.push_back("rmdir " + path_);
    return true;
  }

private:
  TestPlatform& platform_;
  std::string path_;
};

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "setup-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name,
                                        const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return file;
}

TestPlatform::TestPlatform(std::filesystem::path tempFolder) : tempFolder_(std::move(tempFolder)) {}

bool TestPlatform::Fails(Fault kind) {
  // Counting starts with the platform, not with the request to fail: after two opens,
  // FailNth(Fault::Open, 3) hits the next one. The count is at least 1 here, so a wanted number of
  // 0 never matches.
  int count = ++counts_[kind];
  auto wanted = failAt_.find(kind);
  auto from = failFrom_.find(kind);
  bool fails = (wanted != failAt_.end() && wanted->second == count) ||
               (from != failFrom_.end() && count >= from->second);
  if (fails)
    messagesLoadedAtFault = MessagesLoaded();
  return fails;
}

int TestPlatform::Count(Fault kind) const {
  auto found = counts_.find(kind);
  return found == counts_.end() ? 0 : found->second;
}

int TestPlatform::OpenCount(const std::string& path) const {
  auto found = openByPath_.find(path);
  return found == openByPath_.end() ? 0 : found->second;
}

int TestPlatform::OpenedCount(const std::string& path) const {
  // Looked up with find, because operator[] would add the path and OpenedPaths would then list a
  // file that was never opened.
  auto found = openedByPath_.find(path);
  return found == openedByPath_.end() ? 0 : found->second;
}

std::vector<std::string> TestPlatform::OpenedPaths() const {
  std::vector<std::string> paths;
  // The map gives each path once, in sorted order rather than in the order of opening. Files made
  // through Create or a private folder are included.
  for (const auto& [path, opened] : openedByPath_)
    paths.push_back(path);
  return paths;
}

int TestPlatform::CloseCount(const std::string& path) const {
  auto found = closedByPath_.find(path);
  return found == closedByPath_.end() ? 0 : found->second;
}

std::unique_ptr<File> TestPlatform::OpenRead(const std::string& path) {
  if (beforeOpen)
    beforeOpen(path);
  if (Fails(Fault::Open))
    throw EInOutError(32);
  return std::make_unique<TestFile>(*this, path, OpenStdioFile(path, StdioMode::Read));
}

std::unique_ptr<File> TestPlatform::OpenOwnFile(const std::string& path) {
  if (beforeOpen)
    beforeOpen(path);
  if (Fails(Fault::Open))
    throw EInOutError(32);
  // The file is opened even when it counts as replaced, so the open and the close both show in the
  // counts.
  auto file = std::make_unique<TestFile>(*this, path, OpenStdioFile(path, StdioMode::Read));
  if (ownFileReplaced) {
    file->Close(); // what is there now is not handed out: the loader never had it
    return nullptr;
  }
  // The path as it resolves now, links and all followed, as the system's final path of the
  // handle would give it; nothing here can hold it.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (!noHeldPath && !error)
    file->SetHeldPath(resolved.string());
  return file;
}

std::unique_ptr<File> TestPlatform::Create(const std::string& path) {
  if (Fails(Fault::Create))
    throw EInOutError(5);
  return std::make_unique<TestFile>(*this, path, OpenStdioFile(path, StdioMode::Create));
}

bool TestPlatform::Exists(const std::string& path) {
  struct stat info;
  // Links are followed, and a folder or another special file does not count as existing.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TestPlatform::Delete(const std::string& path) noexcept {
  // The order matters: a deletion refused because the path is held has already been counted, and
  // unlink is not tried.
  if (Fails(Fault::Delete) || held_.count(path) != 0 || unlink(path.c_str()) != 0)
    return false;
  events.push_back("delete " + path);
  return true;
}

std::unique_ptr<PrivateFolder> TestPlatform::MakePrivateFolder() {
  if (Fails(Fault::Folder))
    return nullptr;
  // A name that exists already is never taken; a bounded number of names is tried.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The number moves on even when the name is taken: if INS1 exists, the next attempt is INS2,
    // and later folders go on from there.
    std::string candidate = (tempFolder_ / ("INS" + std::to_string(nextFolderNumber_++))).string();
    if (mkdir(candidate.c_str(), 0700) == 0) {
      foldersMade.push_back(candidate);
      events.push_back("folder " + candidate);
      return std::make_unique<TestPrivateFolder>(*this, candidate);
    }
    // Another error, such as a missing parent folder, would meet the next name as well, so the
    // search ends.
    if (errno != EEXIST)
      return nullptr;
  }
  return nullptr;
}

std::string TestPlatform::AnsiText(std::string_view text) {
  std::string shown;
  // Works by UTF-16 unit: U+00E9 becomes the byte 0xE9, U+0416 becomes one question mark, and a
  // character beyond U+FFFF becomes two.
  for (char16_t unit : Wtf8ToUtf16(text))
    shown += unit < 0x100 ? static_cast<char>(unit) : '?';
  return shown;
}

bool TestPlatform::AnsiRepresentable(std::string_view path) {
  std::u16string units = Wtf8ToUtf16(path);
  return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x100; });
}

std::string TestPlatform::ShortPath(const std::string& path) {
  auto found = shortPaths.find(path);
  return found == shortPaths.end() ? std::string() : found->second;
}

int TestPlatform::MessageBox(const char* text, const char* caption, unsigned style) {
  boxes.push_back({text, caption ? std::optional<std::string>(caption) : std::nullopt, style});
  events.push_back(std::string("box ") + text);
  // The low four bits of the style choose the buttons; the mask drops the icon and other flags
  // before the comparison.
  int answer = (style & 0x0F) == kMbYesNo ? kIdYes : kIdOk;
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  boxes.back().answer = answer;
  return answer;
}

void TestPlatform::LogError(FailureId id, std::string_view program, const char* text,
                            const char* caption) noexcept {
  loggedErrors.push_back({text, caption ? std::optional<std::string>(caption) : std::nullopt, id,
                          std::string(program)});
  events.push_back(std::string("log ") + text);
}

void TestPlatform::WriteErrorLine(std::string_view prefix, std::string_view line) noexcept {
  errorLines.push_back(std::string(prefix) + std::string(line));
  // Lets a test place the line among the events: 3 means the first three came before it.
  eventsBeforeLastLine = events.size();
}

ProgramRun TestPlatform::NextRun() {
  if (runs.empty())
    return {StartOutcome::Ended, 0};
  ProgramRun run = runs.front();
  runs.pop_front();
  return run;
}

std::string TestPlatform::UniversalPath(const std::string& path) {
  auto found = universalPaths.find(path);
  return found == universalPaths.end() ? path : found->second;
}

ProgramRun TestPlatform::RunAndWait(const std::string& application, const std::string& commandLine,
                                    std::unique_ptr<FileHold> hold) {
  // Held under whichever name it was held by: the start may go by the folder as it resolves.
  auto heldAs = [this](const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    // Entries are compared one by one after resolving, since a lookup in the set would match only
    // the exact spelling.
    return std::any_of(held_.begin(), held_.end(), [&](const std::string& entry) {
      std::error_code entryError;
      return std::filesystem::weakly_canonical(entry, entryError) == resolved;
    });
  };
  // Recorded while the hold still lives, so the held state and the engine's bytes are those at the
  // start. The held flag needs a hold passed in, and both the file and its parent folder held.
  engineStarts.push_back({application, commandLine, /*elevated=*/false, /*folder=*/"",
                          OpenCount(moduleFileName) > 0, ReadWholeFile(application),
                          hold != nullptr && heldAs(application) &&
                              heldAs(std::filesystem::path(application).parent_path())});
  events.push_back("start " + application);
  hold.reset(); // the start has returned
  // A start that fails here takes nothing from the script, so the next start still gets that
  // entry. The fault is asked first, so an overlong command line counts as a start too.
  if (Fails(Fault::Start) || !FitsCommandLineLimit(commandLine))
    return {StartOutcome::Failed};
  return NextRun();
}

ProgramRun TestPlatform::RunElevatedAndWait(const std::string& application,
                                            const std::string& parameters,
                                            const std::string& folder) {
  engineStarts.push_back({application, parameters, /*elevated=*/true, folder,
                          OpenCount(moduleFileName) > 0, ReadWholeFile(application),
                          held_.count(application) != 0});
  events.push_back("elevated " + application);
  // The limit applies to the whole line: the quotes and the space add three characters to the two
  // lengths. The Start fault has no effect on elevated starts.
  if (!FitsCommandLineLimit("\"" + application + "\" " + parameters))
    return {StartOutcome::Failed};
  // With the callback set, the scripted runs stay untouched for later starts.
  if (onElevatedStart)
    return onElevatedStart(application, parameters, folder);
  return NextRun();
}

} // namespace setup::test
