// Pure arithmetic of the window's geometry: rescaling, alignment and placement.
#pragma once

#include <cstdint>

namespace core {

// Windows MulDiv: number * numerator / denominator on 64 bits, rounded to the
// nearest integer with halves away from zero; -1 when denominator is 0 or the
// result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator);

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// The font height for a screen of pixels_per_inch, from the height stored for
// designed_pixels_per_inch: the stored height itself at that resolution or
// when none was stored (0 or less), otherwise rescaled with MulDiv.
int FontHeightAt(int stored_height, int designed_pixels_per_inch, int pixels_per_inch);

// Rescaling by measured / designed text height: edges are scaled, so the new
// width is MulDiv(right) - MulDiv(left).
Rect ScaleRect(const Rect& r, int measured, int designed);
Size ScaleSize(const Size& s, int measured, int designed);

// Frame of a panel: border width, plus the bevel width once for each bevel that is present.
int PanelFrameWidth(int border_width, int bevel_width, bool outer_bevel, bool inner_bevel);

// alTop: at the top-left of the parent's client area, as wide as it, own height kept.
Rect AlignTop(Size parent_client, int height);
// alClient: the parent's client area less its frame on every side.
Rect AlignClient(Size parent_client, int frame);

// Placement of the window on the primary screen: centred horizontally, its top
// edge five sixths of its height above the screen's middle. Carried out in
// 80-bit extended arithmetic (the x87 unit set to 64-bit precision, rounding to
// nearest), each coordinate truncated toward zero.
Point PositionForm(int screen_width, int screen_height, int window_width, int window_height);

}  // namespace core
