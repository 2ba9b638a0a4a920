/*
 * Forwards size queries to GetSystemMetrics, which answers in pixels.
 */
#include "ui/screen.h"

#include <windows.h>

namespace ui {

// Null until assigned.
TScreen* Screen = nullptr;

int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

}  // namespace ui
