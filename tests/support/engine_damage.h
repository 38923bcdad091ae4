// Packages whose engine fails its checks: a stream that is not the engine's, or records that do
// not describe it. The loader refuses each once the temporary file exists, before the engine is
// started, with one error box under the package's caption; the host tests of the whole run and
// the end-to-end tests of the real loader go through the same cases.
#pragma once

#include "builder/package_writer.h"

#include <string>
#include <vector>

namespace setup::test {

struct EngineDamage {
  const char* name;
  PackageOverrides overrides; // the damage, on the package of the fixture's parts
  std::string shown;          // the error box's text, with the fixture's messages
};

// The cases for a package whose engine is `engine`, compressed as the package writer does.
std::vector<EngineDamage> EngineDamageCases(const Bytes& engine);

} // namespace setup::test
