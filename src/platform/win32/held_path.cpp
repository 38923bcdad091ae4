#include "platform/win32/held_path.h"

#include "platform/win32/file_identity.h"
#include "platform/win32/wide_text.h"

#include <optional>

namespace setup::win32 {

namespace {

// From the native headers the Win32 ones leave out.
constexpr ULONG kFileOpen = 0x1;                   // FILE_OPEN: only what exists
constexpr ULONG kFileDirectoryFile = 0x1;          // FILE_DIRECTORY_FILE
constexpr ULONG kFileNonDirectoryFile = 0x40;      // FILE_NON_DIRECTORY_FILE
constexpr ULONG kFileOpenForBackupIntent = 0x4000; // FILE_OPEN_FOR_BACKUP_INTENT

// Traversing is the one kind of access a hold needs that takes part in sharing, and every user
// who can reach the package has it on each folder above it. Sharing reading and writing but not
// deleting: others may open, list and write into the folder, nobody may rename or delete it.
constexpr ACCESS_MASK kHoldAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The length of the root of `path`, "\\?\X:\" or "\\?\UNC\server\share\"; 0 for another form.
std::size_t RootLength(const std::wstring& path) {
  if (path.size() >= 7 && path.compare(0, 4, LR"(\\?\)") == 0 && path[5] == L':' &&
      path[6] == L'\\')
    return 7;
  if (path.compare(0, 8, LR"(\\?\UNC\)") != 0)
    return 0;
  std::size_t server = path.find(L'\\', 8);
  std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
  return server == 8 || share == std::wstring::npos || share == server + 1 ? 0 : share + 1;
}

// Whether the open folder is a link (a reparse point that stands for another name: a junction,
// a symbolic link, a mount point), or cannot be told not to be one. Other reparse points (the
// placeholders of a cloud drive's folders, say) are folders of their own.
bool MayBeLink(HANDLE folder) {
  FILE_ATTRIBUTE_TAG_INFO information;
  return !GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &information,
                                       sizeof information) ||
         ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          IsReparseTagNameSurrogate(information.ReparseTag));
}

} // namespace

PathHold HoldPathOf(HANDLE file, const std::wstring& openedAs, const FolderSystem& system,
                    HeldPath& held) {
  std::wstring path = system.finalPath(file);
  bool final = !path.empty();
  if (!final) // where the system gives no final path (Wine from about 260 characters on)
    path = openedAs.size() >= 3 && openedAs[1] == L':' ? LR"(\\?\)" + openedAs : openedAs;
  std::optional<FileIdentity> identity = ReadFileIdentity(file);
  std::size_t root = RootLength(path), nameAt = path.rfind(L'\\');
  if (root == 0 || nameAt + 1 < root || nameAt + 1 == path.size() || !identity ||
      !IsKnownIdentity(*identity))
    return PathHold::NotProven;

  std::vector<UniqueHandle> folders;
  folders.emplace_back(CreateFileW(path.substr(0, root).c_str(), kHoldAccess, kHoldSharing,
                                   /*security=*/nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                   /*template=*/nullptr));
  if (!folders.back().Valid())
    return PathHold::Refused;
  // A name the system did not resolve is taken only on a drive that is its volume's root: a
  // SUBST drive stands for a folder whose own path nothing here holds.
  if (!final && system.volumePath(folders.back().Get()) != L"\\")
    return PathHold::NotProven;
  // Each folder is the entry of its name in the folder held before it, opened as itself (a link
  // there is opened, never followed), so that the path names the held folders and nothing else.
  for (std::size_t at = root; at < nameAt;) {
    std::size_t end = path.find(L'\\', at);
    UniqueHandle folder =
        OpenRelative(folders.back().Get(), path.substr(at, end - at), kHoldAccess, kHoldSharing,
                     kFileOpen, kFileDirectoryFile | kFileOpenForBackupIntent);
    if (!folder.Valid())
      return PathHold::Refused;
    if (MayBeLink(folder.Get()))
      return PathHold::NotProven;
    folders.push_back(std::move(folder));
    at = end + 1;
  }
  // With the folders held nothing above the file can move: its name inside the last of them must
  // be the file itself, and where the system tells it, the file must still resolve to the path
  // first found, so that no rename slipped in between that answer and the holds.
  UniqueHandle entry =
      OpenRelative(folders.back().Get(), path.substr(nameAt + 1), FILE_READ_ATTRIBUTES,
                   kHoldSharing | FILE_SHARE_DELETE, kFileOpen, kFileNonDirectoryFile);
  if (!entry.Valid() || ReadFileIdentity(entry.Get()) != identity ||
      (final && system.finalPath(file) != path))
    return PathHold::NotProven;
  held.path = WithoutLongPathPrefix(path);
  held.folders = std::move(folders);
  return PathHold::Held;
}

} // namespace setup::win32
