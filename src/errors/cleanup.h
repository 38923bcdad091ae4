// Clean-up whose order is part of the behaviour, written where it happens.
#pragma once

namespace setup {

// Runs `body`, then `cleanup` however `body` ended. Like a finally block: when `cleanup` throws,
// its exception replaces the one from `body`.
template <class Body, class Cleanup> void TryFinally(Body&& body, Cleanup&& cleanup) {
  try {
    body();
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

} // namespace setup
