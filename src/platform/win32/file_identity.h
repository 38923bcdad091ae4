// Which file an open handle is, as exactly as the system can tell: FILE_ID_INFO (a 64-bit volume
// serial and a 128-bit file id, exact on ReFS too) from Windows 8 on, the file index of
// BY_HANDLE_FILE_INFORMATION before, and wherever the file system gives no FILE_ID_INFO.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <optional>

namespace setup::win32 {

// What reading an identity takes from the system: GetFileInformationByHandleEx with FileIdInfo
// and GetFileInformationByHandle, each false when it fails. Tests put their own in.
struct IdentitySystem {
  bool (*fileIdInfo)(HANDLE file, FILE_ID_INFO& information);
  bool (*fileInformation)(HANDLE file, BY_HANDLE_FILE_INFORMATION& information);
};

// The identity of `file`: the FileId kind where FileIdInfo answers, otherwise the FileIndex
// kind; nullopt when neither answers.
std::optional<FileIdentity> ReadFileIdentity(HANDLE file);
std::optional<FileIdentity> ReadFileIdentity(HANDLE file, const IdentitySystem& system);

// Whether the open file `file` is the one this program's image was mapped from: a view of it and
// the image are of the same file, as the system's own comparison of mapped files says. False when
// it is another file or the system cannot tell.
bool IsThisProgramsImage(HANDLE file);

// The same with `compare` as the system's comparison (NtAreMappedFilesTheSame's shape); a null
// one, as on a system that lacks it, proves nothing. Tests put their own in.
using MappedFilesComparison = LONG(NTAPI*)(PVOID image, PVOID view);
bool IsThisProgramsImage(HANDLE file, MappedFilesComparison compare);

} // namespace setup::win32
