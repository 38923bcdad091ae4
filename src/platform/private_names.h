// The names of the engine's private folder and of the engine file in it. The folder's name is
// what nobody can guess: random bits, 128 of them, or 64 where only the shorter name keeps the
// engine's path below the length at which no program can be started by it. The file's name only
// has to be new in that new folder: the prefix, four hexadecimal digits, ".tmp", which is also
// a valid 8.3 name. Neither is ever an existing one: a name that exists is passed over, a
// bounded number of times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// How many names are tried before giving up.
inline constexpr int kNameAttempts = 16;

// What the private folder's name and the engine file's name start with.
inline constexpr std::string_view kPrivateNamePrefix = "INS";
// The engine file's name: the prefix, the number in four hexadecimal digits, the extension.
inline constexpr std::size_t kFileNumberDigits = 4;
inline constexpr std::string_view kFileNameExtension = ".tmp";
inline constexpr std::size_t kFileNameUnits =
    kPrivateNamePrefix.size() + kFileNumberDigits + kFileNameExtension.size();

// The random bytes of the private folder's name (the prefix and two hexadecimal digits a byte) in a
// parent folder of `parentUnits` UTF-16 units, its closing separator included: 16, or 8 when
// only then the engine's path stays below kMaxStartPathUnits.
std::size_t PrivateFolderRandomBytes(std::size_t parentUnits);

// What an attempt to create a new file came to.
enum class CreateNew {
  Created, // the file did not exist and now does, empty
  Exists,  // a file or folder of that name exists already: try another name
  Failed,  // anything else: no other name will do better
};

// How CreateNumberedFile makes a file, as a plain function and the context it is handed back
// (the caller's own state: the folder it creates in, where it keeps what it made).
struct NewFileSystem {
  // Creates the file `path`, new and empty, never opening one that exists.
  CreateNew (*createNew)(void* context, const std::string& path);
  void* context = nullptr;
};

// Creates a new, empty file named `prefix`, four upper-case hexadecimal digits and ".tmp" in
// `folder` (joined with `separator`), through `system`. The number starts at `first` and counts
// up, skipping 0. Stores the path in `path` and returns the number, or returns 0 (leaving `path`
// alone) when the creation failed or every attempt found the name taken.
unsigned CreateNumberedFile(std::string_view folder, char separator, std::string_view prefix,
                            std::uint16_t first, const NewFileSystem& system, std::string& path);

} // namespace setup
