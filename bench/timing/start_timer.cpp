// start_timer: measures, from inside Windows (or Wine), how long two programs
// take from CreateProcess to their first visible top-level window, and how
// much processor time each uses while it sits idle with its window shown.
//
//   start_timer RUNS IDLE_SECONDS  A.exe CLASS_A "caption A"  B.exe CLASS_B "caption B"
//
// Runs alternate (A B, B A, A B, ...) so that a drift of the machine touches
// both alike. Each start: QueryPerformanceCounter, CreateProcess, then poll
// every millisecond for a visible top-level window of that process with that
// window class and caption; the program is then asked to close (WM_CLOSE)
// and awaited.
// After the timed runs, one more start of each, left idle with its window
// shown (from a second after it appears) for IDLE_SECONDS between two lines,
// at which the bench script reads the process's processor time from /proc
// (Wine 8's GetProcessTimes reports another process's times as zero; its
// figure, user + kernel, is printed all the same).
// The lines, each flushed at once:
//   start A <ms>                       per timed start
//   idle-begin A <GetProcessTimes ms>
//   idle-end A <GetProcessTimes ms>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Program {
  std::string path;
  std::string window_class;
  std::string caption;
};

// The visible top-level window of that class and caption that the process
// owns, or null. The system filters by class and caption itself, so that
// each poll costs the window system (under Wine: the wineserver, which the
// program being started needs too) a few requests only, however many
// windows there are.
HWND FindVisible(const Program& p, DWORD pid) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, p.window_class.c_str(), p.caption.c_str())) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double CpuSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
  auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

// Starts the program and waits for its window; returns the seconds it took,
// or a negative number when it did not show within a minute. The process
// stays running; *info receives it.
double StartAndWait(const Program& p, PROCESS_INFORMATION* info, HWND* window) {
  std::string command = "\"" + p.path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  if (!CreateProcessA(p.path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, info)) {
    std::fprintf(stderr, "start_timer: cannot start %s (error %lu)\n", p.path.c_str(), GetLastError());
    std::exit(2);
  }
  for (;;) {
    HWND found = FindVisible(p, info->dwProcessId);
    QueryPerformanceCounter(&t1);
    if (found) {
      *window = found;
      return Seconds(t0, t1);
    }
    if (Seconds(t0, t1) > 60 || WaitForSingleObject(info->hProcess, 0) == WAIT_OBJECT_0) return -1;
    Sleep(1);
  }
}

void Close(const PROCESS_INFORMATION& info, HWND window) {
  if (window) PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr,
                 "usage: start_timer RUNS IDLE_SECONDS A.exe CLASS_A \"caption A\" B.exe CLASS_B \"caption B\"\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int idle_seconds = std::atoi(argv[2]);
  const Program programs[2] = {{argv[3], argv[4], argv[5]}, {argv[6], argv[7], argv[8]}};
  const char* const names[2] = {"A", "B"};

  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const int which = (run % 2 == 0) ? k : 1 - k;
      PROCESS_INFORMATION info{};
      HWND window = nullptr;
      const double seconds = StartAndWait(programs[which], &info, &window);
      Close(info, window);
      if (seconds < 0) {
        std::fprintf(stderr, "start_timer: %s showed no window \"%s\"\n", programs[which].path.c_str(),
                     programs[which].caption.c_str());
        return 1;
      }
      std::printf("start %s %.3f\n", names[which], seconds * 1000);
      std::fflush(stdout);
    }
  }
  for (int which = 0; which < 2 && idle_seconds > 0; ++which) {
    PROCESS_INFORMATION info{};
    HWND window = nullptr;
    if (StartAndWait(programs[which], &info, &window) < 0) {
      Close(info, window);
      return 1;
    }
    Sleep(1000);  // the first paint and whatever follows the showing settle
    std::printf("idle-begin %s %.3f\n", names[which], CpuSeconds(info.hProcess) * 1000);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(idle_seconds) * 1000);
    std::printf("idle-end %s %.3f\n", names[which], CpuSeconds(info.hProcess) * 1000);
    std::fflush(stdout);
    Sleep(2000);  // the script reads /proc before the process goes
    Close(info, window);
  }
  return 0;
}
