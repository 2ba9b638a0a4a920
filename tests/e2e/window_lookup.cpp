/*
 * Looks up windows and reads their state from outside the process that owns them. Each search
 * fills a small struct, hands its address to a window enumeration through LPARAM, and reads the
 * result back once the enumeration returns. The Launcher methods narrow top-level windows to the
 * launcher's process id and take focus and activation from its thread. The remaining functions
 * work on a given handle: class, text, rectangles, and the frame areas found by sending
 * WM_NCHITTEST point by point.
 */
#include "window_lookup.h"

#include "input.h"

namespace e2e {

namespace {

// Carries both the question and the answer. It can live on the caller's stack because EnumWindows
// returns only after its last callback.
struct FindData {
  DWORD pid;
  const char* class_name;
  bool visible_only;
  HWND found;
};

// Returning FALSE ends the enumeration, so the first match, the one highest in the window order,
// wins. The class comparison is case-sensitive here, unlike the one in FindChild.
BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM lparam) {
  auto* data = reinterpret_cast<FindData*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != data->pid) return TRUE;
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (lstrcmpA(cls, data->class_name) != 0) return TRUE;
  if (data->visible_only && !IsWindowVisible(hwnd)) return TRUE;
  data->found = hwnd;
  return FALSE;
}

HWND FindProcessWindow(DWORD pid, const char* class_name, bool visible_only) {
  FindData data{pid, class_name, visible_only, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

}  // namespace

HWND Launcher::WaitForForm(DWORD timeout_ms) {
  HWND form = nullptr;
  // The wait also ends when the launcher stops running, so an early exit doesn't use up the whole
  // timeout. The result of WaitFor isn't needed: form is rewritten on each poll and stays null if
  // nothing was found.
  WaitFor([&] { return (form = FindProcessWindow(Pid(), "TForm1", true)) != nullptr || !Running(); }, timeout_ms);
  if (form) Settle(*this);
  return form;
}

bool Launcher::WaitUntilInFront(HWND form, DWORD timeout_ms) {
  // Being in the foreground isn't enough for typed keys to arrive; some window of the launcher's
  // thread must hold the focus too.
  return WaitFor([&] { return GetForegroundWindow() == form && Focus() != nullptr; }, timeout_ms);
}

// Hidden windows count here, so a form that exists but isn't shown is still returned.
HWND Launcher::Form() const { return FindProcessWindow(Pid(), "TForm1", false); }
HWND Launcher::AppWindow() const { return FindProcessWindow(Pid(), "TApplication", false); }
HWND Launcher::VisibleWindowOfClass(const char* class_name) const {
  return FindProcessWindow(Pid(), class_name, true);
}

namespace {

struct ListData {
  DWORD pid;
  bool visible_only;
  std::vector<HWND>* out;
};

// Always returns TRUE so that the enumeration runs to the end and the list keeps its order.
BOOL CALLBACK ListTopLevel(HWND hwnd, LPARAM lparam) {
  auto* data = reinterpret_cast<ListData*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == data->pid && (!data->visible_only || IsWindowVisible(hwnd))) data->out->push_back(hwnd);
  return TRUE;
}

}  // namespace

std::vector<HWND> Launcher::TopLevelWindows(bool visible_only) const {
  std::vector<HWND> windows;
  ListData data{Pid(), visible_only, &windows};
  EnumWindows(ListTopLevel, reinterpret_cast<LPARAM>(&data));
  return windows;
}

// Null means either that the thread has no focus window or that the query failed.
HWND Launcher::Focus() const {
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless cbSize is set beforehand.
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(ThreadId(), &info) ? info.hwndFocus : nullptr;
}

HWND Launcher::Active() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(ThreadId(), &info) ? info.hwndActive : nullptr;
}

namespace {

struct ChildFind {
  const char* class_name;
  const char* text;
  HWND found;
};

BOOL CALLBACK FindChild(HWND hwnd, LPARAM lparam) {
  auto* data = reinterpret_cast<ChildFind*>(lparam);
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  // Window class names ignore case, so "Button" also matches a class reported as "BUTTON".
  if (lstrcmpiA(cls, data->class_name) != 0) return TRUE;
  // A null text accepts any caption; FindChildOfClass relies on this.
  if (data->text) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    if (lstrcmpA(text, data->text) != 0) return TRUE;
  }
  data->found = hwnd;
  return FALSE;
}

}  // namespace

HWND FindButton(HWND form, const char* caption) {
  ChildFind data{"Button", caption, nullptr};
  // EnumChildWindows descends into nested children, so a button inside a panel is found as well.
  EnumChildWindows(form, FindChild, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

HWND FindChildOfClass(HWND parent, const char* class_name) {
  ChildFind data{class_name, nullptr, nullptr};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

bool HasDefaultLook(HWND button) {
  // The button type is a number in the low bits, not a set of flags. BS_AUTORADIOBUTTON is 9 and
  // shares bit 0 with BS_DEFPUSHBUTTON, which is 1, so the whole masked value must be compared.
  return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

HWND OpenMenuOf(const Launcher& launcher) { return launcher.VisibleWindowOfClass("#32768"); }

std::string ClassOf(HWND hwnd) {
  char cls[256] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  return cls;
}

std::string TextOf(HWND hwnd) {
  char text[512] = {};
  GetWindowTextA(hwnd, text, sizeof(text));
  return text;
}

namespace {

// A top-level window as a failure message names it: class, caption, process.
std::string Named(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  std::string image = "process " + std::to_string(pid);
  // If the process can't be opened, the description still has its id.
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    char path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // On entry size is the buffer's capacity; on success it is the path's length without the
    // terminator.
    if (QueryFullProcessImageNameA(process, 0, path, &size)) image += " (" + std::string(path, size) + ")";
    CloseHandle(process);
  }
  return ClassOf(hwnd) + " \"" + TextOf(hwnd) + "\" of " + image;
}

}  // namespace

std::string DescribeForeground() {
  const HWND foreground = GetForegroundWindow();
  std::string text;
  if (foreground) {
    text = "the foreground is " + Named(foreground);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info))
      text += info.hwndFocus ? ", the focus in its " + ClassOf(info.hwndFocus) : ", with no focus";
  } else {
    text = "no window is in the foreground";
  }
  text += "; visible top-level windows, top first:";
  for (HWND hwnd : VisibleTopLevelWindows()) text += " [" + Named(hwnd) + "]";
  return text;
}

std::vector<HWND> VisibleTopLevelWindows() {
  std::vector<HWND> visible;
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&visible));
  return visible;
}

RECT WindowRectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

RECT ClientRectOnScreen(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  // The count of 2 maps the RECT as two points, its top-left and bottom-right corners.
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT RectInParent(HWND child) {
  RECT r = WindowRectOf(child);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

namespace {

// Adds the points of `area` (of hwnd's frame) that answer hit to *found.
bool ScanHitTest(HWND hwnd, const RECT& area, const RECT& client, int step, LRESULT hit, RECT* found) {
  bool any = false;
  for (int y = area.top; y < area.bottom; y += step) {
    for (int x = area.left; x < area.right; x += step) {
      const POINT p{x, y};
      if (PtInRect(&client, p)) continue;
      DWORD_PTR answer = 0;
      // One unanswered question within 5 seconds fails the whole scan, even if points already
      // matched.
      if (!SendMessageTimeoutA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_BLOCK, 5000, &answer)) return false;
      if (static_cast<LRESULT>(answer) != hit) continue;
      // The first hit seeds the rectangle. Growing from the empty one would pin left and top at 0:
      // a hit at x = 300 would give left 0.
      if (!any && IsRectEmpty(found)) *found = RECT{x, y, x + 1, y + 1};
      any = true;
      found->left = x < found->left ? x : found->left;
      found->top = y < found->top ? y : found->top;
      // Right and bottom are exclusive, hence one past the pixel that answered.
      found->right = x + 1 > found->right ? x + 1 : found->right;
      found->bottom = y + 1 > found->bottom ? y + 1 : found->bottom;
    }
  }
  return any;
}

}  // namespace

// Lists each distinct answer once, in the order first met. A point that gets no answer is skipped
// and the scan goes on, unlike in ScanHitTest.
std::vector<LRESULT> HitTestAnswers(HWND hwnd, int step) {
  const RECT outer = WindowRectOf(hwnd);
  const RECT client = ClientRectOnScreen(hwnd);
  std::vector<LRESULT> answers;
  for (int y = outer.top; y < outer.bottom; y += step) {
    for (int x = outer.left; x < outer.right; x += step) {
      const POINT p{x, y};
      if (PtInRect(&client, p)) continue;
      DWORD_PTR answer = 0;
      if (!SendMessageTimeoutA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_BLOCK, 5000, &answer)) continue;
      const LRESULT hit = static_cast<LRESULT>(answer);
      bool known = false;
      for (LRESULT a : answers) known = known || a == hit;
      if (!known) answers.push_back(hit);
    }
  }
  return answers;
}

bool FindHitTestArea(HWND hwnd, LRESULT hit, POINT* middle, RECT* area) {
  // Each question crosses to the launcher's thread: a coarse pass over the
  // frame (the client area answers HTCLIENT and is skipped), then every
  // point of the row and the column through the middle of what it found,
  // which gives the edges of a rectangular area. Frame areas are wider than
  // the coarse step.
  constexpr int kStep = 3;
  const RECT outer = WindowRectOf(hwnd);
  const RECT client = ClientRectOnScreen(hwnd);
  RECT coarse{};
  if (!ScanHitTest(hwnd, outer, client, kStep, hit, &coarse)) return false;
  RECT around = coarse;
  // The coarse pass can miss up to kStep - 1 pixels at each edge, so the search widens by a full
  // step, then is clipped to the window.
  InflateRect(&around, kStep, kStep);
  IntersectRect(&around, &around, &outer);
  // Halfway between the first and last pixel hit. With the window's left at 0 and an area covering
  // x from 100 up to 120, the coarse pass hits 102 to 117, giving left 102, right 118 and mid_x
  // 109. The widened row runs from 99 to 121 and finds the true edges, 100 and 120.
  const int mid_x = (coarse.left + coarse.right - 1) / 2;
  const int mid_y = (coarse.top + coarse.bottom - 1) / 2;
  RECT row{}, column{};
  if (!ScanHitTest(hwnd, RECT{around.left, mid_y, around.right, mid_y + 1}, client, 1, hit, &row)) return false;
  if (!ScanHitTest(hwnd, RECT{mid_x, around.top, mid_x + 1, around.bottom}, client, 1, hit, &column)) return false;
  const RECT fine{row.left, column.top, row.right, column.bottom};
  // The outputs are written only after all three scans succeed, so a false return leaves them
  // untouched.
  middle->x = (fine.left + fine.right) / 2;
  middle->y = (fine.top + fine.bottom) / 2;
  if (area) *area = fine;
  return true;
}

}  // namespace e2e
