#include "loader/main_sequence.h"

#include "errors/exception.h"
#include "loader/error_box.h"
#include "loader/installation_run.h"
#include "loader/loader_state.h"
#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "process/command_line.h"
#include "process/elevation.h"
#include "process/engine_files.h"

#include <new>

namespace setup {

namespace {

void ReadRecord(File& file, std::int32_t offset, std::uint8_t* bytes, std::size_t size) {
  file.Seek(offset);
  file.ReadExact(bytes, static_cast<std::uint32_t>(size));
}

void OpenAndValidatePackage(LoaderState& state) {
  state.PackageFileSize = state.PackageFile->Size();

  std::uint8_t markerBytes[kMarkerSize];
  ReadRecord(*state.PackageFile, kMarkerOffset, markerBytes, kMarkerSize);
  state.Marker = PackageMarker::Decode(markerBytes);
  if (!IsValidMarker(state.Marker, state.PackageFileSize))
    SetupCorruptError();

  std::uint8_t tableBytes[kOffsetTableSize];
  ReadRecord(*state.PackageFile, state.Marker.OffsetTableOffset, tableBytes, kOffsetTableSize);
  state.Table = OffsetTable::Decode(tableBytes);
  if (!IsValidOffsetTable(state.Table, state.PackageFileSize))
    SetupCorruptError();
}

// Drops the engine's hold (which keeps even the loader from deleting it), then deletes the
// temporary file and then its folder, if they were made. A removal that does not succeed in the
// end is of no use to report.
void RemoveEngine(Platform& platform, LoaderState& state) {
  state.EngineHold.reset();
  if (!state.TempFileName.empty()) {
    if (state.EngineFolder && state.TempFileIdentity)
      DeleteEngineFile(platform, *state.EngineFolder, state.TempFileName, *state.TempFileIdentity);
    else
      DeleteEngineFile(platform, state.TempFileName);
    state.TempFileName.clear();
  }
  if (state.EngineFolder) {
    RemoveEngineFolder(platform, *state.EngineFolder);
    state.EngineFolder.reset();
  }
}

// Closes the package file if it is still open, then removes the engine. The removal happens even
// when the close fails, so that no engine is left behind; the close's failure then propagates,
// and when this runs in a handler it replaces the failure being handled.
void CleanUp(Platform& platform, LoaderState& state) {
  if (state.PackageOpen) {
    state.PackageOpen = false;
    try {
      state.PackageFile->Close();
    } catch (...) {
      RemoveEngine(platform, state);
      throw;
    }
  }
  RemoveEngine(platform, state);
}

// The elevated copy reads only the very file the user started: the one whose identity came
// with the sign.
void CheckHandedPackage(const LoaderState& state) {
  if (state.HandedIdentity && state.PackageIdentity != state.HandedIdentity)
    SetupCorruptError();
}

int RunGuarded(Platform& platform, LoaderState& state) {
  state.ExePath = platform.ModuleFileName();
  state.CommandTail = GetCommandTail(platform.CommandTail());
  if (platform.Elevated())
    state.HandedIdentity = TakeElevationSign(state.CommandTail);
  state.PackageFile = platform.OpenRead(state.ExePath);
  state.PackageOpen = true;

  // The clean-up runs inside the handler, so that the failure is rethrown as it was caught
  // (without holding it in an exception_ptr, whose run-time support the stub does without).
  int exitCode = kExitFailed;
  try {
    state.PackageIdentity = state.PackageFile->Identity();
    CheckHandedPackage(state);
    OpenAndValidatePackage(state);
    exitCode = RunInstallation(platform, state);
  } catch (...) {
    CleanUp(platform, state);
    throw;
  }
  CleanUp(platform, state);
  if (state.ElevationRequired) {
    // Only now, with the engine's files gone: the loader's own file again, elevated.
    if (!state.PackageIdentity)
      MessageError(kMsgEngineStartFailed); // the elevated copy could not prove its package
    ElevatedRun run =
        RunElevatedCopy(platform, state.ExePath, *state.PackageIdentity, state.CommandTail);
    // The user's No to the rights is a No, as at the startup prompt.
    if (run.declined)
      return kExitDeclined;
    exitCode = run.exitCode ? static_cast<int>(*run.exitCode) : kExitFailed;
  }
  return exitCode;
}

} // namespace

int RunMainSequence(Platform& platform) {
  LoaderState state;
  try {
    return RunGuarded(platform, state);
  } catch (const Exception& error) {
    ShowErrorBox(platform, error.Text());
  } catch (const std::bad_alloc&) {
    // A library allocation failed; to the user it is the same as any other.
    ShowErrorBox(platform, EOutOfMemory().Text());
  }
  return kExitFailed;
}

} // namespace setup
