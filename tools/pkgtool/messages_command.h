// The messages a package carries: read from a source or a binary file, checked and compiled.
// Shared by `pkgtool messages` and `pkgtool build`.
#pragma once

#include "tool_support.h"

#include <string>
#include <vector>

namespace setup::pkgtool {

// The 145 texts of the file at `path`: a binary messages file as it is, or a source (UTF-8)
// converted to `codePage`. Fails with exit 3 when it cannot be read, exit 2 when it is wrong.
std::vector<std::string> LoadMessageTexts(const std::string& path, unsigned codePage);

// The messages file of `texts`; fails with exit 2, naming `from`, when it passes the loader's
// 65528 bytes. Notes on stderr each text the loader would cut at 255 characters.
Bytes CompileMessages(const std::vector<std::string>& texts, const std::string& from);

} // namespace setup::pkgtool
