// The package's path on Windows, held (File::HeldPath in platform/platform.h): the path the open
// package resolves to, with no link left in it, every folder of it opened without delete sharing
// from the root down, each inside the one held before it, so that none of them can be renamed,
// deleted or replaced while they are held; then the package is proven to be that path's entry.
//
// A folder that refuses such an open (a share or volume that keeps no sharing modes for folders,
// or another program that has one open for deleting) fails the hold rather than leave a name in
// the path that could be re-bound: the loader then reports it as the failure to open its package.
#pragma once

#include "platform/win32/private_folder.h"
#include "platform/win32/unique_handle.h"

#include <string>
#include <vector>

namespace setup::win32 {

// How holding a path went.
enum class PathHold {
  Held,      // every folder held, the file proven to be the path's entry
  Refused,   // a folder could not be opened to be held; the reason is in GetLastError
  NotProven, // the path is not one that can be held, or the file is not (or no longer) its entry
};

struct HeldPath {
  std::wstring path;                 // without the "\\?\" prefix the system gives a final path
  std::vector<UniqueHandle> folders; // the root first; held while this lives
};

// Holds the path of the open file `file`, whose name was `openedAs` (a full path, as SystemPath
// gives it): the path `system.finalPath` gives for the file, a drive's or a share's; where it
// gives none, `openedAs`, if it lies on a drive that is a volume's root (not a SUBST drive's
// folder) and no folder in it is a link. Proven once the folders are held: the file's name
// opened inside the last of them is the file, and the file still resolves to the path first
// found. `held` is filled only when the answer is Held.
PathHold HoldPathOf(HANDLE file, const std::wstring& openedAs, const FolderSystem& system,
                    HeldPath& held);

} // namespace setup::win32
