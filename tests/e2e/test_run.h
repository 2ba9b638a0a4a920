// What this run of the test program was given (the launcher, its scratch
// folder, the screen set-up) and how long any condition is waited for.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace e2e {

// How long any condition is waited for before a test gives up. Emulated
// 32-bit runs are slow; a passing run never waits this long.
constexpr DWORD kTimeoutMs = 60000;

std::string Env(const char* name);
// The launcher under test and the scratch folder of this run (Windows paths).
std::string LauncherPath();
std::string WorkDir();
// "font", "nofont" or "dpi120": the prefix this run started from.
std::string Scenario();
// The banner picture the launcher was built with (a Windows path).
std::string BannerPath();

// The version of the Wine the program runs on ("8.0", "10.0" ...), empty on
// Windows.
std::string WineVersion();

// Wine 10.0 ends the system's move loop at the first message it hands on
// (the key-up of M, a timer) unless the left button is down, so a move
// started from the window's menu ends before any key or mouse move reaches
// it; Windows keeps the loop until Enter, Esc or a click (WM_ENTERSIZEMOVE,
// GUITHREADINFO's GUI_INMOVESIZE). system_move_test.cpp shows it with a
// standard window.
bool MoveLoopEndsAtOnce();

// Whether the frame AdjustWindowRectEx reports is taller than the one drawn
// for this program's windows: under Wine 10.0, when it stretches the windows
// of a program that is not DPI-aware, so a window sized for a client area gets
// a taller one; Windows draws the frame it reports. system_move_test.cpp
// shows it with standard windows.
bool StretchedFrameReportedTaller();

// Polls cond until it holds or timeout_ms passes; true when it held. For
// states that last; a moment that the system announces is recorded from its
// event instead (window_events.h).
bool WaitFor(const std::function<bool()>& cond, DWORD timeout_ms = kTimeoutMs);

}  // namespace e2e
