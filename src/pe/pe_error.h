// The one failure of the PE layer: a file that is not a PE image this layer can read, or whose
// layout it cannot rewrite, or a resource (icon file, version information) that does not fit
// its format. The text says what was found and, where there is one, what to change.
#pragma once

#include "errors/exception.h"

namespace setup::pe {

class EPeFormatError : public Exception {
public:
  explicit EPeFormatError(std::string_view text) noexcept : Exception(text) {}
};

} // namespace setup::pe
