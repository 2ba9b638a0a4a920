/*
 * Opens a window and uses its idle callback to sample a watched window, that window's owner and
 * the foreground window, keeping a sample only when it differs from the last one kept. Watch sets
 * the targets and starts recording, Stop ends it and hands over the list. The list is shared
 * between the caller and the sampling callback, so lock_ guards it.
 */
#include "desktop_watch.h"

#include <cstdio>

namespace e2e {

DesktopWatch::DesktopWatch() {
  // The lock must exist before the window opens, since the idle callback enters it.
  InitializeCriticalSection(&lock_);
  ThreadWindow::Look look;
  look.class_name = "E2EAnotherProgram";
  look.title = "Another program";
  look.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  look.rect = RECT{0, 0, 240, 120};
  look.idle = LookWhileRecording;
  look.idle_data = this;
  window_.Open(look);
}

DesktopWatch::~DesktopWatch() {
  window_.Close();
  DeleteCriticalSection(&lock_);
}

bool DesktopWatch::LookWhileRecording(void* self) {
  auto* watch = static_cast<DesktopWatch*>(self);
  if (!watch->recording_) return false;
  watch->Look();
  return true;
}

void DesktopWatch::Look() {
  // One call for each reading: a short state can fall between two looks, and
  // the quicker the look, the fewer do. The watched window is top-level, so
  // its own WS_VISIBLE is whether it is shown (and a window that is gone
  // reads as hidden).
  State now;
  const bool enabled_before = IsWindowEnabled(owner_) != FALSE;
  now.shown = (GetWindowLongA(watched_, GWL_STYLE) & WS_VISIBLE) != 0;
  now.owner_enabled = IsWindowEnabled(owner_) != FALSE;
  // An enabled owner must exist, so IsWindow is asked only when the owner reads as disabled, which
  // a destroyed window does too.
  now.owner_exists = now.owner_enabled || IsWindow(owner_) != FALSE;
  now.foreground = GetForegroundWindow();
  if (enabled_before != now.owner_enabled) return;
  // Whose window it is, asked once for each foreground.
  if (now.foreground != last_foreground_) {
    // Cleared first, so that no foreground window, or a failed lookup, gives 0 and not the
    // previous window's process.
    last_foreground_process_ = 0;
    if (now.foreground) GetWindowThreadProcessId(now.foreground, &last_foreground_process_);
    last_foreground_ = now.foreground;
  }
  now.foreground_process = last_foreground_process_;
  EnterCriticalSection(&lock_);
  // Checked again under the lock: Stop may have run since LookWhileRecording read the flag, and a
  // late sample must not enter the list it emptied.
  if (recording_) {
    const State* last = states_.empty() ? nullptr : &states_.back();
    if (!last || last->shown != now.shown || last->owner_exists != now.owner_exists ||
        last->owner_enabled != now.owner_enabled || last->foreground != now.foreground) {
      states_.push_back(now);
    }
  }
  LeaveCriticalSection(&lock_);
}

void DesktopWatch::Watch(HWND window, HWND owner) {
  EnterCriticalSection(&lock_);
  watched_ = window;
  owner_ = owner;
  // Forgets the cached foreground, so the first look asks for its process afresh.
  last_foreground_ = nullptr;
  last_foreground_process_ = 0;
  states_.clear();
  InterlockedExchange(&recording_, 1);
  LeaveCriticalSection(&lock_);
  // Woken only after the flag is set, so that the callback finds recording on.
  window_.Wake();
}

std::vector<DesktopWatch::State> DesktopWatch::Stop() {
  EnterCriticalSection(&lock_);
  InterlockedExchange(&recording_, 0);
  std::vector<State> states;
  // The swap leaves states_ empty, so a second Stop without a new Watch returns nothing.
  states.swap(states_);
  LeaveCriticalSection(&lock_);
  return states;
}

std::string Describe(const std::vector<DesktopWatch::State>& states,
                     const std::vector<std::pair<HWND, const char*>>& names) {
  auto name = [&](HWND hwnd) -> std::string {
    if (!hwnd) return "none";
    for (const auto& n : names)
      if (n.first == hwnd) return n.second;
    char text[32];
    std::snprintf(text, sizeof(text), "window %p", static_cast<void*>(hwnd));
    return text;
  };
  std::string text;
  for (const DesktopWatch::State& s : states) {
    text += std::string("  shown: ") + (s.shown ? "yes" : "no") + ", owner: " +
            (!s.owner_exists ? "gone" : s.owner_enabled ? "enabled" : "disabled") +
            ", foreground: " + name(s.foreground) + "\n";
  }
  return text;
}

}  // namespace e2e
