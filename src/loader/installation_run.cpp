#include "loader/installation_run.h"

#include "errors/cleanup.h"
#include "errors/exception.h"
#include "loader/error_box.h"
#include "messages/message_errors.h"
#include "messages/message_placeholders.h"
#include "messages/setup_messages.h"
#include "package/package_acceptance.h"
#include "package/setup_header.h"
#include "process/command_line.h"
#include "process/engine_files.h"
#include "process/engine_launch.h"

namespace setup {

namespace {

// Reads the setup data's identifier and the header record behind it. Damaged data is the corrupt
// error; other failures pass unchanged.
SetupHeader ReadSetupData(LoaderState& state) {
  if (!HasSetupDataId(*state.PackageFile, state.Table))
    SetupCorruptError();
  SetupHeader header;
  if (!ReadSetupHeader(*state.PackageFile, header))
    SetupCorruptError();
  return header;
}

enum class Confirmation { Go, Declined };

// Asks whether to install, unless the header or "/SP-" says not to, or the user has answered
// already (this is the elevated copy). A box that could not be shown at all (answer 0) asked
// nothing, which is not the user's No: an error. Where nobody could see it, it is not asked: an
// error says how to install without asking.
Confirmation ConfirmInstallation(Platform& platform, const SetupHeader& header,
                                 const LoaderState& state) {
  if (header.SkipStartupPrompt() || SwitchGiven(state.CommandTail, "SP-") ||
      state.HandedIdentity.has_value())
    return Confirmation::Go;
  // A prompt nobody can see would wait for ever, and its silence is no Yes.
  if (!platform.BoxesVisible())
    RaiseLoaderError(kFailurePromptUnanswerable, kPromptUnanswerableText);
  std::string prompt = ExpandMessageArg(kMsgStartupPrompt, CutText(header.AppName()));
  int answer = platform.MessageBox(prompt.c_str(), SetupMessage(kMsgPromptCaption),
                                   kMbYesNo | kMbIconQuestion);
  if (answer == kIdYes)
    return Confirmation::Go;
  if (answer == 0)
    RaiseLoaderError(kFailurePromptNotShown, kPromptNotShownText);
  return Confirmation::Declined;
}

// Writes the engine into the temporary file `tempFile`, open for writing, proves it is the engine
// the package describes, and closes it, whatever failed (the seek to the engine included).
void ExtractEngine(LoaderState& state, std::unique_ptr<File> tempFile) {
  TryFinally(
      [&] {
        state.PackageFile->Seek(state.Table.OffsetEngine);
        std::uint32_t engineAdler = 0;
        if (InflateEngine(*state.PackageFile, state.Table, *tempFile, engineAdler) !=
            EngineCheck::Sound)
          SetupCorruptError();
      },
      [&] { tempFile->Close(); });
}

// Holds the written engine from now until its start, so that nobody can replace it or move
// it away, and proves the held file is the one written, in the private folder. Another file
// under its name is not started (nor deleted: only the file written is).
void HoldEngine(LoaderState& state) {
  if (!state.TempFileIdentity || !IsKnownIdentity(*state.TempFileIdentity))
    MessageError(kMsgEngineStartFailed); // what cannot be told apart cannot be proven
  state.EngineHold = state.EngineFolder->Hold(state.TempFileName, *state.TempFileIdentity);
  if (!state.EngineHold)
    MessageError(kMsgEngineStartFailed);
}

// The exit code is the engine's own, bit for bit, as the system reports it. Where it cannot be
// had, the failure is the loader's to report, naming what may stay behind an engine that may
// still run.
int EngineExitCode(Platform& platform, const ProgramRun& run, const LoaderState& state) {
  if (run.outcome == StartOutcome::WaitFailed)
    RaiseLoaderError(kFailureEngineWaitFailed, kEngineWaitFailedText,
                     platform.AnsiText(state.EngineFolder->Path()));
  if (run.outcome != StartOutcome::Ended)
    RaiseLoaderError(kFailureEngineCodeUnknown, kEngineCodeUnknownText);
  return static_cast<int>(run.exitCode);
}

} // namespace

int RunInstallation(Platform& platform, LoaderState& state) {
  // Through the handle the main sequence opened and checked, never by the name again.
  LoadMessagesFile(*state.PackageFile, state.Table.OffsetMessages);
  SetupHeader header = ReadSetupData(state);

  switch (ConfirmInstallation(platform, header, state)) {
  case Confirmation::Go:
    break;
  case Confirmation::Declined:
    return kExitDeclined;
  }

  state.EngineFolder = platform.MakePrivateFolder();
  std::unique_ptr<File> tempFile;
  if (!state.EngineFolder ||
      MakeTempFileName(*state.EngineFolder, kTempFilePrefix, state.TempFileName, tempFile) == 0)
    MessageError(kMsgTempFileFailed);
  // Taken through the writer: the file the loader made, whatever later takes its name.
  state.TempFileIdentity = tempFile->Identity();
  ExtractEngine(state, std::move(tempFile));
  HoldEngine(state);

  // From here on the engine goes by its folder's handle: it is started by the path that handle
  // resolves to, never by the name the temporary folder was found under.
  std::string startPath = state.EngineFolder->StartPath(state.TempFileName);
  if (startPath.empty())
    MessageError(kMsgEngineStartFailed);

  // The package stays open, shared for reading only, until the engine has ended, and so does
  // the path it resolves to: the engine reads the very file checked here, by a path that nobody
  // can re-bind meanwhile.
  std::string parameters = BuildEngineParameters(
      PathForEngine(platform, state.PackagePath), state.Table.OffsetMessages,
      state.Table.OffsetSetupData, state.Table.OffsetPayload, state.CommandTail);
  ProgramRun run = RunEngine(platform, startPath, parameters, std::move(state.EngineHold));
  if (run.outcome == StartOutcome::RefusedByPolicy)
    RaiseLoaderError(kFailureStartRefusedByPolicy, kStartRefusedByPolicyText);
  if (run.outcome == StartOutcome::ElevationRequired) {
    // An elevated process that still may not start it will not be let by asking again.
    if (platform.Elevated())
      MessageError(kMsgEngineStartFailed);
    // Nobody could answer the system's request for the rights: its silence would be a No.
    if (!platform.BoxesVisible())
      RaiseLoaderError(kFailureElevationUnanswerable, kElevationUnanswerableText);
    state.ElevationRequired = true;
    return kExitFailed;
  }
  return EngineExitCode(platform, run, state);
}

} // namespace setup
