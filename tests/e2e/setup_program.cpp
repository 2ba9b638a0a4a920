/*
 * Runs a copy of the launcher for each test and tells what it started, from a log and from the
 * processes and windows before and after. SetUp makes the test's folder and puts the log path and
 * an event's name into the environment; this has to come before Run, since a child process gets
 * its environment when it is created. Run hands the setup window to act, waits for the launcher to
 * end and returns the log read by ReadProbeLog. TearDown sets the event, then waits for the logged
 * processes.
 */
#include "setup_program.h"

#include <tlhelp32.h>

#include <set>
#include <utility>

namespace e2e {

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminator is counted, and empty text gives n = 0 and an empty result. Input is taken as ANSI
// code page text, while Utf8 writes UTF-8.
std::wstring Widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

namespace {

std::wstring TestsFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\'));
}

// Keeps empty fields, which the field count in ReadProbeLog relies on: "a||b" split at '|' gives
// three fields, the middle one empty. An empty line gives one empty field, not none.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(sep, start);
    fields.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// The visible top-level windows of every process.
std::set<HWND> VisibleWindows() {
  const std::vector<HWND> windows = VisibleTopLevelWindows();
  return std::set<HWND>(windows.begin(), windows.end());
}

// Process id and image path of every running process.
std::vector<std::pair<DWORD, std::wstring>> Processes() {
  std::vector<std::pair<DWORD, std::wstring>> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    std::wstring image = entry.szExeFile;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      wchar_t path[2048];
      // Capacity in characters going in, length without the terminator coming out, so it is set
      // anew for each process.
      DWORD size = 2048;
      if (QueryFullProcessImageNameW(process, 0, path, &size)) image.assign(path, size);
      CloseHandle(process);
    }
    out.emplace_back(entry.th32ProcessID, image);
  }
  CloseHandle(snapshot);
  return out;
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail) {
  const size_t n = wcslen(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

}  // namespace

std::vector<ProbeStart> ReadProbeLog(const std::wstring& log) {
  std::vector<ProbeStart> starts;
  // Without write sharing the open would fail while another process has the log open for writing.
  // A log that does not exist yet gives an empty list, which Run polls on.
  HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return starts;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  for (const std::string& line : Split(text, '\n')) {
    const std::vector<std::string> f = Split(line, '|');
    // A record is seven fields, so six separators; the empty piece after a last newline has one
    // field and is dropped here.
    if (f.size() != 7) continue;
    ProbeStart s;
    s.module = f[0];
    s.command_line = f[1];
    s.directory = f[2];
    s.flags = std::stoul(f[3]);
    s.show = std::stoul(f[4]);
    s.setup_window_visible = f[5] == "1";
    s.pid = static_cast<DWORD>(std::stoul(f[6]));
    starts.push_back(s);
  }
  return starts;
}

const char kConfirmMessage[] =
    "Setup is not complete,if you quit the Setup program now, The program will not be installed,To continue "
    "installing, Click Retry,To quit the Setup program ,Click Cancel";

SIZE WrappedConfirmMessage(int width) {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  // Nothing is drawn: DT_CALCRECT sets r to the size of the wrapped text, so the width returned is
  // that of the widest line, not the one passed in.
  DrawTextA(dc, kConfirmMessage, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Creates only the last part of path, so SetUp makes root_ before the launcher folder in it. A
// folder left from an earlier run counts as success.
bool MakeFolder(const std::wstring& path) {
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool PlaceProbe(const std::wstring& path) {
  return CopyFileW((TestsFolder() + L"\\probe_start.exe").c_str(), path.c_str(), FALSE) != FALSE;
}

bool WriteText(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, text, lstrlenA(text), &written, nullptr);
  CloseHandle(file);
  return true;
}

void SetupProgramTest::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Numbered: test names that differ only in case ("N", "n") must not share
  // a folder on a file system that ignores case.
  static int count = 0;
  // The '/' in a parameterised test's name would split the path: suite "S/T" with test "Shows/0",
  // run third, becomes "3-S-T-Shows-0".
  std::string name = std::to_string(++count) + "-" + info->test_suite_name() + "." + info->name();
  for (char& c : name)
    if (c == '/' || c == '.') c = '-';
  root_ = Widen(WorkDir()) + L"\\" + Widen(name);
  ASSERT_TRUE(MakeFolder(root_));
  log_ = root_ + L"\\probe.log";
  // The process id keeps two test programs running at once from sharing one event.
  release_name_ = L"e2e-probe-release-" + std::to_wstring(GetCurrentProcessId()) + L"-" + Widen(name);
  // Manual-reset and unset at first: one SetEvent lets every waiting probe go, and later ones too.
  release_ = CreateEventW(nullptr, TRUE, FALSE, release_name_.c_str());
  // The launcher passes its environment on to what it starts.
  SetEnvironmentVariableW(L"E2E_PROBE_LOG", log_.c_str());
  SetEnvironmentVariableW(L"E2E_PROBE_RELEASE", release_name_.c_str());
  ASSERT_TRUE(MakeFolder(root_ + L"\\launcher"));
  launcher_copy_ = root_ + L"\\launcher\\Setup.exe";
  ASSERT_TRUE(CopyFileW(Widen(LauncherPath()).c_str(), launcher_copy_.c_str(), FALSE));
}

void SetupProgramTest::TearDown() {
  // Has to come before the waits, which would otherwise run into kTimeoutMs for a probe still
  // held.
  SetEvent(release_);  // lets the probes end
  // The next case starts on a desktop this one has left: every program it
  // started has ended, and nothing of it comes up later.
  for (const ProbeStart& start : ReadProbeLog(log_)) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, start.pid);
    if (!process) continue;  // already gone
    EXPECT_EQ(WaitForSingleObject(process, kTimeoutMs), WAIT_OBJECT_0)
        << "the started program " << start.module << " (process " << start.pid << ") did not end";
    CloseHandle(process);
  }
  CloseHandle(release_);
  SetEnvironmentVariableW(L"E2E_PROBE_LOG", nullptr);
  SetEnvironmentVariableW(L"E2E_PROBE_RELEASE", nullptr);
}

// Failures are recorded without stopping, as the ASSERT macros need a void function; the path is
// returned either way.
std::wstring SetupProgramTest::FolderWithSetup(const std::wstring& name) {
  const std::wstring dir = root_ + L"\\" + name;
  EXPECT_TRUE(MakeFolder(dir));
  EXPECT_TRUE(PlaceProbe(dir + L"\\Start.Exe"));
  return dir;
}

std::string SetupProgramTest::QuotedSetupPath(const std::wstring& cwd) {
  return "\"" + Utf8(cwd) + "\\Start.Exe\"";
}

std::vector<ProbeStart> SetupProgramTest::Run(const std::wstring& cwd,
                                              const std::function<void(Launcher&, HWND)>& act, bool expect_start) {
  Launcher launcher;
  EXPECT_TRUE(launcher.StartW(launcher_copy_, cwd)) << "cannot start the launcher in " << Utf8(cwd);
  HWND form = launcher.WaitForForm();
  EXPECT_NE(form, nullptr) << "no setup window";
  if (!form) return {};
  // A window just shown is visible before it is in front with the focus.
  EXPECT_TRUE(launcher.WaitUntilInFront(form)) << "the setup window never took the keyboard: " << DescribeForeground();
  // Taken with the setup window already up, so that only what comes after it counts as new.
  const std::set<HWND> windows_before = VisibleWindows();
  std::set<DWORD> processes_before;
  for (const auto& p : Processes()) processes_before.insert(p.first);
  act(launcher, form);
  // act has to bring the launcher to its end, for instance by answering its dialog; the checks
  // below rely on it being gone.
  EXPECT_EQ(launcher.WaitForExit(), 0u) << "launcher exit code";
  if (expect_start) {
    EXPECT_TRUE(WaitFor([&] { return !ReadProbeLog(log_).empty(); })) << "nothing was started";
    return ReadProbeLog(log_);
  }
  // Whatever the launcher asked the system to start existed before WinExec
  // returned, so before the launcher ended: a process (a probe waits for its
  // release, so it is still there) or the window of one.
  for (const auto& p : Processes()) {
    if (processes_before.count(p.first) || p.first == launcher.Pid()) continue;
    // Only these images fail the test, so an unrelated program starting meanwhile does not. The
    // root_ prefix is compared with case, the file names without.
    const bool ours = p.second.compare(0, root_.size(), root_) == 0 || EndsWithNoCase(p.second, L"\\Start.Exe");
    const bool loader = EndsWithNoCase(p.second, L"winevdm.exe") || EndsWithNoCase(p.second, L"\\start.exe") ||
                        EndsWithNoCase(p.second, L"cmd.exe");
    EXPECT_FALSE(ours || loader) << "started " << Utf8(p.second);
  }
  // Here any new window fails the test, whoever owns it; windows that have closed since are not
  // looked at.
  for (HWND hwnd : VisibleWindows()) {
    EXPECT_TRUE(windows_before.count(hwnd)) << "a window came up: \"" << TextOf(hwnd) << "\"";
  }
  return ReadProbeLog(log_);
}

}  // namespace e2e
