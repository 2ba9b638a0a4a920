// The few measurements of the display that the layout depends on.
#pragma once

#include <windows.h>

namespace ui {

// Logical pixels per inch of the screen, vertically.
int ScreenPixelsPerInch();
// Height of the character "0" in the font, in pixels.
int TextHeightOf(HFONT font);

}  // namespace ui
