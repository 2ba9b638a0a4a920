// The screen read back, as it is shown.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace e2e {

// Pixels of the screen as it is shown, read back from the screen.
struct Capture {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>((y - top) * width + (x - left))]; }
};
Capture CaptureScreen(const RECT& r);

}  // namespace e2e
