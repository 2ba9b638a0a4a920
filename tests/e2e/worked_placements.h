// Where the setup window must come up: placements worked by hand from the
// placement rule (Left = (SW - W) / 2, Top = SH / 2 - H / 1.2, each truncated
// toward zero) for the screens the suite runs on and the outer sizes the
// window systems it runs under give the window. The outer size is the window
// system's (the laid-out client area plus the frame and caption bar it draws
// for the window's style), so it is part of the key, never computed here.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

// The worked rectangle for a window of outer size `outer` on a primary
// screen of size `screen`, in *rect; false when no row has that pair.
bool WorkedPlacement(SIZE screen, SIZE outer, RECT* rect);

// "W x H window on a SW x SH screen", for a failure message.
std::string DescribePlacementKey(SIZE screen, SIZE outer);

}  // namespace e2e
