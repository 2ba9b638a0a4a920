// The setup program as the tests see it: a probe program stands in for
// Start.Exe and records how it was started; copies of it sit where a
// mis-split path would point. A fixture gives each test its own folder, a
// copy of the launcher and a probe log.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

std::wstring Widen(const std::string& text);
std::string Utf8(const std::wstring& text);

// One start recorded by the probe (see probe_start.cpp).
struct ProbeStart {
  std::string module;        // the program that ran, UTF-8
  std::string command_line;  // as it received it
  std::string directory;     // its working directory
  unsigned long flags = 0;   // STARTUPINFO dwFlags
  unsigned long show = 0;    // STARTUPINFO wShowWindow
  bool setup_window_visible = true;
  DWORD pid = 0;
};

std::vector<ProbeStart> ReadProbeLog(const std::wstring& log);

bool MakeFolder(const std::wstring& path);
// A copy of the probe at path.
bool PlaceProbe(const std::wstring& path);
bool WriteText(const std::wstring& path, const char* text);

// The confirmation dialog's message, and its size in the dialog's font
// wrapped at width, as the system wraps it.
extern const char kConfirmMessage[];
SIZE WrappedConfirmMessage(int width);

class SetupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the launcher copy in cwd, runs act(launcher, form), and returns
  // what the probes recorded once the launcher has ended with exit code 0.
  // With expect_start, waits for a start to be recorded; without, checks
  // that no program of this test's folder (nor a loader for a file that is
  // no program) was started and no window came up.
  std::vector<ProbeStart> Run(const std::wstring& cwd, const std::function<void(Launcher&, HWND)>& act,
                              bool expect_start);

  // A folder under this test's folder holding the probe as Start.Exe.
  std::wstring FolderWithSetup(const std::wstring& name);
  // The command line the launcher must hand over for cwd.
  static std::string QuotedSetupPath(const std::wstring& cwd);

  std::wstring root_;
  std::wstring log_;
  std::wstring launcher_copy_;

 private:
  std::wstring release_name_;
  HANDLE release_ = nullptr;
};

}  // namespace e2e
