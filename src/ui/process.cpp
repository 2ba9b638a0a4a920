#include "ui/process.h"

#include <windows.h>

namespace ui {

namespace {

constexpr unsigned short kExtendedPrecision = 0x037F;

// A program started from a download folder or a disc finds strangers' DLLs
// beside it. Where the system offers it, restrict the search for DLLs that
// are loaded later on (by the system's own code too) to the system folder,
// so that a planted version.dll or uxtheme.dll is never picked up. It does
// not cover the DLLs imported by the program file itself: they are loaded
// before this line runs, which is why the program imports system DLLs only.
// Older systems lack the call; it is looked up at run time.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

unsigned short X87ControlWord() {
  unsigned short control_word = 0;
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fnstcw %0" : "=m"(control_word));
#endif
  return control_word;
}

void SetX87ControlWord(unsigned short control_word) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fldcw %0" : : "m"(control_word));
#else
  (void)control_word;
#endif
}

void ApplyProcessPolicy() {
  SetX87ControlWord(kExtendedPrecision);
  RestrictDllSearch();
}

ExtendedPrecision::ExtendedPrecision() : saved_(X87ControlWord()) { SetX87ControlWord(kExtendedPrecision); }

ExtendedPrecision::~ExtendedPrecision() { SetX87ControlWord(saved_); }

}  // namespace ui
