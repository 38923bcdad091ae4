// Whether a program is a loader stub of this project, known by the mark every stub carries
// (src/loader/resources/loader_mark.h), and what it is when it is not.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace setup::pkgtool {

struct StubIdentity {
  bool isLoader = false;
  std::string what; // when it is no loader: what it is, in the packager's words ("a DLL for x64")
  bool headersReadable = true; // false: a Windows program whose PE headers are damaged
};

// Reads the program at the start of `file` (which may carry a package behind it); never throws.
StubIdentity IdentifyStub(std::span<const std::uint8_t> file);

} // namespace setup::pkgtool
