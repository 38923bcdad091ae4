#include "win32_test_support.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ntsecapi.h> // RtlGenRandom

namespace setup {

using win32::Narrow;
using win32::Widen;

std::string ModulePath() {
  wchar_t module[32768];
  DWORD length = GetModuleFileNameW(nullptr, module, 32768);
  return Narrow(std::wstring_view(module, length));
}

bool SamePath(const std::wstring& a, const std::string& b) {
  return CompareStringOrdinal(a.c_str(), -1, Widen(b).c_str(), -1, /*ignoreCase=*/TRUE) ==
         CSTR_EQUAL;
}

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, length);
}

Scratch::Scratch() {
  unsigned char bytes[8];
  EXPECT_TRUE(RtlGenRandom(bytes, sizeof bytes));
  std::string name = "scratch-";
  for (unsigned char byte : bytes)
    name += "0123456789abcdef"[byte >> 4], name += "0123456789abcdef"[byte & 0x0F];
  path_ = Narrow(TempFolder()) + name;
  EXPECT_TRUE(CreateDirectoryW(Widen(path_).c_str(), nullptr)) << path_;
}

Scratch::~Scratch() {
  std::wstring pattern = Widen(path_) + L"\\*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..")
        DeleteFileW((Widen(path_) + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(Widen(path_).c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  win32::UniqueHandle file(CreateFileW(win32::SystemPath(path).c_str(), GENERIC_WRITE,
                                       /*share=*/0, /*security=*/nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, /*template=*/nullptr));
  ASSERT_TRUE(file.Valid()) << path << ": error " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          /*overlapped=*/nullptr));
  ASSERT_EQ(written, bytes.size());
}

std::string DeepFolder(const std::string& root, int levels) {
  std::string deep = root;
  for (int level = 0; level < levels; ++level) {
    deep += "\\" + std::string(60, static_cast<char>('a' + level));
    EXPECT_TRUE(CreateDirectoryW(win32::SystemPath(deep).c_str(), nullptr)) << deep;
  }
  return deep;
}

void RemoveDeepFolder(Platform& platform, std::string deep, const std::string& file, int levels) {
  if (!file.empty()) {
    EXPECT_TRUE(platform.Delete(file));
  }
  for (int level = levels; level > 0; --level) {
    EXPECT_TRUE(RemoveDirectoryW(win32::SystemPath(deep).c_str())) << deep;
    deep.erase(std::min(deep.size(), deep.rfind('\\')));
  }
}

DWORD OpenError(const std::string& path, DWORD access, DWORD flags, DWORD share) {
  HANDLE opened = CreateFileW(win32::SystemPath(path).c_str(), access, share, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return GetLastError();
  CloseHandle(opened);
  return 0;
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

void CopyThisProgram(const std::string& path) {
  ASSERT_TRUE(CopyFileW(Widen(ModulePath()).c_str(), win32::SystemPath(path).c_str(),
                        /*failIfExists=*/TRUE))
      << path << ": " << GetLastError();
}

} // namespace setup
