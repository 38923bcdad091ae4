// The loader's view of the operating system: the few tasks it needs, nothing more.
//
// The build picks the implementation: platform/win32 for the shipped program, a test double over
// real files for the host tests. Everything else in the loader sees only these interfaces.
//
// Text: paths and command lines are WTF-8 (text/unicode.h) and are never cut; only the
// implementation converts them to what the system takes. Message box texts are single-byte text
// in the system's ANSI code page, as the package stores its messages.
//
// Error contract: every failed file operation throws EInOutError with the operating system's
// error code (2, 3, 4, 5, 15, 32, ...), or 100 when a read delivers fewer bytes than asked and
// 101 when a write stores fewer than given; a path that is not WTF-8 is 123. Nothing else here
// throws, unless it says so.
#pragma once

#include "errors/failure_ids.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// Which file an open file is: while a program runs its image cannot be written, so the same
// identity on the same volume means the same bytes. The system tells it in one of two ways, and
// two identities told in different ways are different.
struct FileIdentity {
  enum class Kind : std::uint8_t {
    FileIndex, // a 32-bit volume serial and a 64-bit file index (which ReFS may repeat)
    FileId,    // a 64-bit volume serial and a 128-bit file id, exact on every file system
  };
  std::uint64_t volumeSerial = 0;
  std::uint64_t fileIndex = 0;  // the file index, or the low 64 bits of the file id
  std::uint64_t fileIdHigh = 0; // the high 64 bits of the file id; 0 for a file index
  Kind kind = Kind::FileIndex;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whether `identity` names a file at all: all zero is what a system that cannot tell gives, and
// proves nothing.
inline bool IsKnownIdentity(const FileIdentity& identity) {
  return identity.volumeSerial != 0 || identity.fileIndex != 0 || identity.fileIdHigh != 0;
}

// An open file, read or written at its current position. Positions and sizes are signed 32-bit,
// as the package format counts them.
class File {
public:
  virtual ~File() = default; // closes the file if Close() was not called, ignoring failures

  virtual std::int32_t Size() = 0;
  virtual std::int32_t Position() = 0;
  // Moves to an absolute position. A position past the end is allowed; reads there come back
  // short. A negative position fails.
  virtual void Seek(std::int32_t position) = 0;
  // Reads exactly `count` bytes, or throws (100 when the file ends first).
  virtual void ReadExact(void* buffer, std::uint32_t count) = 0;
  // Writes exactly `count` bytes, or throws (101 when fewer were stored).
  virtual void WriteExact(const void* buffer, std::uint32_t count) = 0;
  // Closes the file. The file counts as closed afterwards even when this throws.
  virtual void Close() = 0;
  // The identity of the open file; nullopt where the system cannot tell it.
  virtual std::optional<FileIdentity> Identity() { return std::nullopt; }
  // For the file OpenOwnFile opened: the path it resolves to, with no link left in it, which
  // stays its path until the file is closed. Every folder of the path is held till then (nobody
  // may rename or delete one; anyone may still open, list and write into it), and the file was
  // proven to be that path's entry once they were. A folder that refuses to be held fails the
  // open (EInOutError); a path that cannot be proven makes OpenOwnFile answer null. Empty for
  // any other file.
  virtual std::string HeldPath() { return {}; }
};

// Keeps a file as it is while it lives: nobody else may write, rename or delete it (the loader
// itself neither; drop the hold first). Reading and starting it stay open to all.
class FileHold {
public:
  virtual ~FileHold() = default;
};

// A new folder of the loader's own, held open from the moment it exists until it is removed:
// while it lives nobody can delete, rename or replace the folder, whatever the parent folder
// lets others do. Dropping it without Remove() leaves the folder where it is.
class PrivateFolder {
public:
  virtual ~PrivateFolder() = default;

  virtual const std::string& Path() const = 0;
  // Creates a new, empty file in the folder named as CreateNumberedFile
  // (platform/private_names.h) names it, never opening one that exists, shared with nobody, and
  // returns it open for writing. Stores its full path in `path` and the number used in the name
  // in `number`; returns null (leaving both alone) when no file could be made.
  virtual std::unique_ptr<File> CreateNewFile(const std::string& prefix, std::string& path,
                                              unsigned& number) = 0;
  // Holds the file at `path`, which the loader wrote and closed, as FileHold says, and proves it
  // is that file: its identity is `written` (taken through the writer before the close) and it
  // lies in this very folder, whatever became of the names above it. Null when the file there
  // is another one; throws EInOutError when it cannot be opened.
  virtual std::unique_ptr<FileHold> Hold(const std::string& path, const FileIdentity& written) = 0;
  // The path by which the file `path` of this folder, held, is started: the path the folder
  // itself resolves to now, whatever the name it was made under has come to mean since, then the
  // file's name. Empty when the system cannot tell.
  virtual std::string StartPath(const std::string& path) = 0;
  // Deletes the file at `path` if it is the file `made` (the identity the loader's own handle
  // told), so that no file but the loader's is ever deleted. True when no file of the loader's
  // is left there (deleted, gone already, or another file in its place); false when it could not
  // be deleted (busy, say). Never throws.
  virtual bool DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept = 0;
  // Removes the folder, which must be empty, and lets it go; false (still held) when it could
  // not be removed. Never throws.
  virtual bool Remove() noexcept = 0;
};

// The answers MessageBox can return, as the Win32 constants.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Message box styles, as the Win32 constants.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;

// How starting a program and waiting for it went.
enum class StartOutcome {
  Ended,             // it ran and has ended; its exit code is known
  EndedCodeUnknown,  // it ran and has ended, but its exit code could not be read
  WaitFailed,        // it was started, but the waits for its end kept failing: it may still run
  ElevationRequired, // it asks for administrator rights and was not started
  Declined,          // the user refused it the administrator rights it asked for
  RefusedByPolicy,   // the system's policy forbids starting programs from where it lies
  Failed,            // it could not be started for any other reason
};

struct ProgramRun {
  StartOutcome outcome = StartOutcome::Failed;
  std::uint32_t exitCode = 0; // set when `outcome` is Ended
};

// Paths of this length in UTF-16 units or more cannot name a program to start (MAX_PATH with
// its terminating zero).
inline constexpr std::size_t kMaxStartPathUnits = 260;

class Platform {
public:
  virtual ~Platform() = default;

  // Opens an existing file for reading only, others may read it too. Any length of path works.
  virtual std::unique_ptr<File> OpenRead(const std::string& path) = 0;
  // Opens the program's own file at `path` (as ModuleFileName names it) as OpenRead does, and
  // proves it is the very file the system started this program from, whatever the name has come
  // to mean since (the running program renamed, another file put in its place). Null when it is
  // another file, or when that cannot be proven. Each platform gives its own proof: opening the
  // name alone proves nothing.
  virtual std::unique_ptr<File> OpenOwnFile(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // Deletes a file; false when it could not be deleted. Never throws.
  virtual bool Delete(const std::string& path) noexcept = 0;

  // Creates a new folder of the loader's own for temporary files, under a name nobody can guess
  // (never one that exists already), held as PrivateFolder says. Its access list is its own: the
  // user, the system and the administrators, in the user's folder for temporary files; when the
  // loader runs with administrator rights (or as the system) only administrators and the system
  // may write to it, and it is made in the system's own folder for temporary files, which the
  // user cannot redirect. Null when no folder could be made.
  virtual std::unique_ptr<PrivateFolder> MakePrivateFolder() = 0;
  // Lets `milliseconds` pass, keeping the loader's message queue served meanwhile.
  virtual void PauseServingQueue(unsigned milliseconds) noexcept = 0;

  // Shows a modal message box with no owner window. A null caption lets the system choose its
  // default caption. Returns the button pressed (kIdOk, kIdYes, ...), 0 when the box failed.
  virtual int MessageBox(const char* text, const char* caption, unsigned style) = 0;
  // Whether a box would be seen and could be answered: false on a window station that is not
  // visible (a service's, or a deployment tool's) and in session 0, which nobody sees, where a
  // box would wait for ever. Where it cannot be told, boxes count as visible.
  virtual bool BoxesVisible() { return true; }
  // Records an error in the system's application event log, as an error of the program's own
  // source with event ID `id` and these strings: `program` (the package's file name, WTF-8; left
  // out when empty), `caption` (left out when null) and `text`, both box text. Never throws; a
  // failure to record is not reported.
  virtual void LogError(FailureId /*id*/, std::string_view /*program*/, const char* /*text*/,
                        const char* /*caption*/) noexcept {}
  // Writes `prefix` (UTF-8) and the box text `line` (no line break in either), then a line end,
  // in UTF-8 to the standard error the program was given, when that is not a console (a script
  // redirected it); does nothing otherwise. Waits about a second at most: a pipe nobody reads
  // loses the line rather than stop the loader. Never throws.
  virtual void WriteErrorLine(std::string_view /*prefix*/, std::string_view /*line*/) noexcept {}
  // `text` as box text: the ANSI code page, a character it lacks shown as '?'.
  virtual std::string AnsiText(std::string_view text) = 0;
  // Whether a program that reads its command line in the ANSI code page gets `path` exactly.
  virtual bool AnsiRepresentable(std::string_view path) = 0;
  // The short (8.3) form of an existing path, or the path as it is where the volume keeps no
  // short names; empty when it cannot be had.
  virtual std::string ShortPath(const std::string& path) = 0;

  // Full path of the running program, whatever its length; empty when the system has none.
  virtual std::string ModuleFileName() = 0;
  // The text that follows the program's name on its command line, exactly as typed (leading
  // blanks included), whatever its length.
  virtual std::string CommandTail() = 0;

  // Whether the loader itself runs with administrator rights (an elevated token).
  virtual bool Elevated() = 0;
  // The name by which a process of another logon session (an elevated one, say) finds the same
  // file or folder without the user's drive letters: on a mapped network drive its UNC path, on
  // a SUBST drive its path in the folder the drive stands for (and so on, where that is a drive
  // of the kind again), a "\\?\" form kept as such; any other path as it is.
  virtual std::string UniversalPath(const std::string& path) = 0;
  // The loader's current folder, a full path; empty when the system gives none.
  virtual std::string CurrentFolder() = 0;

  // Starts `application` with `commandLine` (which begins with the application's own name),
  // shown normally and inheriting none of the loader's handles, and returns once it has ended
  // (platform/program_wait.h: a wait that failed is not its end), keeping the caller's message
  // queue served meanwhile. `hold` (may be null) is dropped as soon
  // as the start has returned, whatever its outcome. A command line longer than the system
  // takes is not started (Failed).
  virtual ProgramRun RunAndWait(const std::string& application, const std::string& commandLine,
                                std::unique_ptr<FileHold> hold) = 0;
  // Starts `application` with administrator rights, which the system asks the user for, in the
  // current folder `folder` (empty: the system's choice), and waits as RunAndWait does. The
  // system builds the command line from the quoted application name, a blank and `parameters`.
  // The user's refusal is Declined.
  virtual ProgramRun RunElevatedAndWait(const std::string& application,
                                        const std::string& parameters,
                                        const std::string& folder) = 0;
};

} // namespace setup
