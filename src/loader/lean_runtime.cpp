// Parts of the C++ library's run-time support, defined here for the loader alone so that the
// library's heavier versions stay out of the stub (a quarter to a third of its size). Each behaves
// as the loader needs and as its callers expect.
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// What the library's errors of logic are thrown as here: an exception that unwinds like theirs,
// without the library's exception classes and the string implementation they keep texts in.
class LibraryLogicError : public std::exception {
public:
  explicit LibraryLogicError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

private:
  const char* what_;
};

} // namespace

namespace __cxxabiv1 {

// The exceptions being handled and the count of those thrown and not yet caught: the C++ ABI's
// record for each thread, which its __cxa_get_globals returns. The library keeps one a thread in
// emulated thread-local storage (the emulation and the thread library's keys with it); the
// loader runs on one thread, so one record serves. The layout is the ABI's.
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept;
extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept;

namespace {
__cxa_eh_globals theGlobals;
} // namespace

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
  return &theGlobals;
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
  return &theGlobals;
}

} // namespace __cxxabiv1

namespace __gnu_cxx {

// The default terminate handler prints the active exception's type, demangled, to stderr, which
// a GUI program does not have; this one keeps that handler and its demangler out. Every failure
// of the loader is caught and shown before it could get here, so it only ends the process.
void __verbose_terminate_handler();
void __verbose_terminate_handler() {
  std::abort();
}

} // namespace __gnu_cxx

// The library's own helpers, which the inlined code of std::string and std::vector calls on a
// failure, live in one object together with every standard exception class and the old string
// implementation those classes store their texts in. The loader catches only std::bad_alloc
// among the library's exceptions (as an allocation failure); the others only unwind, so that the
// clean-up runs, before the process ends. These throw the same bad_alloc, and for the errors of
// logic an exception that unwinds alike.
namespace std {

void __throw_bad_alloc();
void __throw_bad_alloc() {
  throw std::bad_alloc();
}

void __throw_bad_array_new_length();
void __throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}

void __throw_length_error(const char* what);
void __throw_length_error(const char* what) {
  throw LibraryLogicError(what);
}

void __throw_logic_error(const char* what);
void __throw_logic_error(const char* what) {
  throw LibraryLogicError(what);
}

void __throw_out_of_range_fmt(const char* format, ...);
void __throw_out_of_range_fmt(const char* format, ...) {
  throw LibraryLogicError(format);
}

} // namespace std
