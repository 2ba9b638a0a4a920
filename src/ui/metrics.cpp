/*
 * Measures on the screen's device context, borrowed and released within each call.
 */
#include "ui/metrics.h"

namespace ui {

int ScreenPixelsPerInch() {
  HDC dc = GetDC(nullptr);
  const int pixels_per_inch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return pixels_per_inch;
}

// The previous font is selected back before the context is released.
int TextHeightOf(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, "0", 1, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cy;
}

}  // namespace ui
