// Finding windows as a person reads them (by class and caption) and reading
// what the window system says of them: text, rectangles, the frame's areas.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "launcher.h"

namespace e2e {

// Child windows of the setup window, found as a person reads them.
HWND FindButton(HWND form, const char* caption);
HWND FindChildOfClass(HWND parent, const char* class_name);

// Whether a push button has the default-button look (BS_DEFPUSHBUTTON).
bool HasDefaultLook(HWND button);

// The visible popup menu of the launcher (class "#32768"), or null.
HWND OpenMenuOf(const Launcher& launcher);

std::string ClassOf(HWND hwnd);
std::string TextOf(HWND hwnd);

// Who holds the foreground and the focus now, for a failure message: the
// window's class, caption and process image, or that there is none.
std::string DescribeForeground();

// The visible top-level windows of every process, top first.
std::vector<HWND> VisibleTopLevelWindows();

RECT WindowRectOf(HWND hwnd);
// The client area in screen coordinates.
RECT ClientRectOnScreen(HWND hwnd);
// A child's rectangle relative to its parent's client area.
RECT RectInParent(HWND child);

// A screen point of hwnd's frame where WM_NCHITTEST answers hit (HTCLOSE,
// HTCAPTION ...): the middle of that (rectangular) area, found by asking the
// window itself over its frame. False when no point answers so.
bool FindHitTestArea(HWND hwnd, LRESULT hit, POINT* middle, RECT* area = nullptr);

// Every answer WM_NCHITTEST gives over hwnd's frame, asked at every step-th
// pixel across and down.
std::vector<LRESULT> HitTestAnswers(HWND hwnd, int step);

}  // namespace e2e
