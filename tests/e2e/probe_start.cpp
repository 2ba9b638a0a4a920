// A stand-in for the setup program (and, copied under other names, for the
// programs a mis-split path would start). It records how it was started into
// the log named by E2E_PROBE_LOG, one line per start, fields separated by '|':
//   module path | command line | working directory | STARTUPINFO dwFlags |
//   wShowWindow | 1 if a setup window (TForm1) was visible | process id
// Paths and the command line are UTF-8. It then stays until the event named by
// E2E_PROBE_RELEASE is set (or a minute passes), so a test can see it run on
// after the launcher has gone.
//
// A windowed program, as a setup program is: a console program started by a
// windowed one gets a console window of its own, which takes the foreground
// whenever the system gets round to showing it (under Wine 10, now and then
// after the next test's window has come up) and gives it to nobody when it
// goes with the probe. It reads its message queue once, as a program does
// when it is ready for input: WinExec waits for that (up to 30 seconds).
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring EnvW(const wchar_t* name) {
  wchar_t buffer[2048];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

bool SetupWindowVisible() {
  bool visible = false;
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        char cls[32] = {};
        GetClassNameA(hwnd, cls, sizeof(cls));
        if (lstrcmpA(cls, "TForm1") == 0 && IsWindowVisible(hwnd)) *reinterpret_cast<bool*>(lparam) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&visible));
  return visible;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Look at the screen first: the launcher must have hidden its window
  // before it started this program.
  const bool setup_visible = SetupWindowVisible();
  // Ready for input: the thread's own queue read once and found empty (Wine
  // counts the process idle only on a look at the messages of no window).
  MSG message;
  PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE);

  wchar_t module[4096] = {};
  GetModuleFileNameW(nullptr, module, 4096);
  wchar_t cwd[4096] = {};
  GetCurrentDirectoryW(4096, cwd);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  GetStartupInfoW(&si);

  std::string line = Utf8(module) + "|" + Utf8(GetCommandLineW()) + "|" + Utf8(cwd) + "|" +
                     std::to_string(si.dwFlags) + "|" + std::to_string(si.wShowWindow) + "|" +
                     (setup_visible ? "1" : "0") + "|" + std::to_string(GetCurrentProcessId()) + "\n";

  const std::wstring log = EnvW(L"E2E_PROBE_LOG");
  if (!log.empty()) {
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
    }
  }

  const std::wstring release = EnvW(L"E2E_PROBE_RELEASE");
  if (!release.empty()) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
    if (event) {
      WaitForSingleObject(event, 60000);
      CloseHandle(event);
    }
  }
  return 0;
}
