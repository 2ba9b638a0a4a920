#include "ui/message_loop.h"

#include <windows.h>

#include "ui/window.h"

namespace ui {

bool RunMessageLoop(bool (*done)(void* data), void* data) {
  MSG msg;
  while (!(done && done(data))) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // A nested loop passes the quit request on to the outer one.
      if (done) PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
      return false;
    }
    if (PreTranslateUpTheParents(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

}  // namespace ui
