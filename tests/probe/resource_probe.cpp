// Reads a program's version information and icons the way Windows programs do, and writes what
// it found as key=value lines (UTF-8) for the end-to-end tests:
//   resource_probe PROGRAM OUTPUT
// Version: GetFileVersionInfoW and VerQueryValueW. Icons: the first icon group, each of its
// images made into an icon at its own size, the image LookupIconIdFromDirectoryEx picks for a
// requested size, and LoadImageW at that size. Checksum: MapFileAndCheckSumW, the one stored in
// the header and the one computed over the file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <imagehlp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Measures first, then converts. The length -1 makes both calls count the terminator, so "ab"
// measures 3 and the last resize brings the string back to 2. Utf8 works the same way in the other
// direction.
std::wstring Widen(const char* text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string Utf8(const wchar_t* text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

// GetIconInfo hands out its own copies of the bitmaps, which must be deleted here; the icon itself
// stays the caller's to destroy. Gives "none" for a null icon, so a failed load can be passed
// straight in.
std::string IconSize(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info))
    return "none";
  BITMAP bitmap{};
  HBITMAP measured = info.hbmColor ? info.hbmColor : info.hbmMask;
  GetObjectW(measured, sizeof bitmap, &bitmap);
  // An icon without a colour bitmap keeps two masks stacked in one, so a 32x64 mask means a 32x32
  // icon.
  int height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
  if (info.hbmColor)
    DeleteObject(info.hbmColor);
  if (info.hbmMask)
    DeleteObject(info.hbmMask);
  return std::to_string(bitmap.bmWidth) + "x" + std::to_string(height);
}

// The pointers VerQueryValueW gives point into data, so they hold only while that buffer lives and
// must not be freed.
void VersionLines(const std::wstring& path, FILE* out) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<BYTE> data(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
    std::fprintf(out, "version_info=none\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // Each 32-bit half carries two numbers, high word first: 0x00010002 prints as 1.2.
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
    std::fprintf(out, "file_version=%d.%d.%d.%d\nproduct_version=%d.%d.%d.%d\n",
                 HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                 HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                 HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                 HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  WORD* translation = nullptr;
  // Here length is in bytes, and one language and code page pair takes 4. Only the first pair is
  // used; without one the strings cannot be looked up.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 4)
    return;
  std::fprintf(out, "translation=%04x%04x\n", translation[0], translation[1]);
  for (const wchar_t* key : {L"ProductName", L"CompanyName", L"FileDescription", L"LegalCopyright",
                             L"OriginalFilename", L"FileVersion", L"ProductVersion"}) {
    wchar_t query[128];
    // The pair 0x0409, 0x04b0 gives \StringFileInfo\040904b0\ProductName. A string the block lacks
    // gets no line at all.
    std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                  key);
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length))
      std::fprintf(out, "%s=%s\n", Utf8(key).c_str(), Utf8(value).c_str());
  }
}

// Stores the name in the wstring that found points to. A numeric name such as 1 becomes "#1", a
// form that FindResourceW and LoadImageW also take, so one string serves both kinds.
BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  auto* first = reinterpret_cast<std::wstring*>(found);
  *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
  return FALSE; // the first is the one Explorer shows
}

void IconLines(const std::wstring& path, FILE* out) {
  // Mapped as data, the program's code does not run. The module must stay loaded until the last
  // icon is read, since the locked resource pointers lead into it.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::fprintf(out, "module=none\n");
    return;
  }
  std::wstring group;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(14), FirstName, reinterpret_cast<LONG_PTR>(&group));
  HRSRC found =
      group.empty() ? nullptr : FindResourceW(module, group.c_str(), MAKEINTRESOURCEW(14));
  std::fprintf(out, "icon_group=%s\n", found ? Utf8(group.c_str()).c_str() : "none");
  // Comes before the return for a missing icon group, so a program without icons still gets its
  // manifest line, with 0 when there is none.
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  std::fprintf(out, "manifest_size=%lu\n", manifest ? SizeofResource(module, manifest) : 0ul);
  if (found == nullptr)
    return;
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, found)));
  WORD count = *reinterpret_cast<WORD*>(directory + 4);
  // "missing" means the group names an image the module lacks, "none" that its data did not become
  // an icon. Width and height 0 without LR_DEFAULTSIZE keep the image's own size.
  auto iconSize = [&](int id) {
    HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
    if (icon == nullptr)
      return std::string("missing");
    auto* bits = static_cast<BYTE*>(LockResource(LoadResource(module, icon)));
    HICON made = CreateIconFromResourceEx(bits, SizeofResource(module, icon), TRUE, 0x00030000, 0,
                                          0, LR_DEFAULTCOLOR);
    std::string size = IconSize(made);
    DestroyIcon(made);
    return size;
  };
  std::string images;
  for (WORD i = 0; i < count; ++i) {
    // Entries of 14 bytes follow a 6-byte header, each with its image id in the last two: for i =
    // 1 that is offset 6 + 14 + 12 = 32.
    WORD id = *reinterpret_cast<WORD*>(directory + 6 + 14 * i + 12);
    images += (i ? "," : "") + iconSize(id);
  }
  std::fprintf(out, "icon_images=%s\n", images.c_str());
  // The two lines can differ: the first gives the stored size of the image picked, while
  // LoadImageW scales to the side asked for.
  for (int side : {16, 32, 48, 256}) {
    int id = LookupIconIdFromDirectoryEx(directory, TRUE, side, side, LR_DEFAULTCOLOR);
    HICON loaded = static_cast<HICON>(
        LoadImageW(module, group.c_str(), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    std::fprintf(out, "icon_for_%d=%s\nloaded_%d=%s\n", side, iconSize(id).c_str(), side,
                 IconSize(loaded).c_str());
    if (loaded)
      DestroyIcon(loaded);
  }
  FreeLibrary(module);
}

} // namespace

// Exit codes cover only the arguments (2) and opening the output (3). What cannot be read from the
// program shows in the output, as "none" or an absent line, and still exits with 0.
int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr)
    return 3;
  std::wstring path = Widen(argv[1]);
  DWORD stored = 0, computed = 0;
  if (MapFileAndCheckSumW(path.c_str(), &stored, &computed) == CHECKSUM_SUCCESS)
    std::fprintf(out, "checksum_stored=%08lx\nchecksum_computed=%08lx\n", stored, computed);
  VersionLines(path, out);
  IconLines(path, out);
  std::fclose(out);
  return 0;
}
