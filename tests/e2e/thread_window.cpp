/*
 * Runs one window on its own thread. Open copies the look and waits on ready_ while Serve creates
 * the window; Serve then alternates between draining messages and idle work. Close sets quit_ and
 * posts a message, so that Serve leaves its loop and destroys the window.
 */
#include "thread_window.h"

#include "test_run.h"

namespace e2e {

HWND ThreadWindow::Open(const Look& look) {
  if (thread_) return window_;
  look_ = look;
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, &thread_id_);
  if (thread_) WaitForSingleObject(ready_, kTimeoutMs);
  return window_;
}

void ThreadWindow::Wake() {
  if (thread_) PostThreadMessageA(thread_id_, WM_NULL, 0, 0);
}

void ThreadWindow::Close() {
  if (thread_) {
    InterlockedExchange(&quit_, 1);
    Wake();
    WaitForSingleObject(thread_, kTimeoutMs);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (ready_) CloseHandle(ready_);
  ready_ = nullptr;
}

DWORD WINAPI ThreadWindow::ThreadMain(void* self) {
  static_cast<ThreadWindow*>(self)->Serve();
  return 0;
}

void ThreadWindow::Serve() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = look_.procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = look_.class_name;
  RegisterClassA(&wc);  // fails harmlessly when an earlier window registered it
  const RECT& r = look_.rect;
  HWND window = CreateWindowExA(look_.ex_style, look_.class_name, look_.title, look_.style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (window) {
    // Set only after creation, so WM_CREATE reaches the procedure while this is still 0.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(look_.user_data));
    if (look_.show != SW_HIDE) ShowWindow(window, look_.show);
    UpdateWindow(window);
  }
  // Stored before the event is set, so Open reads the final value; a null is signalled too, which
  // spares Open the full timeout.
  window_ = window;
  SetEvent(ready_);
  if (!window) return;
  while (!quit_) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // The drain above may have swallowed Close's WM_NULL; without this second look at quit_ the
    // thread could sleep for good.
    if (quit_) break;
    if (!look_.idle || !look_.idle(look_.idle_data))
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }
  DestroyWindow(window);
}

}  // namespace e2e
