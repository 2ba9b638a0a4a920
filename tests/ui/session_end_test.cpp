// The end of a session while the modal message dialog is open, in a program
// of the class layer alone (session_probe.cpp, started as the end-to-end
// tests start the launcher, with their harness): a log-off ends the program
// at once with exit code 0, acting on no answer, and its teardown gives no
// activation back to the dying main form; a cancelled log-off leaves the
// program running, and the dialog still answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "harness.h"

namespace {

using e2e::Launcher;

// Long enough for a slow start; a program left running would outlast it.
constexpr DWORD kExitTimeoutMs = 20000;

// The probe, started in a folder of its own for its record, with the dialog
// open over its form and the focus on Cancel.
class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = e2e::WorkDir() + "\\" + name;
    CreateDirectoryA(folder_.c_str(), nullptr);
    ASSERT_TRUE(probe_.Start(e2e::LauncherPath(), folder_));
    ASSERT_TRUE(e2e::WaitFor([&] {
      form_ = probe_.VisibleWindowOfClass("TTwoButtonForm");
      return form_ && GetForegroundWindow() == form_ && probe_.Focus() != nullptr;
    })) << "the probe's form never took the keyboard";
    e2e::ClickCentre(e2e::FindButton(form_, "&Quit"));
    ASSERT_TRUE(e2e::WaitFor([&] {
      dialog_ = probe_.VisibleWindowOfClass("#32770");
      cancel_ = dialog_ ? e2e::FindButton(dialog_, "Cancel") : nullptr;
      retry_ = dialog_ ? e2e::FindButton(dialog_, "&Retry") : nullptr;
      return cancel_ && retry_ && probe_.Focus() == cancel_;
    })) << "the dialog did not open with the focus on Cancel";
    ASSERT_FALSE(IsWindowEnabled(form_)) << "the dialog is not modal";
  }

  std::string Record() const { return e2e::ReadFileBytes(folder_ + "\\record.txt"); }

  std::string folder_;
  Launcher probe_;
  HWND form_ = nullptr;
  HWND dialog_ = nullptr;
  HWND cancel_ = nullptr;
  HWND retry_ = nullptr;
};

TEST_F(SessionEnd, LogOffWithTheDialogOpenEndsWithZeroActingOnNothing) {
  e2e::EndTheSession(probe_, ENDSESSION_LOGOFF);
  EXPECT_EQ(probe_.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_FALSE(probe_.Running()) << "still running";
  EXPECT_TRUE(probe_.TopLevelWindows(false).empty()) << "windows of the program are left";
  const std::string record = Record();
  EXPECT_EQ(record.find("answer: Retry"), std::string::npos) << "a log-off acted as Retry:\n" << record;
  EXPECT_EQ(record.find("teardown:"), std::string::npos) << record;
}

TEST_F(SessionEnd, CancelledLogOffKeepsTheProgramAndTheDialogStillAnswers) {
  e2e::EndTheSession(probe_, ENDSESSION_LOGOFF, false);
  // The dialog still takes the keyboard: Tab moves the focus to Retry, and
  // Enter answers with it.
  e2e::PressKey(VK_TAB);
  const bool moved = e2e::WaitFor([&] { return !probe_.Running() || probe_.Focus() == retry_; });
  ASSERT_TRUE(probe_.Running()) << "the program ended with exit code " << probe_.WaitForExit(0);
  ASSERT_TRUE(moved) << "the focus did not reach Retry";
  e2e::PressKey(VK_RETURN);
  EXPECT_TRUE(e2e::WaitFor([&] { return Record().find("answer: Retry") != std::string::npos; }))
      << "no answer came back: " << Record();
  EXPECT_TRUE(e2e::WaitFor([&] { return !IsWindow(dialog_) && IsWindowEnabled(form_); }))
      << "the dialog stayed, or the form stayed disabled";
  EXPECT_EQ(Record(), "answer: Retry\r\n");
  // And it still ends as a program does: its form closed, exit code 0.
  PostMessageA(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(probe_.WaitForExit(kExitTimeoutMs), 0u);
}

}  // namespace
