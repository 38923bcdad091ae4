/*
 * Converts text between WTF-8, UTF-16 and a code page, and builds on this to prepare paths for the
 * wide file functions. SystemPath widens a path, passes device paths through, makes the others
 * full and only then decides on a prefix by the full length. WithoutLongPathPrefix takes that
 * prefix off again. The functions share no state and can be called in any order.
 */
#include "platform/win32/wide_text.h"

#include "platform/exact_conversion.h"
#include "platform/win32/windows_api.h"
#include "text/unicode.h"

#include <algorithm>

namespace setup::win32 {

namespace {

// Widen and Narrow copy unit by unit, which keeps the text intact only while both types have the
// same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

constexpr std::size_t kPrefixFrom = MAX_PATH - 12; // CreateDirectoryW leaves room for 8.3 names
constexpr std::wstring_view kLongPrefix = LR"(\\?\)";
constexpr std::wstring_view kLongUncPrefix = LR"(\\?\UNC\)";

bool IsSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool StartsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

// The full path by the system's rules, in a buffer that grows until it fits; empty when the
// system cannot make one.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    /*filePart=*/nullptr);
    if (length == 0)
      return {};
    // On success the length leaves out the terminating zero, otherwise it is the size needed with
    // it, so only a smaller value means success. A full path of 260 units first gives 261, then
    // 260 in the resized buffer.
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length); // the answer's size, its terminating zero included
  }
}

} // namespace

std::wstring Widen(std::string_view text) {
  std::u16string units = Wtf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(std::wstring_view text) {
  return Utf16ToWtf8(std::u16string(text.begin(), text.end()));
}

std::string ToCodePage(std::wstring_view text, unsigned codePage, bool& exact) {
  static_assert(WC_ERR_INVALID_CHARS == 0x80 && WC_NO_BEST_FIT_CHARS == 0x400,
                "the flags ExactConversionFor names");
  exact = true;
  if (text.empty())
    return {};
  ExactConversion conversion = ExactConversionFor(codePage);
  BOOL usedDefault = FALSE;
  // WideCharToMultiByte fails for UTF-8 when either of these two pointers is set, so both stay
  // null unless the conversion can report a replaced character.
  const char* defaultCharacter = conversion.reportsDefaultCharacter ? "?" : nullptr;
  BOOL* usedDefaultAnswer = conversion.reportsDefaultCharacter ? &usedDefault : nullptr;
  int units = static_cast<int>(text.size());
  int size = WideCharToMultiByte(codePage, conversion.flags, text.data(), units, nullptr, 0,
                                 defaultCharacter, usedDefaultAnswer);
  if (size <= 0) {
    exact = false;
    return {};
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  size = WideCharToMultiByte(codePage, conversion.flags, text.data(), units, out.data(), size,
                             defaultCharacter, usedDefaultAnswer);
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  // Where no replacement is reported, usedDefault stays FALSE and exactness rests on the call's
  // success alone.
  exact = size > 0 && !usedDefault;
  return out;
}

bool HasDevicePrefix(std::wstring_view path) {
  // Every prefix is four units long; this check also makes the indexing below valid.
  if (path.size() < 4 || !IsSlash(path[3]))
    return false;
  bool deviceOrLiteral =
      IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == L'?' || path[2] == L'.');
  bool objectManager = IsSlash(path[0]) && path[1] == L'?' && path[2] == L'?';
  return deviceOrLiteral || objectManager;
}

std::wstring SystemPath(std::string_view path) {
  std::wstring wide = Widen(path);
  if (wide.empty() || HasDevicePrefix(wide))
    return wide;
  std::wstring full = FullPath(wide);
  if (full.empty())
    return wide; // the call that takes it reports what is wrong with it
  if (full.size() < kPrefixFrom)
    return full;
  bool drivePath = full.size() >= 3 && full[1] == L':' && full[2] == L'\\';
  if (drivePath)
    return std::wstring(kLongPrefix) + full;
  // A device path starts with two backslashes as well; taken for a share, "\\.\x" would become
  // "\\?\UNC\.\x".
  bool uncPath = StartsWith(full, LR"(\\)") && !HasDevicePrefix(full);
  if (uncPath)
    return std::wstring(kLongUncPrefix) + full.substr(2);
  return full;
}

std::wstring WithoutLongPathPrefix(std::wstring_view path) {
  if (StartsWith(path, kLongUncPrefix))
    return LR"(\\)" + std::wstring(path.substr(kLongUncPrefix.size()));
  // Index 5 is the colon after the four prefix units and the drive letter. A volume path such as
  // "\\?\Volume{...}\" keeps its prefix, without which it would be read as a relative path.
  bool drivePath = StartsWith(path, kLongPrefix) && path.size() >= 6 && path[5] == L':';
  if (drivePath)
    return std::wstring(path.substr(kLongPrefix.size()));
  return std::wstring(path);
}

} // namespace setup::win32
