// Process-wide policy, set once before the program body runs: the x87
// unit's precision and rounding, and where the system looks for DLLs.
#pragma once

namespace ui {

// Sets the x87 unit to 64-bit significand precision, rounding to nearest,
// every exception masked (control word 0x037F), and restricts the search for
// DLLs loaded later on to the system folder where the system offers that.
void ApplyProcessPolicy();

// The x87 control word the placement arithmetic depends on (0x037F: 64-bit
// significand, round to nearest, every exception masked), set for the life
// of the guard and restored after it. Extended arithmetic that must give
// the same result wherever it is called runs under one: the system may
// start a process, and a DLL may leave a thread, with 53-bit precision.
class ExtendedPrecision {
 public:
  ExtendedPrecision();
  ~ExtendedPrecision();
  ExtendedPrecision(const ExtendedPrecision&) = delete;
  ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

 private:
  unsigned short saved_ = 0;
};

// The x87 control word as it is now (0 where there is no x87 unit).
unsigned short X87ControlWord();
void SetX87ControlWord(unsigned short control_word);

}  // namespace ui
