// A window of the test program on a thread of its own: another program's
// window on the desktop as the program under test sees it, which goes on
// answering the window system while the test's own thread waits or sends
// input.
#pragma once

#include <windows.h>

namespace e2e {

class ThreadWindow {
 public:
  struct Look {
    const char* class_name = nullptr;  // registered by the thread when it is not yet
    WNDPROC procedure = DefWindowProcA;
    const char* title = "";
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT rect{};                 // outer, in screen coordinates
    void* user_data = nullptr;   // the window's GWLP_USERDATA, for its procedure
    int show = SW_HIDE;          // a ShowWindow once it is made; SW_HIDE for none
    // Work of the thread between its messages, on the thread: called again
    // at once while it returns true, after the next message otherwise.
    bool (*idle)(void* data) = nullptr;
    void* idle_data = nullptr;
  };

  ThreadWindow() = default;
  ~ThreadWindow() { Close(); }
  ThreadWindow(const ThreadWindow&) = delete;
  ThreadWindow& operator=(const ThreadWindow&) = delete;

  // Starts the thread and returns once its window is made and painted (null
  // when it could not be made). One window for each object.
  HWND Open(const Look& look);
  HWND Window() const { return window_; }
  // Calls the idle work again, for work that has come since it returned false.
  void Wake();
  // Destroys the window on its thread and ends the thread; no idle work runs
  // once this returns.
  void Close();

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Serve();

  Look look_;
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;
  volatile LONG quit_ = 0;
};

}  // namespace e2e
