// Parts of the C++ library's run-time support, defined here for the loader alone so that the
// library's heavier versions stay out of the stub (a quarter to a third of its size). Each behaves
// as the loader needs and as its callers expect.
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

#if defined(__i386__)
// The 32-bit stub unwinds by the DWARF call frame records of its one .eh_frame section, which the
// start-up code registers before anything runs. The library's lookup of the record for a code
// address sorts every record into tables of its own, several kilobytes of code; the loader throws
// rarely and unwinds a few frames, so a walk over the section serves. It reads the forms the
// compiler writes here (absolute or pc-relative 4-byte addresses); a record of any other form
// matches no address, which ends the program as an exception with no handler would.
namespace {

const unsigned char* theFrameRecords = nullptr; // the .eh_frame section, as registered

std::uintptr_t ReadUleb(const unsigned char*& at) {
  std::uintptr_t value = 0;
  unsigned shift = 0;
  unsigned char byte;
  do {
    byte = *at++;
    value |= static_cast<std::uintptr_t>(byte & 0x7F) << shift;
    shift += 7;
  } while ((byte & 0x80) != 0 && shift < 32);
  return value;
}

// The size of a value of pointer encoding `encoding` (DW_EH_PE_*), 0 for a form not handled.
std::size_t EncodedSize(unsigned char encoding) {
  switch (encoding & 0x0F) {
  case 0x00: // absptr
  case 0x03: // udata4
  case 0x0B: // sdata4
    return 4;
  case 0x02: // udata2
  case 0x0A: // sdata2
    return 2;
  case 0x04: // udata8
  case 0x0C: // sdata8
    return 8;
  default:
    return 0;
  }
}

// Reads a code address of `encoding` at `at`, absolute or relative to its own place (pcrel);
// false for any other form. An address of 0 stands for a function the linker dropped.
bool ReadAddress(unsigned char encoding, const unsigned char*& at, std::uintptr_t& value) {
  std::size_t size = EncodedSize(encoding);
  if (size != 4 || (encoding & 0x70) > 0x10 || (encoding & 0x80) != 0)
    return false;
  std::uint32_t raw;
  std::memcpy(&raw, at, sizeof raw);
  value = raw != 0 && (encoding & 0x70) == 0x10 ? reinterpret_cast<std::uintptr_t>(at) + raw : raw;
  at += size;
  return true;
}

// The address encoding of the FDEs of the CIE at `cie` (its augmentation's 'R'); false when the
// CIE holds something not handled here.
bool FdeEncoding(const unsigned char* cie, unsigned char& encoding) {
  const unsigned char* at = cie + 8; // past the length and the CIE id
  unsigned char version = *at++;
  const char* augmentation = reinterpret_cast<const char*>(at);
  at += std::strlen(augmentation) + 1;
  ReadUleb(at); // code alignment
  ReadUleb(at); // data alignment, signed: only its length matters
  if (version == 1)
    ++at; // return address register
  else
    ReadUleb(at);
  encoding = 0x00; // absptr unless said otherwise
  if (*augmentation != 'z')
    return *augmentation == '\0';
  ReadUleb(at); // augmentation data length
  for (const char* letter = augmentation + 1; *letter != '\0'; ++letter) {
    switch (*letter) {
    case 'R':
      encoding = *at++;
      break;
    case 'L':
      ++at;
      break;
    case 'P': {
      std::size_t size = EncodedSize(*at);
      if (size == 0 || (*at & 0x70) > 0x30)
        return false;
      at += 1 + size;
      break;
    }
    case 'S':
    case 'B':
      break;
    default:
      return false;
    }
  }
  return true;
}

} // namespace

// The libgcc unwinder's interface to its record lookup, as its unwind-dw2-fde.h declares it.
struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};

extern "C" void __register_frame_info(const void* begin, void* object);
extern "C" void* __deregister_frame_info(const void* begin);
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);

extern "C" void __register_frame_info(const void* begin, void* /*object*/) {
  theFrameRecords = static_cast<const unsigned char*>(begin);
}

extern "C" void* __deregister_frame_info(const void* begin) {
  if (begin == theFrameRecords)
    theFrameRecords = nullptr;
  return nullptr;
}

// The FDE whose code holds `pc`, found by walking the records up to the zero length that ends
// them; null when none does.
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases) {
  auto target = reinterpret_cast<std::uintptr_t>(pc);
  for (const unsigned char* record = theFrameRecords; record != nullptr;) {
    std::uint32_t length, cieOffset;
    std::memcpy(&length, record, sizeof length);
    if (length == 0 || length == 0xFFFFFFFF) // the end; 64-bit records: none in this program
      return nullptr;
    std::memcpy(&cieOffset, record + 4, sizeof cieOffset);
    unsigned char encoding;
    std::uintptr_t begin, range;
    const unsigned char* at = record + 8;
    if (cieOffset != 0 && FdeEncoding(record + 4 - cieOffset, encoding) &&
        ReadAddress(encoding, at, begin) && ReadAddress(encoding & 0x0F, at, range) && begin != 0 &&
        target - begin < range) {
      *bases = {nullptr, nullptr, reinterpret_cast<void*>(begin)};
      return record;
    }
    record += 4 + length;
  }
  return nullptr;
}
#endif
