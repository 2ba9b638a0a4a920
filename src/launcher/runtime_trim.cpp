// The parts of the static C++ runtime that the launcher reaches, and two hooks
// of the C run-time start-up, in small versions, so that the linker never
// pulls the library's own from the archive.
//
// The launcher is built without exceptions and RTTI, but the archive members
// that hold operator new, std::string's out-of-line members and the
// std::__throw_* helpers are built with them: one reference to any of them
// brings in the unwinder (libgcc_eh), the exception classes with their
// copy-on-write strings, the verbose terminate handler and its demangler,
// about 170 KB for a program of 64 KB. The archive's .eh_frame sections are
// kept whole by the linker script, so --gc-sections cannot drop them
// afterwards; the only cut is not to pull them in.
//
// What the program does is unchanged: in code built with -fno-exceptions an
// exception can never be caught, so every path through these functions
// already ended in std::terminate and abort(); now it goes to abort()
// directly, only without the terminate handler's line on the standard error
// stream. Defining a symbol twice is a link error, so if the library's own
// definition is pulled in after all (a new helper referenced by new code),
// the build says so.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

// --- operator new and delete (replaceable by the program, [new.delete]) ----

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) std::abort();  // out of memory: what an unhandled std::bad_alloc ends in
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// --- the helpers that the library's headers call instead of throwing -------

namespace std {
void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_bad_function_call() { abort(); }
}  // namespace std

// --- the tag of new(std::nothrow) ------------------------------------------
// The library defines std::nothrow in the object file of std::set_new_handler
// and std::get_new_handler, which come along with their unwind tables; the
// launcher uses the tag alone.
const std::nothrow_t std::nothrow{};

// --- std::string's members, instantiated here -------------------------------
// The library declares std::string an extern template (C++17 and earlier), so
// every caller links to the library's copy, whose object file carries every
// member and the exception tables. Instantiated here, built like the rest of
// the launcher, only the members that are called stay in the program.
//
// The instantiation also defines the static member npos, a datum in a COMDAT
// section of its own. When the symbol list of a link-time-optimised object
// ends in such a datum, the linker (GNU ld 2.40, PE) looks for the COMDAT's
// record past the end of the list and warns "no symbol for section
// '...nposE' found". With std::nothrow, an ordinary datum, defined above
// this line, GCC (12) lists it after npos, last (ld --verbose=2 shows the
// list). A build with LAUNCHER_WERROR links with --fatal-warnings, so a
// change that puts a COMDAT datum last again fails there.
template class std::__cxx11::basic_string<char>;

// --- termination ------------------------------------------------------------

// The terminate handler that prints the type of an uncaught exception, with
// its demangler; here there is no exception to name.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// A call through a pure virtual function (only possible from a constructor or
// destructor).
extern "C" void __cxa_pure_virtual() { std::abort(); }

// --- the MinGW-w64 C run-time start-up ---------------------------------------
// The start-up code (crt2.o) names two functions whose library versions have
// nothing to do in the launcher:
//
// _matherr, the handler of math errors: the start-up code installs it only
// when _MINGW_INSTALL_DEBUG_MATHERR is 1, and it is 0 (libmingwex); the
// library's version prints with fprintf to stderr and pulls in the stdio
// streams. This one is never installed either.
struct _exception;
extern "C" int _matherr(struct _exception*) { return 0; }

// _pei386_runtime_relocator, which patches the program's references to data
// imported from DLLs without __declspec(dllimport) ("auto-import"), with
// VirtualProtect, through a list the linker makes. The launcher is linked
// with --disable-auto-import and --disable-runtime-pseudo-reloc
// (src/launcher/CMakeLists.txt), so such a reference is a link error and the
// list is always empty: the library's version would walk an empty list.
extern "C" void _pei386_runtime_relocator() {}
