#include "platform/start_failure.h"

namespace setup {

StartOutcome StartFailureOutcome(std::uint32_t error) {
  switch (error) {
  case kSystemErrorElevationRequired:
    return StartOutcome::ElevationRequired;
  case kSystemErrorAccessDisabledByPolicy:
  case kSystemErrorNoSaferUiByPolicy:
    return StartOutcome::RefusedByPolicy;
  default:
    return StartOutcome::Failed;
  }
}

StartOutcome ElevatedStartFailureOutcome(std::uint32_t error) {
  return error == kSystemErrorCancelled ? StartOutcome::Declined : StartOutcome::Failed;
}

} // namespace setup
