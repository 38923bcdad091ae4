// The names of the engine's folder and file: never an existing one, and short enough to start.
#include "platform/platform.h"
#include "platform/private_names.h"
#include "process/engine_files.h"
#include "test_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace setup {
namespace {

// Creates the file over O_EXCL, counting the attempts in the `int` the context points to.
CreateNew CreateExclusively(void* context, const std::string& path) {
  ++*static_cast<int*>(context);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    close(fd);
    return CreateNew::Created;
  }
  return errno == EEXIST ? CreateNew::Exists : CreateNew::Failed;
}

// Names that exist are passed over, and what they hold is left alone.
TEST(EngineFilesTest, ExistingNamesArePassedOver) {
  test::TempFolder folder;
  std::string dir = folder.Path().string();
  folder.Write("INSFFFF.tmp", {'k', 'e', 'e', 'p'});
  std::filesystem::create_directory(folder.Path() / "INS0001.tmp"); // a folder of that name too
  std::string path;
  int attempts = 0;
  // From 0xFFFF the count wraps round past 0, which reports failure and so is never a number.
  EXPECT_EQ(CreateNumberedFile(dir, '/', "INS", 0xFFFF, {CreateExclusively, &attempts}, path), 2u);
  EXPECT_EQ(path, dir + "/INS0002.tmp");
  EXPECT_EQ(attempts, 3); // FFFF, 0001 and 0002: the system's context reaches every attempt
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(std::filesystem::file_size(folder.Path() / "INSFFFF.tmp"), 4u);
}

TEST(EngineFilesTest, GivesUpAfterBoundedAttemptsOrAnyOtherFailure) {
  test::TempFolder folder;
  std::string dir = folder.Path().string();
  for (int n = 0; n < kNameAttempts; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "INS%04X.tmp", 0x100 + n);
    folder.Write(name, {});
  }
  std::string path = "untouched";
  int attempts = 0;
  EXPECT_EQ(CreateNumberedFile(dir, '/', "INS", 0x100, {CreateExclusively, &attempts}, path), 0u);
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(attempts, kNameAttempts);

  int calls = 0;
  NewFileSystem fails{[](void* context, const std::string&) {
                        ++*static_cast<int*>(context);
                        return CreateNew::Failed;
                      },
                      &calls};
  EXPECT_EQ(CreateNumberedFile(dir, '/', "INS", 1, fails, path), 0u);
  EXPECT_EQ(calls, 1); // another name would not help
}

// The folder's name keeps 128 random bits while the engine's path stays below the length at
// which a program can be started, falls to 64 bits (never fewer) where that keeps it below, and
// keeps all 128 where nothing but the short form can start it anyway.
TEST(EngineFilesTest, FolderNameShortensOnlyWhereThatKeepsThePathStartable) {
  // parent, "INS" + 32 digits, "\", "INS" + 4 digits + ".tmp": 35 + 1 + 11 = 47 more units;
  // with 16 digits, 31 more.
  const std::size_t longestFull = kMaxStartPathUnits - 1 - 47;
  const std::size_t longestShort = kMaxStartPathUnits - 1 - 31;
  EXPECT_EQ(PrivateFolderRandomBytes(3), 16u);
  EXPECT_EQ(PrivateFolderRandomBytes(longestFull), 16u);      // the path is 259 units
  EXPECT_EQ(PrivateFolderRandomBytes(longestFull + 1), 8u);   // it would be 260
  EXPECT_EQ(PrivateFolderRandomBytes(longestShort), 8u);      // 259 with the shorter name
  EXPECT_EQ(PrivateFolderRandomBytes(longestShort + 1), 16u); // 260 even so
  EXPECT_EQ(PrivateFolderRandomBytes(231), 16u);              // a temp folder of 230 and "\"
}

} // namespace
} // namespace setup
