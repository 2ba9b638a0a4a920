// The screen as the system reports it to a program that is not DPI-aware
// (this test program, like the launcher, declares nothing) and as it reports
// it to a DPI-aware observer. A system that virtualizes the DPI of unaware
// programs (Windows 8.1 and later, on a screen of more than 96 pixels per
// inch) tells them 96 pixels per inch, gives them a screen and windows in
// 96-per-inch coordinates, and stretches their windows to the screen; an
// aware observer sees the screen's own pixels and coordinates.
#pragma once

#include <windows.h>

#include <functional>

namespace e2e {

// LOGPIXELSY of the screen as this program (not DPI-aware) is told it.
int SeenPixelsPerInch();
// SM_CXSCREEN x SM_CYSCREEN as this program is told them.
SIZE SeenScreen();

// Runs `look` on a thread of its own that is per-monitor DPI-aware, and
// waits for it. False (look not run) where the system has no per-thread DPI
// awareness: there every observer sees what this program sees.
bool AsDpiAwareObserver(const std::function<void()>& look);

// What a DPI-aware observer is told. Each falls back to what this program
// sees where there is no aware observer.
int ScreenPixelsPerInch();
SIZE ScreenSize();
RECT PhysicalWindowRect(HWND hwnd);

// The text height (of "0") this program measures for the launcher's stored
// font, MS Sans Serif of height -11 at 96 pixels per inch, at the resolution
// it is told. The launcher measures the same and rescales its layout by it.
int StoredFontTextHeight();

// Whether the system stretches this program's windows: the screen's
// resolution differs from the one this program is told.
bool UnawareProgramsStretched();

}  // namespace e2e
