// What Next starts, from every kind of working directory a disc or a
// download folder can give the launcher, and by every way of choosing Next.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "setup_program.h"

namespace {

using namespace e2e;

using LaunchSetup = SetupProgramTest;

void ClickNext(Launcher&, HWND form) { ClickCentre(FindButton(form, "(&N)Next->")); }

TEST_F(LaunchSetup, PlainFolderStartsQuotedPathWithShowAndLauncherGoneFirst) {
  const std::wstring dir = root_ + L"\\plain";
  ASSERT_TRUE(MakeFolder(dir));
  ASSERT_TRUE(PlaceProbe(dir + L"\\Start.Exe"));
  const auto starts = Run(dir, ClickNext, true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].command_line, "\"" + Utf8(dir) + "\\Start.Exe\"");
  EXPECT_EQ(starts[0].directory, Utf8(dir));
  EXPECT_TRUE(starts[0].flags & STARTF_USESHOWWINDOW);
  EXPECT_EQ(starts[0].show, static_cast<unsigned long>(SW_SHOW));
  EXPECT_FALSE(starts[0].setup_window_visible) << "the setup window was still visible when Start.Exe began";
  // The launcher has ended; the setup program runs on.
  HANDLE probe = OpenProcess(SYNCHRONIZE, FALSE, starts[0].pid);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(WaitForSingleObject(probe, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "Start.Exe did not run on";
  CloseHandle(probe);
}

// The runner maps drive Q: to a folder of its own.
TEST_F(LaunchSetup, DriveRootKeepsBothBackslashes) {
  ASSERT_TRUE(PlaceProbe(L"Q:\\Start.Exe")) << "drive Q: is not mapped";
  const auto starts = Run(L"Q:\\", ClickNext, true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].command_line, "\"Q:\\\\Start.Exe\"");
  EXPECT_EQ(starts[0].module, "Q:\\Start.Exe");
}

TEST_F(LaunchSetup, BlanksInPathNeverStartALeadingPiece) {
  // Unquoted, "<root>\my setup files\Start.Exe" would be tried as
  // "<root>\my.exe" and "<root>\my setup.exe" first.
  const std::wstring dir = root_ + L"\\my setup files";
  ASSERT_TRUE(MakeFolder(dir));
  ASSERT_TRUE(PlaceProbe(dir + L"\\Start.Exe"));
  ASSERT_TRUE(PlaceProbe(root_ + L"\\my.exe"));
  ASSERT_TRUE(PlaceProbe(root_ + L"\\my setup.exe"));
  ASSERT_TRUE(PlaceProbe(root_ + L"\\my"));
  const auto starts = Run(dir, ClickNext, true);
  ASSERT_EQ(starts.size(), 1u) << "more than one program started";
  EXPECT_EQ(starts[0].module, Utf8(dir) + "\\Start.Exe");
}

struct NothingStartsCase {
  const char* name;
  // Makes the working directory under root (returned), with what it holds.
  bool (*prepare)(const std::wstring& root, const std::wstring& launcher_folder, std::wstring* cwd);
};

const NothingStartsCase kNothingStarts[] = {
    {"NoStartExe",
     [](const std::wstring& root, const std::wstring&, std::wstring* cwd) {
       *cwd = root + L"\\empty";
       return MakeFolder(*cwd);
     }},
    {"FolderNamedStartExe",
     [](const std::wstring& root, const std::wstring&, std::wstring* cwd) {
       *cwd = root + L"\\folder";
       return MakeFolder(*cwd) && MakeFolder(*cwd + L"\\Start.Exe");
     }},
    {"StartExeNotAProgram",
     [](const std::wstring& root, const std::wstring&, std::wstring* cwd) {
       *cwd = root + L"\\text";
       return MakeFolder(*cwd) && WriteText(*cwd + L"\\Start.Exe", "this is not a program\r\n");
     }},
    {"StartExeBesideLauncherOnly",
     // Start.Exe is looked for in the working directory, never beside the
     // launcher's own program file.
     [](const std::wstring& root, const std::wstring& launcher_folder, std::wstring* cwd) {
       *cwd = root + L"\\elsewhere";
       return MakeFolder(*cwd) && PlaceProbe(launcher_folder + L"\\Start.Exe");
     }},
};

class NothingStarts : public LaunchSetup, public ::testing::WithParamInterface<NothingStartsCase> {};

TEST_P(NothingStarts, WindowClosesExitZeroNoMessage) {
  std::wstring cwd;
  ASSERT_TRUE(GetParam().prepare(root_, root_ + L"\\launcher", &cwd));
  const auto starts = Run(cwd, ClickNext, false);
  EXPECT_TRUE(starts.empty()) << "started " << starts[0].module;
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingStarts, ::testing::ValuesIn(kNothingStarts),
                         [](const ::testing::TestParamInfo<NothingStartsCase>& param_info) { return param_info.param.name; });

// A folder name the ANSI code page cannot spell. The code page's best-fit
// mapping turns "Ωmega" into "Omega": the ANSI text then names a sibling
// folder, whose Start.Exe must never run.
TEST_F(LaunchSetup, NameOutsideCodePageNeverStartsAnotherProgram) {
  const std::wstring dir = root_ + L"\\\x03A9mega";
  const std::wstring decoy = root_ + L"\\Omega";
  ASSERT_TRUE(MakeFolder(dir));
  ASSERT_TRUE(MakeFolder(decoy));
  ASSERT_TRUE(PlaceProbe(dir + L"\\Start.Exe"));
  ASSERT_TRUE(PlaceProbe(decoy + L"\\Start.Exe"));
  const auto starts = Run(dir, ClickNext, false);
  for (const auto& s : starts) EXPECT_NE(s.module, Utf8(decoy) + "\\Start.Exe") << "the decoy started";
  // What the system does here, recorded: the ANSI text does not name the
  // folder, so nothing is started.
  EXPECT_TRUE(starts.empty());
  std::printf("non-ANSI folder: %zu program(s) started\n", starts.size());
}

// The directory's ANSI text needs more than 260 bytes (a double-byte code
// page: 146 characters, 287 bytes). Run with a Japanese locale.
TEST_F(LaunchSetup, DirectoryLongerThanBufferStartsNothing) {
  ASSERT_EQ(GetACP(), 932u) << "this case runs under a double-byte code page";
  std::wstring dir = root_;
  for (int part = 0; part < 3; ++part) {
    dir += L"\\" + std::wstring(47, L'\x65E5');
    ASSERT_TRUE(MakeFolder(dir));
  }
  char ansi[600];
  const int ansi_length = WideCharToMultiByte(CP_ACP, 0, dir.c_str(), -1, ansi, sizeof(ansi), nullptr, nullptr);
  ASSERT_GT(ansi_length, 261) << "the directory's ANSI text fits the buffer";
  ASSERT_TRUE(PlaceProbe(dir + L"\\Start.Exe"));
  const auto starts = Run(dir, ClickNext, false);
  EXPECT_TRUE(starts.empty()) << "started " << starts[0].module;
}

// Every way of choosing Next gives what a click gives.
struct Way {
  const char* name;
  bool tab_first;  // focus on Exit Setup before
  WORD held;       // a key held down meanwhile, or 0
  WORD key;        // 0: a click on Next
};

const Way kWays[] = {
    {"Click", false, 0, 0},
    {"Enter", false, 0, VK_RETURN},
    {"Space", false, 0, VK_SPACE},
    {"N", false, VK_SHIFT, 'N'},
    {"n", false, 0, 'N'},
    {"AltN", false, VK_MENU, 'N'},
    {"NFromExitSetup", true, VK_SHIFT, 'N'},
    {"nFromExitSetup", true, 0, 'N'},
    {"AltNFromExitSetup", true, VK_MENU, 'N'},
};

class ChooseNext : public LaunchSetup, public ::testing::WithParamInterface<Way> {};

TEST_P(ChooseNext, StartsSetupOnce) {
  const Way way = GetParam();
  const std::wstring dir = root_ + L"\\plain";
  ASSERT_TRUE(MakeFolder(dir));
  ASSERT_TRUE(PlaceProbe(dir + L"\\Start.Exe"));
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        if (way.tab_first) {
          PressKey(VK_TAB);
          HWND exit = FindButton(form, "(&E)Exit Setup");
          ASSERT_TRUE(WaitFor([&] { return launcher.Focus() == exit; })) << "Tab did not reach Exit Setup";
        }
        if (way.key == 0) ClickNext(launcher, form);
        else if (way.held) PressChord({way.held}, way.key);
        else PressKey(way.key);
      },
      true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].command_line, "\"" + Utf8(dir) + "\\Start.Exe\"");
  EXPECT_EQ(starts[0].show, static_cast<unsigned long>(SW_SHOW));
}

INSTANTIATE_TEST_SUITE_P(Ways, ChooseNext, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& param_info) { return param_info.param.name; });

}  // namespace
