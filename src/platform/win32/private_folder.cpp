#include "platform/win32/private_folder.h"

#include "errors/exception.h"
#include "platform/private_names.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <ntsecapi.h> // RtlGenRandom
#include <sddl.h>
#include <vector>

namespace setup::win32 {

namespace {

// The token's information of one class, or empty.
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> bytes(size);
  if (size == 0 || !GetTokenInformation(token, kind, bytes.data(), size, &size))
    bytes.clear();
  return bytes;
}

std::vector<BYTE> ProcessTokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return {};
  UniqueHandle token(raw);
  return TokenInformation(token.Get(), kind);
}

const TOKEN_USER* User(const std::vector<BYTE>& user) {
  return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data());
}

// The user's security identifier as text, from the token's TokenUser information; empty when
// it cannot be had.
std::string SidText(const std::vector<BYTE>& user) {
  wchar_t* text = nullptr;
  if (User(user) == nullptr || !ConvertSidToStringSidW(User(user)->User.Sid, &text))
    return {};
  std::string sid = Narrow(text);
  LocalFree(text);
  return sid;
}

ProcessRights RightsOf(const std::vector<BYTE>& user) {
  ProcessRights rights;
  std::vector<BYTE> elevation = ProcessTokenInformation(TokenElevation);
  if (elevation.size() >= sizeof(TOKEN_ELEVATION))
    rights.elevated = reinterpret_cast<TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated != 0;
  if (User(user) != nullptr)
    rights.localSystem = IsWellKnownSid(User(user)->User.Sid, WinLocalSystemSid);
  return rights;
}

// A random folder name of `count` random bytes, or empty when the source gives none.
std::wstring RandomName(const FolderSystem& system, std::size_t count) {
  unsigned char bytes[16];
  if (count > sizeof bytes || !system.random(bytes, count))
    return {};
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"INS";
  for (std::size_t i = 0; i < count; ++i) {
    name += kHex[bytes[i] >> 4];
    name += kHex[bytes[i] & 0x0F];
  }
  return name;
}

// A security descriptor made from SDDL, freed with its owner.
class SecurityDescriptor {
public:
  explicit SecurityDescriptor(const std::string& sddl) {
    if (!sddl.empty())
      ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(sddl).c_str(), SDDL_REVISION_1,
                                                           &descriptor_, /*size=*/nullptr);
  }
  ~SecurityDescriptor() {
    if (descriptor_ != nullptr)
      LocalFree(descriptor_);
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

} // namespace

ProcessRights CurrentProcessRights() {
  return RightsOf(ProcessTokenInformation(TokenUser));
}

std::string PrivateFolderSddl() {
  std::vector<BYTE> user = ProcessTokenInformation(TokenUser);
  if (!NeedsProtectedFolder(RightsOf(user)))
    return {};
  std::string sid = SidText(user);
  // Without the user's identity the folder is still closed to everyone but the two writers.
  return ProtectedFolderSddl(sid.empty() ? "SY" : sid);
}

namespace {

FolderSystem TheSystem() {
  return {[](void* bytes, std::size_t count) {
            return RtlGenRandom(bytes, static_cast<ULONG>(count)) != FALSE;
          },
          [](const std::wstring& path, SECURITY_ATTRIBUTES* attributes) {
            return CreateDirectoryW(path.c_str(), attributes) != FALSE;
          }};
}

} // namespace

bool CreatePrivateFolder(const std::wstring& parent, std::wstring& path) {
  return CreatePrivateFolder(parent, path, PrivateFolderSddl(), TheSystem());
}

bool CreatePrivateFolder(const std::wstring& parent, std::wstring& path, const std::string& sddl,
                         const FolderSystem& system) {
  SecurityDescriptor descriptor(sddl);
  if (!sddl.empty() && descriptor.Get() == nullptr)
    return false; // never fall back to a folder the user's programs could write to
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), /*inherit=*/FALSE};
  std::size_t randomBytes = PrivateFolderRandomBytes(parent.size());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::wstring name = RandomName(system, randomBytes);
    if (name.empty())
      return false;
    std::wstring candidate = parent + name;
    try {
      if (system.createDirectory(SystemPath(Narrow(candidate)),
                                 descriptor.Get() != nullptr ? &attributes : nullptr)) {
        path = candidate;
        return true;
      }
    } catch (const EInOutError&) {
      return false; // a parent that is not WTF-8 names no folder
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

} // namespace setup::win32
