// The message loop's pre-translate step, inside the test program's own
// process: a message is offered to the object bound to the window it is for,
// then to those of its parents, up to the top-level window and on to the
// owner of a popup (as the message dialog is owned by the setup window); the
// first that takes it ends the walk. A window without an object (a system
// class, as the push button) is passed over, as is one whose object was
// unbound.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ui/window.h"

namespace {

// An object that writes down that it was asked, and takes a message or not.
class Recorder : public ui::TWindowBase {
 public:
  Recorder(const char* name, std::vector<std::string>* asked) : name_(name), asked_(asked) {}
  bool PreTranslateMessage(MSG&) override {
    asked_->push_back(name_);
    return takes;
  }
  bool takes = false;

 private:
  const char* name_;
  std::vector<std::string>* asked_;
};

// An owner window; a popup it owns; a child of the popup; a push button in
// the child, which has no object of its own. Hidden: nothing needs a look.
class PreTranslate : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PreTranslateProbe";
    RegisterClassA(&wc);  // fails harmlessly for every test after the first
    owner_window_ = CreateWindowExA(0, "PreTranslateProbe", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                    nullptr, wc.hInstance, nullptr);
    popup_window_ = CreateWindowExA(0, "PreTranslateProbe", "popup", WS_POPUP | WS_CAPTION, 0, 0, 200, 100,
                                    owner_window_, nullptr, wc.hInstance, nullptr);
    child_window_ = CreateWindowExA(0, "PreTranslateProbe", "child", WS_CHILD, 0, 0, 100, 50, popup_window_, nullptr,
                                    wc.hInstance, nullptr);
    button_ = CreateWindowExA(0, "BUTTON", "&Go", WS_CHILD | BS_PUSHBUTTON, 0, 0, 50, 20, child_window_, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_TRUE(owner_window_ && popup_window_ && child_window_ && button_);
    owner_.BindWindow(owner_window_);
    popup_.BindWindow(popup_window_);
    child_.BindWindow(child_window_);
  }
  void TearDown() override {
    if (owner_window_) DestroyWindow(owner_window_);  // the popup and its children go with it
  }
  Recorder* ByName(const std::string& name) {
    if (name == "owner") return &owner_;
    if (name == "popup") return &popup_;
    if (name == "child") return &child_;
    return nullptr;
  }
  HWND WindowByName(const std::string& name) const {
    if (name == "owner") return owner_window_;
    if (name == "popup") return popup_window_;
    if (name == "child") return child_window_;
    if (name == "button") return button_;
    return nullptr;  // a message for the thread, not for a window
  }

  std::vector<std::string> asked_;
  Recorder owner_{"owner", &asked_};
  Recorder popup_{"popup", &asked_};
  Recorder child_{"child", &asked_};
  HWND owner_window_ = nullptr;
  HWND popup_window_ = nullptr;
  HWND child_window_ = nullptr;
  HWND button_ = nullptr;
};

struct Walk {
  const char* name;
  const char* message_for;  // the window msg.hwnd names ("" for none)
  const char* taker;        // the object that takes the message ("" for none)
  const char* unbound;      // an object unbound before ("" for none)
  std::vector<std::string> asked;
  bool taken;
};

TEST_F(PreTranslate, AsksTheWindowThenItsParentsAndTheOwnerUntilOneTakesTheMessage) {
  const Walk kWalks[] = {
      {"a button's key, nobody takes it", "button", "", "", {"child", "popup", "owner"}, false},
      {"a button's key, the popup takes it", "button", "popup", "", {"child", "popup"}, true},
      {"a button's key, its parent takes it", "button", "child", "", {"child"}, true},
      {"the popup's own message", "popup", "", "", {"popup", "owner"}, false},
      {"the owner's own message: no child is asked", "owner", "", "", {"owner"}, false},
      {"a button's key, its parent unbound", "button", "owner", "child", {"popup", "owner"}, true},
      {"a message for the thread", "", "owner", "", {}, false},
  };
  for (const Walk& walk : kWalks) {
    SCOPED_TRACE(walk.name);
    asked_.clear();
    owner_.takes = popup_.takes = child_.takes = false;
    if (Recorder* taker = ByName(walk.taker)) taker->takes = true;
    if (*walk.unbound) ui::TWindowBase::UnbindWindow(WindowByName(walk.unbound));
    MSG msg{};
    msg.hwnd = WindowByName(walk.message_for);
    msg.message = WM_KEYDOWN;
    msg.wParam = 'G';
    EXPECT_EQ(ui::PreTranslateUpTheParents(msg), walk.taken);
    EXPECT_EQ(asked_, walk.asked);
    if (*walk.unbound) ByName(walk.unbound)->BindWindow(WindowByName(walk.unbound));
  }
}

TEST_F(PreTranslate, FindsTheBoundObjectOfAWindowAndNoneForAnother) {
  EXPECT_EQ(ui::TWindowBase::FromHandle(child_window_), &child_);
  EXPECT_EQ(ui::TWindowBase::FromHandle(owner_window_), &owner_);
  EXPECT_EQ(ui::TWindowBase::FromHandle(button_), nullptr);
  ui::TWindowBase::UnbindWindow(child_window_);
  EXPECT_EQ(ui::TWindowBase::FromHandle(child_window_), nullptr);
}

// The double-byte state of one window's character input: each half of a
// double-byte character is a half, a single-byte character is none, and
// only character messages count. Under the code page of the run: a lead
// byte there, or none (the test then sees single bytes only).
TEST(DoubleByteInput, TakesLeadAndTrailByteAsHalvesAndNothingElse) {
  BYTE lead = 0;
  for (int b = 0x81; b <= 0xFE && !lead; ++b)
    if (IsDBCSLeadByte(static_cast<BYTE>(b))) lead = static_cast<BYTE>(b);
  auto character = [](UINT message, BYTE byte) {
    MSG msg{};
    msg.message = message;
    msg.wParam = byte;
    return msg;
  };
  ui::DoubleByteInput input;
  EXPECT_FALSE(input.IsHalf(character(WM_CHAR, 'E')));
  EXPECT_FALSE(input.IsHalf(character(WM_KEYDOWN, 'E')));
  if (!lead) GTEST_SKIP() << "the ANSI code page " << GetACP() << " is single-byte";
  EXPECT_TRUE(input.IsHalf(character(WM_CHAR, lead)));
  // A key message between the halves leaves the state as it is.
  EXPECT_FALSE(input.IsHalf(character(WM_KEYUP, 'E')));
  EXPECT_TRUE(input.IsHalf(character(WM_SYSCHAR, 'E'))) << "the trail byte E was taken for a letter";
  EXPECT_FALSE(input.IsHalf(character(WM_CHAR, 'E'))) << "the state did not end with the trail byte";
  // A trail byte that is itself a lead byte value is still the trail byte.
  EXPECT_TRUE(input.IsHalf(character(WM_CHAR, lead)));
  EXPECT_TRUE(input.IsHalf(character(WM_CHAR, lead)));
  EXPECT_FALSE(input.IsHalf(character(WM_CHAR, 'R')));
}

}  // namespace
