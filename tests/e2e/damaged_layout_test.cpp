// A program file whose window layout (the TFORM1 resource) is damaged: the
// launcher shows no window, says what is wrong on its standard error and
// ends by itself with a failure code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::Launcher;

constexpr DWORD kExitTimeoutMs = 20000;

struct LayoutResource {
  std::string bytes;
  WORD language = 0;
  bool found = false;
};

BOOL CALLBACK FirstLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  *reinterpret_cast<WORD*>(param) = language;
  return FALSE;
}

// The TFORM1 resource of a program file, read without running it.
LayoutResource ReadLayout(const std::string& exe) {
  LayoutResource layout;
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return layout;
  if (HRSRC found = FindResourceA(module, "TFORM1", MAKEINTRESOURCEA(10))) {  // RT_RCDATA
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (data) {
      layout.bytes.assign(data, SizeofResource(module, found));
      EnumResourceLanguagesA(module, MAKEINTRESOURCEA(10), "TFORM1", FirstLanguage,
                             reinterpret_cast<LONG_PTR>(&layout.language));
      layout.found = true;
    }
  }
  FreeLibrary(module);
  return layout;
}

// Replaces the TFORM1 resource of exe (in the same language). Empty bytes
// leave the program file without any resource: a program file that lacks
// its layout.
bool WriteLayout(const std::string& exe, WORD language, const std::string& bytes) {
  HANDLE update = BeginUpdateResourceA(exe.c_str(), bytes.empty() ? TRUE : FALSE);
  if (!update) return false;
  if (!bytes.empty() && !UpdateResourceA(update, MAKEINTRESOURCEA(10), "TFORM1", language,
                                         const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()))) {
    EndUpdateResourceA(update, TRUE);
    return false;
  }
  return EndUpdateResourceA(update, FALSE) != FALSE;
}

// A property the window class does not know, as stored: its name as a short
// string, then an int8 value.
std::string UnknownProperty() { return std::string("\x06" "Wobble" "\x02\x07", 9); }

// The layout with an unknown property inserted as the first property of the
// object stored as class_name / name.
std::string WithUnknownProperty(const std::string& layout, const std::string& class_name, const std::string& name) {
  std::string header;
  header += static_cast<char>(class_name.size());
  header += class_name;
  header += static_cast<char>(name.size());
  header += name;
  const size_t at = layout.find(header);
  if (at == std::string::npos) return std::string();
  std::string damaged = layout;
  damaged.insert(at + header.size(), UnknownProperty());
  return damaged;
}

// The layout with every occurrence of from replaced by to (of the same
// length, so every stored length still holds).
std::string Replaced(const std::string& layout, const std::string& from, const std::string& to) {
  std::string damaged = layout;
  for (size_t at = damaged.find(from); at != std::string::npos; at = damaged.find(from, at + to.size()))
    damaged.replace(at, from.size(), to);
  return damaged;
}

// Bytes that are no layout at all (a fixed pseudo-random sequence).
std::string Garbage(size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 16);
  }
  return bytes;
}

struct Damage {
  const char* name;
  std::string (*make)(const std::string& layout);
  const char* message;  // what the error names
};

const Damage kDamages[] = {
    // In the middle of the banner: the picture's length exceeds what is left.
    {"cut in the middle", [](const std::string& l) { return l.substr(0, l.size() / 2); }, "exceeds"},
    {"cut after the signature", [](const std::string& l) { return l.substr(0, 4); }, "truncated"},
    {"last byte missing", [](const std::string& l) { return l.substr(0, l.size() - 1); }, "truncated"},
    {"unknown property of the window", [](const std::string& l) { return WithUnknownProperty(l, "TForm1", "Form1"); },
     "Form1.Wobble"},
    {"unknown property of a button",
     [](const std::string& l) { return WithUnknownProperty(l, "TButton", "Button2"); }, "Button2.Wobble"},
    {"unknown property of the picture",
     [](const std::string& l) { return WithUnknownProperty(l, "TImage", "Image1"); }, "Image1.Wobble"},
    // Names the window class does not publish: a handler, and a component.
    {"unknown handler",
     [](const std::string& l) { return Replaced(l, "\x0c" "Button1Click", "\x0c" "Button1Klick"); },
     "Button1Klick"},
    {"unknown component",
     [](const std::string& l) {
       return Replaced(l, "\x07" "TButton" "\x07" "Button2", "\x07" "TButton" "\x07" "Button9");
     },
     "Button9"},
    {"garbage", [](const std::string&) { return Garbage(4096); }, "signature"},
    {"missing", [](const std::string&) { return std::string(); }, "TFORM1: resource not found"},
};

TEST(DamagedLayout, EndsWithAFailureCodeAndNoWindow) {
  const LayoutResource original = ReadLayout(e2e::LauncherPath());
  ASSERT_TRUE(original.found) << "the launcher has no TFORM1 resource";
  ASSERT_GT(original.bytes.size(), 8u);
  int n = 0;
  for (const auto& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const std::string damaged = damage.make(original.bytes);
    ASSERT_NE(damaged, original.bytes);
    const std::string dir = e2e::WorkDir() + "\\damaged" + std::to_string(++n);
    const std::string copy = e2e::CopyLauncher(dir, "Setup.exe");
    ASSERT_TRUE(WriteLayout(copy, original.language, damaged)) << "cannot rewrite the copy's layout";
    const LayoutResource written = ReadLayout(copy);
    ASSERT_EQ(written.found, !damaged.empty()) << "the copy's layout is not the damaged one";
    ASSERT_TRUE(written.bytes == damaged) << "the copy's layout is not the damaged one";

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const std::string error_file = dir + "\\stderr.txt";
    HANDLE error_out = CreateFileA(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(error_out, INVALID_HANDLE_VALUE);
    Launcher launcher;
    const bool started = launcher.Start(copy, "", -1, error_out);
    CloseHandle(error_out);
    ASSERT_TRUE(started);
    // Watched until it ends: no window of the program ever shows.
    std::string shown;
    e2e::WaitFor(
        [&] {
          const std::vector<HWND> visible = launcher.TopLevelWindows(true);
          if (shown.empty() && !visible.empty()) shown = e2e::ClassOf(visible.front());
          return !launcher.Running();
        },
        kExitTimeoutMs);
    const DWORD code = launcher.WaitForExit(0);
    EXPECT_NE(code, STILL_ACTIVE) << "the launcher did not end by itself";
    EXPECT_NE(code, 0u) << "exit code 0";
    EXPECT_EQ(shown, "") << "a window showed";
    const std::string error = e2e::ReadFileBytes(error_file);
    EXPECT_NE(error.find("cannot build the window: "), std::string::npos) << "standard error: " << error;
    EXPECT_NE(error.find(damage.message), std::string::npos) << "standard error: " << error;
  }
}

}  // namespace
