// The engine's private folder on Windows: a new folder with a random name in the temporary
// folder, created with the access list the process's rights call for (platform/folder_security)
// and held from the moment it exists. The folder is created and opened in one call, without
// delete sharing, so there is no moment in which another program could delete it (every user
// may delete any child of their own temporary folder, whatever the child's access list) and put
// a folder of its own under its name; the handle is kept until the folder, empty again, is
// removed. The engine file is created in it, and a file held there is proven to be the one
// written.
#pragma once

#include "platform/folder_security.h"
#include "platform/platform.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace setup::win32 {

// The rights of the running process, as its token tells them.
ProcessRights CurrentProcessRights();

// The SDDL the running process creates the folder with (PrivateFolderSddl for its rights and
// its user).
std::string PrivateFolderSddl();

// What making the folder and its file takes from the system. Tests put their own in.
struct FolderSystem {
  // Random bytes (false: none to give), for the folder's name and the first file number.
  std::function<bool(void* bytes, std::size_t count)> random;
  // Creates the folder at the full path `path` with the descriptor in `attributes` (null: the
  // parent's) and returns it open and shared for reading and writing only; an invalid handle,
  // with the reason in GetLastError (ERROR_ALREADY_EXISTS for a name that exists), when not.
  std::function<HANDLE(const std::wstring& path, SECURITY_ATTRIBUTES* attributes)> createDirectory;
};

// The system's own: RtlGenRandom, and the folder created and opened by NtCreateFile.
FolderSystem TheFolderSystem();

// A private folder, held by its handle while this lives.
class HeldFolder {
public:
  HeldFolder(std::string path, UniqueHandle handle, FolderSystem system)
      : path_(std::move(path)), handle_(std::move(handle)), system_(std::move(system)) {}

  const std::string& Path() const { return path_; }
  HANDLE Handle() const { return handle_.Get(); }

  // Creates a new, empty file in the folder (CREATE_NEW: a name that exists is passed over and
  // left as it is), named as CreateNumberedFile names it from a random first number, open for
  // writing and for its identity, shared with nobody. An invalid handle when no file was made.
  UniqueHandle CreateNewFile(const std::string& prefix, std::string& path, unsigned& number);

  // Opens the file at `path` for the hold: reading only, shared for reading only, so that
  // nobody may write, rename or delete it. An invalid handle (reason in GetLastError) when it
  // cannot be opened.
  static UniqueHandle OpenHeld(const std::string& path);

  // Whether the open file `file` is the one written (its identity is `written`) and lies in
  // this very folder (its final path is inside the folder's, whatever became of the names).
  bool Proves(HANDLE file, const FileIdentity& written) const;

  // Deletes the file at `path` if it is the file `made`: opened, its identity compared and
  // deleted through the one handle. True when no such file is left there.
  static bool DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept;

  // Removes the folder, which must be empty: lets it go once nothing is in it, and removes it at
  // once. False when it could not be removed (still held while something is in it).
  bool Remove() noexcept;

private:
  std::string path_;
  UniqueHandle handle_;
  FolderSystem system_;
};

// The folder for temporary files, ending with a backslash; empty when the system has none.
std::wstring TemporaryFolder();

// Creates a new folder inside `parent` (which ends with a backslash) with the descriptor
// `sddl` (empty: the parent's own), held. Its name is "INS" and random bytes in hexadecimal (see
// PrivateFolderRandomBytes). A name that exists already is never reused: a new random name is
// tried, a bounded number of times. Null when no folder could be made.
std::unique_ptr<HeldFolder> CreatePrivateFolder(const std::wstring& parent, const std::string& sddl,
                                                const FolderSystem& system);

// The folder as the loader makes it for a process of `rights` run by `userSid`: in the user's
// temporary folder, whatever the rights, with the descriptor they call for.
std::unique_ptr<HeldFolder> MakePrivateFolder(ProcessRights rights, const std::string& userSid,
                                              const FolderSystem& system);

// The same for the running process.
std::unique_ptr<HeldFolder> MakePrivateFolder();

} // namespace setup::win32
