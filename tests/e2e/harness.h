// What the end-to-end tests use to meet the launcher as a person does: start
// it, find its windows, press keys and click with real input, read pixels.
// One header for a test file; each concern has a header of its own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "desktop_watch.h"
#include "files.h"
#include "input.h"
#include "launcher.h"
#include "screen_capture.h"
#include "setup_window.h"
#include "test_run.h"
#include "window_lookup.h"
