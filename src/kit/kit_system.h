// What the kit asks of the system, one back end per build: kit_system_posix.cpp for the host
// (its tests), win32/kit_system_win32.cpp for engines. Texts are WTF-8.
#pragma once

#include "errors/failure_ids.h"
#include "platform/platform.h"

#include <memory>
#include <string>
#include <string_view>

namespace setup::kit {

// Opens `path` for reading, shared for reading (the loader holds the package so while the engine
// runs). Throws EInOutError with the system's code.
std::unique_ptr<File> OpenPackageFile(const std::string& path);

// The process's own command line; KitError(SE_E_UNSUPPORTED) where the system gives none.
std::string OwnCommandLine();

struct SystemFacts {
  bool boxesVisible = true;
  bool sessionZero = false;
  bool elevated = false;
};
// KitError(SE_E_UNSUPPORTED) outside Windows.
SystemFacts ReadSystemFacts();

// KitError(SE_E_UNSUPPORTED) outside Windows, or with the system's code when it refuses.
void HardenDllSearch();

// Writes `line` (one line, no line end) to standard error and records the failure in the event
// log, as the loader does (kit_report.h builds the parts). `program` is the package's file name
// (may be empty), `caption` and `text` box text (the system's ANSI code page), caption may be
// null. Never throws.
void WriteFailure(FailureId id, std::string_view program, std::string_view prefix,
                  const char* caption, const std::string& text) noexcept;

// `utf8` as box text: in the system's ANSI code page, a character it lacks shown as '?'.
std::string BoxText(std::string_view utf8);

} // namespace setup::kit
