// The number of each kind of failure the loader reports: the ID of its event in the application
// event log and the number on its standard-error line ("setup.exe: error 110: ..."), so that the
// logs of many machines can be searched for one kind whatever the package's language.
//
// A failure that shows one of the package's messages has that message's number; the others have
// numbers of their own from 200, above the messages' 0 to 144; a failed file operation is 1000
// plus its I/O error code. docs/packaging.md lists them.
#pragma once

#include <cstdint>

namespace setup {

using FailureId = std::uint16_t;

inline constexpr FailureId kFailureOther = 0; // never shown by the loader (pkgtool's own errors)
inline constexpr FailureId kFailureSetupCorrupt = 110; // message 110, or its built-in text
inline constexpr FailureId kFailureOutOfMemory = 200;
inline constexpr FailureId kFailureZlibInternal = 201;
inline constexpr FailureId kFailureZlibData = 202; // shown as 110 wherever the loader reads
inline constexpr FailureId kFailureMessagesMissing = 203;
inline constexpr FailureId kFailureMessagesTooLarge = 204;
inline constexpr FailureId kFailurePromptUnanswerable = 205;    // nobody can answer the prompt
inline constexpr FailureId kFailureElevationUnanswerable = 206; // nobody can grant the rights
inline constexpr FailureId kFailurePromptNotShown = 207;        // the prompt box could not be shown
inline constexpr FailureId kFailureEngineWaitFailed = 208;      // the engine may still run
inline constexpr FailureId kFailureEngineCodeUnknown = 209;
inline constexpr FailureId kFailureElevatedWaitFailed = 210; // the elevated copy may still run
inline constexpr FailureId kFailureElevatedCodeUnknown = 211;
inline constexpr FailureId kFailureStartRefusedByPolicy =
    212; // a policy forbids the engine's start
// Whether failure `id` is one of those after the engine ran, whose exit code or end the loader
// could not learn: they go to the event log and standard error, never to a box, since the engine
// had its say in its own windows and no answer of the user's follows from such a box.
constexpr bool RecordedOnly(FailureId id) {
  return id >= kFailureEngineWaitFailed && id <= kFailureElevatedCodeUnknown;
}
// A failed file operation: this plus its I/O error code (1002 "File not found", 1032 a sharing
// violation, 1100 "Read beyond end of file", 1101 "Disk full"); a negative code counts as 0.
inline constexpr FailureId kFailureIoBase = 1000;

} // namespace setup
