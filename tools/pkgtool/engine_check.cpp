/*
 * Decides whether a program can serve as the engine by reading its header fields straight from the
 * bytes, and reports whether its manifest asks for administrator rights. CheckEngine goes from the
 * MZ header to the PE header and on to the optional header, and each refusal throws, so later
 * reads rest on the checks before them. Only an engine that passes them all has its resources
 * parsed, and trouble there does not refuse it.
 */
#include "engine_check.h"

#include "pe/pe_image.h"
#include "text/unicode.h"
#include "tool_error.h"

#include <cstdio>

namespace setup::pkgtool {

namespace {

constexpr std::size_t kNewHeaderOffset = 0x3C; // where an MZ header says the next header is
constexpr std::uint16_t kCharacteristicExecutable = 0x0002;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kSubsystemField = 68; // in the optional header, PE32 and PE32+ alike
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kSubsystemWindowsConsole = 3;

// The subsystems of the format's list; Windows starts a program of none but the GUI and the
// console one.
std::string SubsystemName(std::uint16_t subsystem) {
  switch (subsystem) {
  case 0:
    return "an unknown subsystem (0)";
  case 1:
    return "the native subsystem (1, a driver or a system process)";
  case 5:
    return "the OS/2 console subsystem (5)";
  case 7:
    return "the POSIX console subsystem (7)";
  case 8:
    return "the Windows 9x native driver subsystem (8)";
  case 9:
    return "the Windows CE subsystem (9)";
  case 10:
    return "the EFI application subsystem (10)";
  case 11:
    return "the EFI boot service driver subsystem (11)";
  case 12:
    return "the EFI runtime driver subsystem (12)";
  case 13:
    return "the EFI ROM subsystem (13)";
  case 14:
    return "the Xbox subsystem (14)";
  case 16:
    return "the Windows boot application subsystem (16)";
  default:
    return "subsystem " + std::to_string(subsystem);
  }
}

// Gives 0 for a field beyond the end of the file instead of throwing. As the optional header's
// magic or the subsystem, 0 is refused like any other wrong value. The 64-bit position keeps at +
// 2 from wrapping.
std::uint16_t Field16(const Bytes& file, std::uint64_t at) {
  return at + 2 <= file.size() ? pe::Read16(file, at, "the engine's header") : 0;
}

// Whether the engine's manifest asks to run as administrator. A manifest that cannot be read
// asks for nothing: the engine's own resources are not pkgtool's to judge.
bool ManifestRequiresAdministrator(const Bytes& engine) {
  try {
    std::optional<pe::ResourceTree> tree = pe::PeImage(engine).Resources();
    if (!tree)
      return false;
    for (const auto& [id, data] : tree->OfType(pe::kTypeManifest)) {
      std::string manifest = Utf8OrEscaped(std::string(data->bytes.begin(), data->bytes.end()));
      // Returns in the first round, so only the first manifest listed decides. It is a plain
      // search for the word, not a reading of the XML.
      return manifest.find("requireAdministrator") != std::string::npos;
    }
  } catch (const pe::EPeFormatError&) {
  }
  return false;
}

} // namespace

EngineFacts CheckEngine(const Bytes& engine, const std::string& path) {
  std::string what = "--engine '" + path + "'";
  auto refuse = [&](const std::string& why) {
    Fail(kUsage, what + " " + why + "; the loader can only start a Windows program (.exe)");
  };
  if (engine.empty())
    refuse("is empty");
  // The size test also covers the read that follows: 4 bytes at 0x3C end exactly at 0x40.
  if (engine.size() < 0x40 || engine[0] != 'M' || engine[1] != 'Z')
    refuse("is not a Windows program: it does not begin with \"MZ\"");
  std::uint32_t next = pe::Read32(engine, kNewHeaderOffset, "the engine's header");
  // The letters as a little-endian number, 0x454E. Tested before the PE signature so that a 16-bit
  // program gets a message of its own.
  if (Field16(engine, next) == ('N' | 'E' << 8))
    refuse("is a 16-bit Windows program (NE), which 64-bit Windows cannot run");
  // The 24 bytes are the 4-byte signature "PE\0\0" and the 20-byte file header. The sum is made in
  // 64 bits, as an offset near 0xFFFFFFFF would wrap around and pass.
  if (std::uint64_t{next} + 24 > engine.size() || pe::Read32(engine, next, "") != 0x00004550)
    refuse("has no PE header (an MS-DOS program?)");
  std::uint16_t machine = Field16(engine, std::uint64_t{next} + 4);
  std::uint16_t characteristics = Field16(engine, std::uint64_t{next} + 22);
  std::uint16_t magic = Field16(engine, std::uint64_t{next} + 24);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus)
    refuse("has no PE32 or PE32+ optional header");
  if (characteristics & pe::kCharacteristicDll)
    refuse("is a DLL, not a program");
  if (!(characteristics & kCharacteristicExecutable))
    refuse("is not marked as an executable image (an object file?)");
  if (machine != pe::kMachineI386 && machine != pe::kMachineAmd64 && machine != pe::kMachineArm64)
    refuse("is built for " + pe::MachineName(machine) + ", not for x86, x64 or ARM64");
  // The optional header starts 24 bytes behind the signature's start, so with the PE header at
  // 0x80 the subsystem is read at 0x80 + 24 + 68 = 0xDC.
  std::uint16_t subsystem = Field16(engine, std::uint64_t{next} + 24 + kSubsystemField);
  if (subsystem != kSubsystemWindowsGui && subsystem != kSubsystemWindowsConsole)
    refuse("is a program for " + SubsystemName(subsystem) +
           ", not a Windows GUI or console program");
  return {machine, ManifestRequiresAdministrator(engine)};
}

} // namespace setup::pkgtool
