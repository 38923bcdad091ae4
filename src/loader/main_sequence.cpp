#include "loader/main_sequence.h"

#include "errors/exception.h"
#include "loader/error_box.h"
#include "loader/installation_run.h"
#include "loader/loader_state.h"
#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "package/package_acceptance.h"
#include "process/command_line.h"
#include "process/elevation.h"
#include "process/engine_files.h"

#include <new>

namespace setup {

namespace {

void OpenAndValidatePackage(LoaderState& state) {
  state.PackageFileSize = state.PackageFile->Size();
  state.Marker = ReadMarker(*state.PackageFile);
  if (!IsValidMarker(state.Marker, state.PackageFileSize))
    SetupCorruptError();
  state.Table = ReadOffsetTable(*state.PackageFile, state.Marker);
  if (!IsValidOffsetTable(state.Table, state.PackageFileSize))
    SetupCorruptError();
}

// Drops the engine's hold (which keeps even the loader from deleting it), then deletes the
// temporary file and then its folder, if they were made. A removal that does not succeed in the
// end is of no use to report.
void RemoveEngineFiles(Platform& platform, LoaderState& state) {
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

// Closes the package file if it is still open. A failure to close propagates; when this runs in
// a handler it replaces the failure being handled.
void ClosePackage(LoaderState& state) {
  if (!state.PackageOpen)
    return;
  state.PackageOpen = false;
  state.PackageFile->Close();
}

// The elevated copy reads only the very file the user started: the one whose identity came
// with the sign.
void CheckHandedPackage(const LoaderState& state) {
  if (state.HandedIdentity &&
      (!IsKnownIdentity(*state.HandedIdentity) || state.PackageIdentity != state.HandedIdentity))
    SetupCorruptError();
}

// The elevated copy's exit code, which is the engine's. Where it cannot be had, the elevated
// copy has reported nothing of it, so this copy does.
int ElevatedExitCode(const ProgramRun& run) {
  if (run.outcome == StartOutcome::WaitFailed)
    RaiseLoaderError(kFailureElevatedWaitFailed, kElevatedWaitFailedText);
  if (run.outcome != StartOutcome::Ended)
    RaiseLoaderError(kFailureElevatedCodeUnknown, kElevatedCodeUnknownText);
  return static_cast<int>(run.exitCode);
}

// Runs the loader's own file again with administrator rights, once the engine's files are gone;
// the package and its path stay held meanwhile, so the copy, started by that path, opens the
// very file checked here.
int RunElevated(Platform& platform, LoaderState& state) {
  if (!state.PackageIdentity || !IsKnownIdentity(*state.PackageIdentity))
    MessageError(kMsgEngineStartFailed); // the elevated copy could not prove its package
  ProgramRun run =
      RunElevatedCopy(platform, state.PackagePath, *state.PackageIdentity, state.CommandTail);
  // The user's No to the rights is a No, as at the startup prompt.
  if (run.outcome == StartOutcome::Declined)
    return kExitDeclined;
  return ElevatedExitCode(run);
}

int RunGuarded(Platform& platform, LoaderState& state) {
  state.ExePath = platform.ModuleFileName();
  state.CommandTail = GetCommandTail(platform.CommandTail());
  if (platform.Elevated())
    state.HandedIdentity = TakeElevationSign(state.CommandTail);
  // The file the system started, not whatever its name means now: an elevated run would
  // otherwise read a package that a program of the user's put under that name. Its path is held
  // from this open on, so that what is handed on names this file until the package is closed.
  state.PackageFile = platform.OpenOwnFile(state.ExePath);
  if (!state.PackageFile)
    SetupCorruptError();
  state.PackageOpen = true;

  // The package is held, open and shared for reading only, from here until every program that
  // reads it has ended; it is closed last. The clean-up runs inside the handlers, so that a
  // failure is rethrown as it was caught (without holding it in an exception_ptr, whose run-time
  // support the stub does without).
  int exitCode = kExitFailed;
  try {
    state.PackageIdentity = state.PackageFile->Identity();
    state.PackagePath = state.PackageFile->HeldPath();
    if (state.PackagePath.empty())
      SetupCorruptError(); // a package whose path may change under it is not handed on
    CheckHandedPackage(state);
    OpenAndValidatePackage(state);
    exitCode = RunInstallation(platform, state);
  } catch (...) {
    RemoveEngineFiles(platform, state);
    ClosePackage(state);
    throw;
  }
  RemoveEngineFiles(platform, state);
  if (state.ElevationRequired) {
    try {
      exitCode = RunElevated(platform, state);
    } catch (...) {
      ClosePackage(state);
      throw;
    }
  }
  ClosePackage(state);
  return exitCode;
}

} // namespace

int RunMainSequence(Platform& platform) {
  LoaderState state;
  try {
    return RunGuarded(platform, state);
  } catch (const Exception& error) {
    ReportError(platform, error.Id(), error.Text(), state.ExePath);
  } catch (const std::bad_alloc&) {
    // A library allocation failed; to the user it is the same as any other.
    EOutOfMemory error;
    ReportError(platform, error.Id(), error.Text(), state.ExePath);
  }
  return kExitFailed;
}

} // namespace setup
