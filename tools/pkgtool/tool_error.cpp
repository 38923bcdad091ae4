/*
 * Builds the failures that end a command, either from a message or by rethrowing the current
 * exception and sorting it by type.
 */
#include "tool_error.h"

#include "errors/exception.h"

#include <exception>
#include <new>

namespace setup::pkgtool {

void Fail(ExitCode code, const std::string& message) {
  std::string line = message;
  // "a\n\n" becomes "a"; the empty() test protects back() when only line breaks were given.
  while (!line.empty() && line.back() == '\n')
    line.pop_back();
  throw ToolError(code, line);
}

ToolError CurrentToolError() {
  try {
    // With no exception in flight, this calls std::terminate.
    throw;
  } catch (const ToolError& failure) {
    // Caught ahead of std::exception, its base, which would replace its code with kWriteFailed.
    return failure;
  } catch (const std::bad_alloc&) {
    return ToolError(kWriteFailed, "out of memory");
  } catch (const EOutOfMemory&) {
    return ToolError(kWriteFailed, "out of memory");
  } catch (const Exception& error) {
    return ToolError(kDamaged, error.what());
  } catch (const std::exception& error) {
    return ToolError(kWriteFailed, error.what());
  }
}

} // namespace setup::pkgtool
