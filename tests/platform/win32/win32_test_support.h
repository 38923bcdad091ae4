// What the Windows platform's tests share: this program's own path (it is also the child the
// tests start, and the copy that stands in for an engine), scratch folders, files and deep
// folders made through the platform's path form, and opens as another program would make them.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <string>

namespace setup {

// The path this program was started from.
std::string ModulePath();
// Whether two paths name the same place, as the system compares names.
bool SamePath(const std::wstring& a, const std::string& b);
// The user's temporary folder, with the backslash at its end.
std::wstring TempFolder();
std::string Quoted(const std::string& path);

// A scratch folder of the test's own in the temporary folder, removed with what it holds.
class Scratch {
public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// Writes `bytes` to a new file at `path`, through the platform's path form (any length).
void WriteFile(const std::string& path, const std::string& bytes);
// A copy of this program at `path`, standing in for an engine.
void CopyThisProgram(const std::string& path);

// `levels` folders of 60 letters each below `root`, made through the platform's path form; the
// deepest one's path.
std::string DeepFolder(const std::string& root, int levels);
// Removes the file and the folders DeepFolder made.
// An empty `file`: none to delete.
void RemoveDeepFolder(Platform& platform, std::string deep, const std::string& file, int levels);

// Opens `path` as another program would, with `access` and sharing `share`; the error the
// system gives, 0 when it opened.
DWORD OpenError(const std::string& path, DWORD access, DWORD flags = FILE_ATTRIBUTE_NORMAL,
                DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);

} // namespace setup
