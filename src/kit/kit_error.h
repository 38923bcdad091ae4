// The kit's own failure: the status the C interface returns for it, the system's code where one
// caused it, and a text (UTF-8). Every other failure of the readers is turned into one of these
// at the interface (setup_engine.cpp).
#pragma once

#include "errors/exception.h"
#include "setup_engine.h"

#include <string_view>

namespace setup::kit {

class KitError : public Exception {
public:
  KitError(se_status status, std::string_view text, int systemCode = 0) noexcept
      : Exception(text), status_(status), systemCode_(systemCode) {}
  se_status Status() const noexcept { return status_; }
  int SystemCode() const noexcept { return systemCode_; }

private:
  se_status status_;
  int systemCode_;
};

} // namespace setup::kit
