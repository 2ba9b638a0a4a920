/*
 * Starts a program as a child process and follows it to its end. Either way of starting fills
 * info_, whose process handle the waits and the destructor then use; it stays null until a start
 * succeeds. Ending the session goes through window messages instead, in two rounds over one list
 * of windows.
 */
#include "launcher.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "window_lookup.h"

namespace e2e {

Launcher::~Launcher() {
  if (info_.hProcess) {
    if (Running()) {
      TerminateProcess(info_.hProcess, 99);
      // TerminateProcess returns before the process is gone, so wait up to 10 seconds for the end
      // itself.
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
}

bool Launcher::Start(const std::string& exe, const std::string& cwd, int show, HANDLE std_error) {
  std::string path = exe.empty() ? LauncherPath() : exe;
  std::string dir = cwd;
  if (dir.empty()) dir = path.substr(0, path.find_last_of('\\'));
  std::string command = "\"" + path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  // 0 is SW_HIDE, a real request, so only a negative value means none.
  if (show >= 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
  }
  if (std_error) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = std_error;
    si.hStdError = std_error;
  }
  // Handles are inherited only with std_error, since the child can use the redirected ones only if
  // it inherits them.
  if (CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, std_error ? TRUE : FALSE, 0, nullptr, dir.c_str(),
                     &si, &info_))
    return true;
  std::fprintf(stderr, "CreateProcess \"%s\" in \"%s\" failed: error %lu\n", path.c_str(), dir.c_str(),
               GetLastError());
  return false;
}

bool Launcher::StartW(const std::wstring& exe, const std::wstring& cwd) {
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  // CreateProcessW may write into the command line, so it gets a mutable buffer.
  return CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &info_) !=
         FALSE;
}

DWORD Launcher::WaitForExit(DWORD timeout_ms) {
  // A failed wait also reports STILL_ACTIVE (259), as would a program that exits with 259.
  if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

bool Launcher::Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

void EndTheSession(const Launcher& launcher, LPARAM reason, bool ends) {
  // Hidden windows are included, and all are asked before the first is told.
  const std::vector<HWND> windows = launcher.TopLevelWindows(false);
  ASSERT_FALSE(windows.empty());
  for (HWND w : windows) {
    DWORD_PTR agreed = 0;
    ASSERT_TRUE(SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, reason, SMTO_BLOCK, 10000, &agreed))
        << ClassOf(w) << " did not answer WM_QUERYENDSESSION";
    EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE)) << ClassOf(w) << " refused to end the session";
  }
  for (HWND w : windows) {
    DWORD_PTR ignored = 0;
    // The program may end while it handles the message: no answer then.
    SendMessageTimeoutA(w, WM_ENDSESSION, ends ? TRUE : FALSE, reason, SMTO_BLOCK, 10000, &ignored);
  }
}

}  // namespace e2e
