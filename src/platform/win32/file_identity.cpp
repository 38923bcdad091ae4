#include "platform/win32/file_identity.h"

#include "errors/byte_order.h"

namespace setup::win32 {

std::optional<FileIdentity> ReadFileIdentity(HANDLE file) {
  static constexpr IdentitySystem system{
      [](HANDLE handle, FILE_ID_INFO& information) {
        return GetFileInformationByHandleEx(handle, FileIdInfo, &information, sizeof information) !=
               FALSE;
      },
      [](HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
        return GetFileInformationByHandle(handle, &information) != FALSE;
      }};
  return ReadFileIdentity(file, system);
}

std::optional<FileIdentity> ReadFileIdentity(HANDLE file, const IdentitySystem& system) {
  FILE_ID_INFO id{};
  if (system.fileIdInfo(file, id)) {
    // The id is 16 bytes; read as a little-endian number, the NTFS file index is its low half.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.FileId.Identifier);
    auto half = [bytes](int at) {
      return static_cast<std::uint64_t>(LoadLE32(bytes + at + 4)) << 32 | LoadLE32(bytes + at);
    };
    return FileIdentity{id.VolumeSerialNumber, half(0), half(8), FileIdentity::Kind::FileId};
  }
  // Before Windows 8 the system has no FileIdInfo; nor do some file systems.
  BY_HANDLE_FILE_INFORMATION information;
  if (!system.fileInformation(file, information))
    return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                          information.nFileIndexLow};
}

bool IsThisProgramsImage(HANDLE file) {
  static const auto areMappedFilesTheSame = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<MappedFilesComparison>(reinterpret_cast<void*>(
                                  GetProcAddress(ntdll, "NtAreMappedFilesTheSame")));
  }();
  return IsThisProgramsImage(file, areMappedFilesTheSame);
}

bool IsThisProgramsImage(HANDLE file, MappedFilesComparison areMappedFilesTheSame) {
  if (areMappedFilesTheSame == nullptr)
    return false; // what cannot be compared is not proven the same
  // A running program's image cannot be written, but it can be renamed and another file put
  // under its name: only the mapping tells which file the image came from.
  HANDLE mapping = CreateFileMappingW(file, /*security=*/nullptr, PAGE_READONLY, 0, 0,
                                      /*name=*/nullptr);
  if (mapping == nullptr)
    return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, /*bytes=*/1);
  CloseHandle(mapping); // the view keeps the mapping
  if (view == nullptr)
    return false;
  bool same = areMappedFilesTheSame(GetModuleHandleW(nullptr), view) >= 0;
  UnmapViewOfFile(view);
  return same;
}

} // namespace setup::win32
