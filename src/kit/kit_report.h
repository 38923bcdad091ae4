// The parts of a failure report, formed as the loader forms its own (loader/error_box.cpp), so
// that one search of the logs finds the engine's failures with the loader's.
#pragma once

#include "errors/failure_ids.h"

#include <string>
#include <string_view>

namespace setup::kit {

// The file name of `path` (behind its last slash or backslash).
std::string_view FileNameOf(std::string_view path);

// "<name>: error <id>: ", or "error <id>: " without a name.
std::string ReportPrefix(std::string_view name, FailureId id);

// `text` as a box shows it: cut to 255 characters, with a full stop added where it ends in a
// letter or digit (any byte above '.').
std::string BoxSentence(std::string_view text);

// `text` on one line: each run of line breaks one blank.
std::string OneLine(std::string_view text);

} // namespace setup::kit
