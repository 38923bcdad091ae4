#include "tool_error.h"

#include "errors/exception.h"

#include <exception>
#include <iostream>
#include <new>

namespace setup::pkgtool {

void Fail(ExitCode code, const std::string& message) {
  std::string line = message;
  // "a\n\n" becomes "a"; the empty() test protects back() when only line breaks were given.
  while (!line.empty() && line.back() == '\n')
    line.pop_back();
  throw ToolError(code, line);
}

namespace {

std::vector<std::string>& Warnings() {
  static std::vector<std::string> warnings; // one command runs in each process
  return warnings;
}

} // namespace

void Warn(const std::string& about, const std::string& what) {
  std::string line = about + ": " + what;
  std::cerr << "pkgtool: warning: " << line << "\n";
  Warnings().push_back(std::move(line));
}

const std::vector<std::string>& WarningsGiven() {
  return Warnings();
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
