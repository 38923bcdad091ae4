#include "loader/installation_run.h"

#include "compression/block_reader.h"
#include "compression/stream_decompressor.h"
#include "compression/zlib_binding.h"
#include "errors/cleanup.h"
#include "errors/exception.h"
#include "messages/message_errors.h"
#include "messages/message_format.h"
#include "messages/setup_messages.h"
#include "package/setup_header.h"
#include "process/command_line.h"
#include "process/engine_launch.h"

#include <cstring>
#include <optional>

namespace setup {

namespace {

void CheckSetupDataId(LoaderState& state) {
  std::uint8_t id[kSetupDataIdSize];
  state.PackageFile->Seek(state.Table.OffsetSetupData);
  state.PackageFile->ReadExact(id, sizeof id);
  if (std::memcmp(id, kSetupDataId, sizeof id) != 0)
    SetupCorruptError();
}

// Reads the header record from the block behind the setup data identifier, where the file
// stands now. Damaged data is the corrupt error; other failures pass unchanged.
SetupHeader ReadSetupHeader(LoaderState& state) {
  SetupHeader header;
  try {
    HeapBlockReader reader;
    reader->InitBlockReader(*state.PackageFile);
    ReadSetupRecord(*reader, header, kSetupHeaderStrings, kSetupHeaderFixedSize);
  } catch (const EZlibDataError&) {
    SetupCorruptError();
  }
  return header;
}

// Asks whether to install, unless the header or "/SP-" says not to. True: go on.
bool ConfirmInstallation(Platform& platform, const SetupHeader& header,
                         const std::string& commandTail) {
  if (header.SkipStartupPrompt() || SwitchGiven(commandTail, "SP-"))
    return true;
  std::string prompt = ExpandMessageArg(kMsgStartupPrompt, CutText(header.AppName()));
  int answer = platform.MessageBox(prompt.c_str(), SetupMessage(kMsgPromptCaption),
                                   kMbYesNo | kMbIconQuestion);
  return answer == kIdYes;
}

// Writes the engine into the temporary file and proves it is the engine the package describes.
void ExtractEngine(Platform& platform, LoaderState& state) {
  state.PackageFile->Seek(state.Table.OffsetEngine);
  std::unique_ptr<File> tempFile = platform.Create(state.TempFileName);
  TryFinally(
      [&] {
        std::uint32_t engineAdler = 0;
        bool complete = false;
        try {
          complete = DecompressStream(state.PackageFile.get(), state.Table.CompressedSizeEngine,
                                      /*sourceIsFile=*/true, tempFile.get(),
                                      state.Table.UncompressedSizeEngine, /*destIsFile=*/true,
                                      engineAdler);
        } catch (const EZlibDataError&) {
          SetupCorruptError();
        }
        if (!complete || engineAdler != state.Table.AdlerEngine)
          SetupCorruptError();
      },
      [&] { tempFile->Close(); });
}

} // namespace

void RunInstallation(Platform& platform, LoaderState& state) {
  LoadMessagesFile(platform, state.ExePath, state.Table.OffsetMessages);
  CheckSetupDataId(state);
  SetupHeader header = ReadSetupHeader(state);

  std::string commandTail = GetCommandTail(platform.CommandTail());
  if (!ConfirmInstallation(platform, header, commandTail))
    return;

  if (MakeTempFileName(platform, kTempFilePrefix, state.TempFileName) == 0)
    MessageError(kMsgTempFileFailed);
  ExtractEngine(platform, state);

  // The engine must never run while the loader holds its package open.
  state.PackageOpen = false;
  state.PackageFile->Close();

  std::string parameters =
      BuildEngineParameters(state.ExePath, state.Table.OffsetMessages, state.Table.OffsetSetupData,
                            state.Table.OffsetPayload, commandTail);
  RunEngine(platform, state.TempFileName, parameters);
}

} // namespace setup
