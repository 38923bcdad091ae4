// Reports where nobody may see a box (platform/win32/unattended_report.cpp): whether the window
// station is seen, and the strings of the error event.
#include "platform/win32/unattended_report.h"
#include "win32_test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace setup {
namespace {

// What the faked system answers about the session and the window station: nullopt is a query
// that fails.
std::optional<DWORD> fakeSession;
bool fakeStationHandle = true;
std::optional<DWORD> fakeStationFlags;

BOOL WINAPI FakeSessionOf(DWORD, DWORD* session) {
  if (!fakeSession)
    return FALSE;
  *session = *fakeSession;
  return TRUE;
}
HWINSTA WINAPI FakeProcessStation() {
  return fakeStationHandle ? reinterpret_cast<HWINSTA>(static_cast<std::uintptr_t>(0x40)) : nullptr;
}
BOOL WINAPI FakeObjectInformation(HANDLE, int index, PVOID information, DWORD size, LPDWORD) {
  if (!fakeStationFlags || index != UOI_FLAGS || size < sizeof(USEROBJECTFLAGS))
    return FALSE;
  USEROBJECTFLAGS flags{};
  flags.dwFlags = *fakeStationFlags;
  std::memcpy(information, &flags, sizeof flags);
  return TRUE;
}

// Nobody sees session 0, whatever its station says; a station that is not visible is not seen;
// whatever cannot be told counts as visible (a box nobody answers is no worse than none where
// someone waits for it), a failed session query included.
TEST(StationTest, SessionZeroAndHiddenStationsAreNotSeenWhatCannotBeToldIs) {
  const std::optional<DWORD> failed;
  struct Row {
    const char* name;
    std::optional<DWORD> session;
    bool stationHandle;
    std::optional<DWORD> flags;
    bool user32;
    bool visible;
  } rows[] = {
      {"a visible station in session 1", 1, true, WSF_VISIBLE, true, true},
      {"a station not visible", 1, true, 0, true, false},
      {"session 0 with a visible station", 0, true, WSF_VISIBLE, true, false},
      {"session 0 without USER32", 0, true, WSF_VISIBLE, false, false},
      {"session unknown, station visible", failed, true, WSF_VISIBLE, true, true},
      {"session unknown, station not visible", failed, true, 0, true, false},
      {"the station's flags cannot be read", 1, true, failed, true, true},
      {"no station handle", 1, false, WSF_VISIBLE, true, true},
      {"without USER32", 1, true, 0, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeSession = row.session;
    fakeStationHandle = row.stationHandle;
    fakeStationFlags = row.flags;
    win32::StationSystem system;
    system.sessionOf = FakeSessionOf;
    if (row.user32) {
      system.processStation = FakeProcessStation;
      system.objectInformation = FakeObjectInformation;
    }
    EXPECT_EQ(win32::StationVisible(system), row.visible);
  }
  // Under the test's own session and desktop, boxes are seen.
  EXPECT_TRUE(win32::WindowStationVisible());
}

// The strings of the error event as the administrator's log shows them: the package's file name
// read as UTF-8, as every path of the loader's is (a name outside the ANSI code page included),
// the caption and the text, box text, in the ANSI code page; each cut where its room ends.
TEST(EventLogTest, PackageNameIsUtf8AndTheBoxTextAnsi) {
  ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8)) << "UTF-8 as the code page tells nothing apart";
  auto ansi = [](const char* text) {
    wchar_t wide[64];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
    return std::wstring(wide, length > 0 ? length - 1 : 0);
  };
  const std::string longName(600, 'n');
  const struct {
    const char* name;
    std::string program;
    const char* caption;
    std::vector<std::wstring> strings;
  } rows[] = {
      // "Einrichtung-ä€日.exe"
      {"a name outside the code page",
       "Einrichtung-\xC3\xA4\xE2\x82\xAC\xE6\x97\xA5.exe",
       "Fehler",
       {L"Einrichtung-\u00E4\u20AC\u65E5.exe", L"Fehler",
        ansi("Paket besch\xE4"
             "digt")}},
      {"no name, no caption",
       "",
       nullptr,
       {ansi("Paket besch\xE4"
             "digt")}},
      {"a name longer than the room",
       longName,
       "Fehler",
       {std::wstring(win32::EventStrings::kUnits - 1, L'n'), L"Fehler",
        ansi("Paket besch\xE4"
             "digt")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    win32::EventStrings event;
    win32::MakeEventStrings(row.program,
                            "Paket besch\xE4"
                            "digt",
                            row.caption, event);
    ASSERT_EQ(event.count, row.strings.size());
    for (std::size_t i = 0; i < row.strings.size(); ++i)
      EXPECT_EQ(std::wstring(event.strings[i]), row.strings[i]) << i;
  }
}

} // namespace
} // namespace setup
