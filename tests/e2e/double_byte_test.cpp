// The launcher on a system whose ANSI code page is double-byte (932 Japanese,
// 936 Chinese): a character there is one byte, or a lead byte and a trail
// byte, and a trail byte can read as '\' or as an ASCII letter. The taskbar
// title, the keys and the start of the setup program must take the
// characters whole. Run under a Japanese or a Chinese locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "setup_program.h"

namespace {

using namespace e2e;

// The text of a code page the cases use, each character chosen for its
// bytes there.
struct CodePageText {
  UINT code_page;
  const wchar_t* trail_e;     // trail bytes 'E' and 'e'
  const wchar_t* trail_n;     // trail bytes 'N' and 'n'
  const wchar_t* trail_r;     // trail bytes 'R' and 'r'
  const wchar_t* others;      // trail bytes 0x5C, full-width Ｅ and Ｎ
  const wchar_t* folder;      // a folder name with a 0x5C trail byte and a blank
  const wchar_t* lead_piece;  // the folder name up to its blank
};

const CodePageText kTexts[] = {
    // ウ 83 45, テ 83 65 | ク 83 4E, ハ 83 6E | コ 83 52, ビ 83 72 |
    // 表 95 5C, ソ 83 5C, Ｅ 82 64, Ｎ 82 6D, ｴ B4 (one byte) | 表示 95 5C 8E A6
    {932, L"ウテ", L"クハ", L"コビ", L"表ソＥＮｴ", L"表示 フォルダ", L"表示"},
    // 僂 83 45, 乪 81 65 | 僋 83 4E, 乶 81 6E | 僐 83 52, 乺 81 72 |
    // 運 DF 5C, 乗 81 5C, Ｅ A3 C5, Ｎ A3 CE | 運行 DF 5C D0 D0
    {936, L"僂乪", L"僋乶", L"僐乺", L"運乗ＥＮ", L"運行 目錄", L"運行"},
};

const CodePageText* TextOfThisCodePage() {
  for (const auto& t : kTexts)
    if (t.code_page == GetACP()) return &t;
  return nullptr;
}

// The ANSI bytes of text; empty when the code page cannot spell it exactly.
std::string Ansi(const std::wstring& text) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, &lossy);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      &lossy);
  return lossy ? std::string() : out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The cases stand on the bytes above: each character of text is double-byte
// in this code page and ends in the trail byte it was chosen for.
::testing::AssertionResult EndsInTrailBytes(const wchar_t* text, const char* trail_bytes) {
  const std::string bytes = Ansi(text);
  std::string trails;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (!IsDBCSLeadByte(static_cast<BYTE>(bytes[i]))) break;
    trails += bytes[i + 1];
  }
  if (trails == trail_bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Utf8(text) << " is " << Hex(bytes) << " in code page " << GetACP();
}

class DoubleByte : public SetupProgramTest {
 protected:
  void SetUp() override {
    SetupProgramTest::SetUp();
    text_ = TextOfThisCodePage();
    ASSERT_NE(text_, nullptr) << "code page " << GetACP() << " is no double-byte code page of these cases";
    ASSERT_TRUE(EndsInTrailBytes(text_->trail_e, "Ee"));
    ASSERT_TRUE(EndsInTrailBytes(text_->trail_n, "Nn"));
    ASSERT_TRUE(EndsInTrailBytes(text_->trail_r, "Rr"));
    ASSERT_EQ(Ansi(text_->lead_piece).substr(1, 1), "\\") << "the folder's first trail byte is no 0x5C";
  }
  const CodePageText* text_ = nullptr;
};

// ---------------------------------------------------------------- the title

// The system's own title rule for an ANSI path: the last '\' and the first
// dot found as characters (CharNextA), the characters after the first
// lowered by the system's ANSI lower-casing (CharLowerA on a string).
std::string SystemTitle(const std::string& path) {
  const char* name = path.c_str();
  for (const char* p = name; *p; p = CharNextA(p))
    if (*p == '\\') name = p + 1;
  std::string title = name;
  for (const char* p = title.c_str(); *p; p = CharNextA(p)) {
    if (*p == '.') {
      title.erase(static_cast<size_t>(p - title.c_str()));
      break;
    }
  }
  if (!title.empty()) CharLowerA(CharNextA(&title[0]));
  return title;
}

struct TitleCase {
  UINT code_page;
  const wchar_t* path;      // under the test's folder: a subfolder and the program's name
  const wchar_t* expected;  // what a person expects to read, or null: the system's rule alone
};

const TitleCase kTitles[] = {
    // 表示 95 5C 8E A6: the trail byte 5C is no folder separator.
    {932, L"表示.exe", L"表示"},
    // セットアップ 83 5A 83 62 83 67 83 41 83 62 83 76: trail bytes in the letter range.
    {932, L"セットアップ.exe", L"セットアップ"},
    {932, L"ソフト.SETUP.V2.EXE", L"ソフト"},  // ソ 83 5C, several dots
    {932, L"ＳＥＴＵＰ.EXE", nullptr},        // full-width letters, 82 72 82 64 ...
    {932, L"表SETUP.EXE", L"表setup"},        // lowered from the second character on
    {932, L"Setupウ表示.exe", L"Setupウ表示"},
    {932, L"ドライバSETUP.exe", L"ドライバsetup"},
    {932, L"ｾｯﾄｱｯﾌﾟ.exe", L"ｾｯﾄｱｯﾌﾟ"},  // half-width katakana: one byte each
    {932, L"表示 フォルダ\\SETUP.EXE", L"Setup"},
    // 運行 DF 5C D0 D0, 設定 D4 4F B6 A8 (trail byte 'O'), 安裝 B0 B2 D1 62.
    {936, L"運行.exe", L"運行"},
    {936, L"設定.EXE", L"設定"},
    {936, L"安裝程式.SETUP.EXE", L"安裝程式"},
    {936, L"ＳＥＴＵＰ.EXE", nullptr},  // A3 D3 A3 C5 ...
    {936, L"運SETUP.EXE", L"運setup"},
    {936, L"驅動SETUP.exe", L"驅動setup"},
    {936, L"運行 目錄\\SETUP.EXE", L"Setup"},
};

TEST_F(DoubleByte, TaskbarTitleTakesCharactersWhole) {
  int n = 0, ran = 0;
  for (const auto& c : kTitles) {
    if (c.code_page != GetACP()) continue;
    ++ran;
    SCOPED_TRACE(Utf8(c.path));
    // Each copy in a folder of its own, so that names differing only in
    // case stay apart.
    const std::wstring case_dir = root_ + L"\\title" + std::to_wstring(++n);
    const std::wstring path = case_dir + L"\\" + c.path;
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    ASSERT_TRUE(MakeFolder(case_dir));
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(CopyFileW(launcher_copy_.c_str(), path.c_str(), FALSE)) << "cannot copy the launcher";
    const std::string ansi_path = Ansi(path);
    ASSERT_FALSE(ansi_path.empty()) << "the code page cannot spell the path";
    Launcher launcher;
    ASSERT_TRUE(launcher.StartW(path, folder));
    ASSERT_NE(launcher.WaitForForm(), nullptr);
    HWND app = launcher.AppWindow();
    ASSERT_NE(app, nullptr) << "no application window";
    const std::string title = TextOf(app);
    EXPECT_EQ(title, SystemTitle(ansi_path)) << "title " << Hex(title) << ", the system's rule gives "
                                             << Hex(SystemTitle(ansi_path));
    if (c.expected) {
      EXPECT_EQ(title, Ansi(c.expected)) << "title " << Hex(title) << " reads " << Utf8(Widen(title));
    }
    std::printf("cp%u %s -> %s\n", GetACP(), Utf8(c.path).c_str(), Utf8(Widen(title)).c_str());
    PostMessageA(launcher.Form(), WM_CLOSE, 0, 0);
    EXPECT_EQ(launcher.WaitForExit(), 0u);
  }
  EXPECT_GT(ran, 0);
}

// ---------------------------------------------------------------- keys

// Types text as an input method does: each character as a whole
// (KEYEVENTF_UNICODE). Under Wine an ANSI window receives a double-byte
// character as two WM_CHAR messages, lead byte then trail byte.
void Type(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t ch : text) {
    for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = static_cast<WORD>(ch);
      input.ki.dwFlags = KEYEVENTF_UNICODE | up;
      inputs.push_back(input);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// After typed text, Tab: the keys are taken in order, so once the focus has
// moved from `from` to `to`, everything typed before was handled.
::testing::AssertionResult TypedWithoutEffect(Launcher& launcher, const std::wstring& text, HWND from, HWND to,
                                              const std::wstring& log) {
  if (launcher.Focus() != from) return ::testing::AssertionFailure() << "the focus is not where the case starts";
  const std::vector<HWND> windows = launcher.TopLevelWindows(true);
  Type(text);
  PressKey(VK_TAB);
  const bool moved = WaitFor([&] { return launcher.Focus() == to || !launcher.Running(); }, 10000);
  if (!ReadProbeLog(log).empty()) return ::testing::AssertionFailure() << Utf8(text) << " started the setup program";
  if (!launcher.Running()) return ::testing::AssertionFailure() << Utf8(text) << " ended the launcher";
  if (launcher.TopLevelWindows(true) != windows)
    return ::testing::AssertionFailure() << Utf8(text) << " opened or closed a window";
  if (!moved || launcher.Focus() != to)
    return ::testing::AssertionFailure() << "Tab after " << Utf8(text) << " did not move the focus";
  return ::testing::AssertionSuccess();
}

enum class Outcome { kDialog, kStart };

struct KeyCase {
  const char* name;
  const wchar_t* CodePageText::*typed;  // typed first, with the focus on Next
  WORD held;                            // then this chord
  WORD key;
  Outcome outcome;
};

const KeyCase kKeys[] = {
    {"E", &CodePageText::trail_e, VK_SHIFT, 'E', Outcome::kDialog},
    {"e", &CodePageText::trail_e, 0, 'E', Outcome::kDialog},
    {"AltE", &CodePageText::trail_e, VK_MENU, 'E', Outcome::kDialog},
    {"N", &CodePageText::trail_n, VK_SHIFT, 'N', Outcome::kStart},
    {"n", &CodePageText::trail_n, 0, 'N', Outcome::kStart},
    {"AltN", &CodePageText::trail_n, VK_MENU, 'N', Outcome::kStart},
    {"eAfterOthers", &CodePageText::others, 0, 'E', Outcome::kDialog},
    {"nAfterOthers", &CodePageText::others, 0, 'N', Outcome::kStart},
};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

class DoubleByteKeys : public DoubleByte, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DoubleByteKeys, TrailBytesPressNothingAndTheMnemonicStillDoes) {
  const KeyCase& k = GetParam();
  const std::wstring dir = FolderWithSetup(L"disc");
  const std::wstring typed = text_->*k.typed;
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const HWND next = FindButton(form, "(&N)Next->");
        const HWND exit = FindButton(form, "(&E)Exit Setup");
        ASSERT_TRUE(WaitFor([&] { return launcher.Focus() == next; })) << "the focus is not on Next";
        ASSERT_TRUE(TypedWithoutEffect(launcher, typed, next, exit, log_));
        if (k.held) PressChord({k.held}, k.key);
        else PressKey(k.key);
        if (k.outcome == Outcome::kDialog) {
          ASSERT_TRUE(WaitFor([&] { return launcher.VisibleWindowOfClass("#32770") != nullptr; }))
              << "Exit Setup was not pressed";
          PressKey(VK_ESCAPE);
        }
      },
      k.outcome == Outcome::kStart);
  if (k.outcome == Outcome::kStart) {
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].command_line, QuotedSetupPath(dir));
  } else {
    EXPECT_TRUE(starts.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Mnemonics, DoubleByteKeys, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& param_info) { return param_info.param.name; });

// In the confirmation dialog: R and r press Retry, trail bytes 'R' and 'r'
// do not.
TEST_F(DoubleByte, DialogTrailBytesPressNothingAndRStillPressesRetry) {
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        ClickCentre(FindButton(form, "(&E)Exit Setup"));
        HWND dialog = nullptr, cancel = nullptr, retry = nullptr;
        ASSERT_TRUE(WaitFor([&] {
          dialog = launcher.VisibleWindowOfClass("#32770");
          cancel = dialog ? FindButton(dialog, "Cancel") : nullptr;
          retry = dialog ? FindButton(dialog, "&Retry") : nullptr;
          return retry && launcher.Focus() == cancel;
        })) << "the dialog did not open with the focus on Cancel";
        ASSERT_TRUE(TypedWithoutEffect(launcher, text_->trail_r, cancel, retry, log_));
        PressKey(VK_TAB);
        ASSERT_TRUE(WaitFor([&] { return launcher.Focus() == cancel; }));
        PressKey('R');
      },
      true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].command_line, QuotedSetupPath(dir));
}

// ---------------------------------------------------------------- Next

// Next from a folder whose name has a 0x5C trail byte and a blank starts
// that folder's Start.Exe, never a program named after the piece before
// the blank.
TEST_F(DoubleByte, NextFromFolderWithBackslashTrailByteStartsItsSetup) {
  const std::wstring dir = FolderWithSetup(text_->folder);
  ASSERT_TRUE(PlaceProbe(root_ + L"\\" + text_->lead_piece + L".exe"));
  const auto starts =
      Run(dir, [](Launcher&, HWND form) { ClickCentre(FindButton(form, "(&N)Next->")); }, true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].module, Utf8(dir) + "\\Start.Exe");
  EXPECT_EQ(starts[0].command_line, QuotedSetupPath(dir));
  EXPECT_EQ(starts[0].directory, Utf8(dir));
}

}  // namespace
