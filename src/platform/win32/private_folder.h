// The engine's private folder on Windows: a new folder with a random name, created with the
// access list the process's rights call for (platform/folder_security) and held from the moment
// it exists. The folder is created and opened in one call, relative to a handle of its parent and
// without delete sharing, so there is no moment in which another program could delete it (every
// user may delete any child of their own temporary folder, whatever the child's access list) and
// put a folder of its own under its name; the handle is kept until the folder, empty again, is
// removed.
//
// After the creation nothing goes by the name of the temporary folder again: the engine file is
// created, held and deleted relative to the folder's handle, the engine is started by the path
// the folder's handle resolves to, and the folder is removed through a handle opened relative to
// its parent's and proven to be the folder made. A name that has come to mean another file or
// folder (a junction retargeted, a folder renamed) is never run or deleted.
//
// Where the folder is made: a process running as the system in the system's own temporary folder,
// SystemTemp in the Windows folder, as GetTempPath2W gives it to the system alone; an elevated
// administrator in the Windows folder's Temp, and so does the system where SystemTemp is missing,
// is a link, or refuses the creation. Both are found without reading the user's variables, and in
// both only administrators may rename or redirect what is there. Any other process makes it in
// the user's own temporary folder.
#pragma once

#include "platform/folder_security.h"
#include "platform/platform.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace setup::win32 {

// The rights a process token's answers give: `user` its TokenUser information, `elevation` its
// TokenElevation, each null where the token could not be queried. What cannot be read counts as
// elevated: these rights decide what protects the engine (the folder's place and access list, the
// engine's environment), and a process that cannot tell must not go without.
ProcessRights RightsOf(const TOKEN_USER* user, const TOKEN_ELEVATION* elevation);

// The rights of the running process, as its token tells them (RightsOf).
ProcessRights CurrentProcessRights();

// The SDDL the running process creates the folder with (PrivateFolderSddl for its rights and
// its user).
std::string PrivateFolderSddl();

// What making the folder and its file takes from the system, as plain functions (the stub is
// smaller without std::function). Tests put their own in.
struct FolderSystem {
  // Random bytes (false: none to give), for the folder's name and the first file number.
  bool (*random)(void* bytes, std::size_t count);
  // Creates the folder `name` inside the open folder `parent` with the descriptor in `attributes`
  // (null: the parent's) and returns it open and shared for reading and writing only; an invalid
  // handle, with the reason in GetLastError (ERROR_ALREADY_EXISTS for a name that exists), when
  // not.
  HANDLE(*createDirectory)
  (HANDLE parent, const std::wstring& name, SECURITY_ATTRIBUTES* attributes);
  // The file system flags of the volume that holds the open folder `folder` (FILE_PERSISTENT_ACLS,
  // ...); false when the system cannot tell.
  bool (*volumeFlags)(HANDLE folder, DWORD& flags);
  // The path an open file or folder resolves to now, as FinalPath gives it; and its path below
  // the root of its volume, where the first cannot be had (empty: cannot be had either).
  std::wstring (*finalPath)(HANDLE handle);
  std::wstring (*volumePath)(HANDLE handle);
};

// The system's own: RtlGenRandom, the folder created and opened by NtCreateFile, the volume's
// flags from GetVolumeInformationByHandleW, the paths from GetFinalPathNameByHandleW and
// FileNameInfo.
FolderSystem TheFolderSystem();

// Opens `name`, an entry of the open folder `folder`, through the native call with `root` as the
// folder it is relative to: the one way the platform names a file of its private folder. The
// entry itself is opened, never what a link there points to. An invalid handle, with the reason in
// GetLastError (ERROR_FILE_NOT_FOUND for an entry that does not exist, ERROR_ALREADY_EXISTS when
// `disposition` creates and the name exists), when it cannot.
UniqueHandle OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                          ULONG disposition, ULONG options,
                          PSECURITY_DESCRIPTOR descriptor = nullptr);

// The path of the open file or folder as the system resolves it now, with the "\\?\" prefix the
// system gives it; empty when it cannot tell.
std::wstring FinalPath(HANDLE handle);

// A private folder, held by its handle while this lives.
class HeldFolder {
public:
  HeldFolder(std::string path, UniqueHandle parent, UniqueHandle handle, std::wstring name,
             FolderSystem system);

  const std::string& Path() const { return path_; }
  HANDLE Handle() const { return handle_.Get(); }
  // The folder's identity, read once when it was made; nullopt when the system could not tell.
  const std::optional<FileIdentity>& Identity() const { return identity_; }

  // The name of `path` within this folder: what follows Path() and one backslash, when that is
  // one plain name; empty for any other path.
  std::wstring EntryName(const std::string& path) const;

  // Creates a new, empty file in the folder, relative to its handle (a name that exists is passed
  // over and left as it is), named as CreateNumberedFile names it from a random first number, open
  // for writing and for its identity, shared with nobody. An invalid handle when no file was made.
  UniqueHandle CreateNewFile(const std::string& prefix, std::string& path, unsigned& number);

  // Opens the file `path` of this folder, relative to its handle, for the hold: reading only,
  // shared for reading only, so that nobody may write, rename or delete it. An invalid handle
  // (reason in GetLastError) when it cannot be opened.
  UniqueHandle OpenHeld(const std::string& path) const;

  // Whether the open file `file` is the one written (its identity is `written`) and lies in
  // this very folder (its final path is inside the folder's, whatever became of the names).
  bool Proves(HANDLE file, const FileIdentity& written) const;

  // The path by which the file `path` of this folder is started: the path the folder's handle
  // resolves to now, without the "\\?\" prefix where the path is short enough to need none, then
  // the file's name. Empty when the system cannot tell the folder's path.
  std::string StartPath(const std::string& path) const;

  // Deletes the file `path` of this folder if it is the file `made`: opened relative to the
  // folder's handle, its identity compared and deleted through the one handle. True when no such
  // file is left there (deleted, gone already, or another file in its place); false when it could
  // not be deleted or could not be told.
  bool DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept;

  // Removes the folder, which must be empty: lets it go once nothing is in it (told through its
  // handle), then opens its name again relative to the parent's handle and deletes it only if it is
  // still the folder made. False when it could not be removed (still held while something is in
  // it).
  bool Remove() noexcept;

private:
  std::string path_;
  UniqueHandle parent_;
  UniqueHandle handle_;
  std::wstring name_;
  std::optional<FileIdentity> identity_; // the folder's own, read when it was made
  FolderSystem system_;
};

// The user's folder for temporary files, ending with a backslash; empty when the system has none.
std::wstring TemporaryFolder();

// The Windows folder's "Temp", ending with a backslash. The Windows folder is the one the system
// was started from, never a variable of the user's environment. Empty when there is none.
std::wstring WindowsTemporaryFolder();

// The system's own folder for temporary files, ending with a backslash: "SystemTemp" in the
// Windows folder where that is a folder and no link, else WindowsTemporaryFolder.
std::wstring SystemTemporaryFolder();

// Whether a volume with the file system flags `flags` keeps access lists, which the folder of a
// process with administrator rights must have.
bool KeepsAccessLists(DWORD flags);

// Creates a new folder inside `parent` (which ends with a backslash) with the descriptor
// `sddl` (empty: the parent's own), held. Its name is "INS" and random bytes in hexadecimal (see
// PrivateFolderRandomBytes). A name that exists already is never reused: a new random name is
// tried, a bounded number of times. With `needsAccessLists`, a parent on a volume that keeps no
// access lists makes none. Null when no folder could be made; where the system refused to open
// the parent or to create the folder, its reason is put in `refusal` when given
// (ERROR_ACCESS_DENIED: the parent may not be opened or written), which is left alone otherwise.
std::unique_ptr<HeldFolder> CreatePrivateFolder(const std::wstring& parent, const std::string& sddl,
                                                const FolderSystem& system,
                                                bool needsAccessLists = false,
                                                DWORD* refusal = nullptr);

// The parent of the private folder of a process of `rights`: SystemTemporaryFolder for the
// system, WindowsTemporaryFolder for any other process with administrator rights, the user's
// temporary folder for the rest.
std::wstring PrivateFolderParent(ProcessRights rights);

// The folder as the loader makes it for a process of `rights` run by `userSid`: in the parent
// PrivateFolderParent names, with the descriptor the rights call for; where that parent is
// SystemTemp and refuses it (access denied), in WindowsTemporaryFolder.
std::unique_ptr<HeldFolder> MakePrivateFolder(ProcessRights rights, const std::string& userSid,
                                              const FolderSystem& system);

// The same for the running process.
std::unique_ptr<HeldFolder> MakePrivateFolder();

} // namespace setup::win32
