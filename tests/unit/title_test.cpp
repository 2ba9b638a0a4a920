// The default application title: the program file's name up to its first
// dot, the characters after the first lowered, walked as characters of the
// ANSI code page.

#include "core/taskbar_title/title.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

// Enough of code page 932 (Shift-JIS) for the cases below: its lead bytes,
// and lower-casing of the ASCII letters and the full-width letters
// (82 60..82 79 -> 82 81..82 9A), one whole character at a time as the
// system's ANSI lower-casing does. A trail byte handed over on its own would
// be lowered as an ASCII letter, which the cases would show.
bool Cp932LeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void Cp932Lower(char* text, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (Cp932LeadByte(b) && i + 1 < length) {
      const auto trail = static_cast<unsigned char>(text[i + 1]);
      if (b == 0x82 && trail >= 0x60 && trail <= 0x79) text[i + 1] = static_cast<char>(trail + 0x21);
      ++i;
    } else if (b >= 'A' && b <= 'Z') {
      text[i] = static_cast<char>(b - 'A' + 'a');
    }
  }
}

const CodePage kCp932 = {Cp932LeadByte, Cp932Lower};

struct Case {
  const char* module;
  const char* expected;
};

// Single-byte names: the same title in a single-byte and in a double-byte
// code page (none of these bytes is a cp932 lead byte).
const Case kSingleByteNames[] = {
    {"C:\\Distrib\\SETUP.EN.EXE", "Setup"},  // several dots: up to the first
    {"SETUP.EN.EXE", "Setup"},
    {"C:\\Program Files\\SETUP.EXE", "Setup"},  // capitals: only the first stays
    {"C:\\my.dir\\LAUNCH.exe", "Launch"},       // a dot in a folder does not count
    {"D:\\x.y\\z.w\\Start.Exe", "Start"},
    {"C:\\Tools\\INSTALL", "Install"},  // no dot at all
    {"C:\\Tools\\setup.exe", "setup"},  // already lower case: the first letter too
    {"C:\\Tools\\setup", "setup"},
    {"\\\\server\\share\\QSetup.exe", "Qsetup"},
    {"C:/forward/slashes/SETUP.EXE", "Setup"},
    {"C:SETUP.EXE", "Setup"},  // drive-relative: the colon separates too
    {"C:\\dir/mixed\\LAST/NAME.exe", "Name"},
    {"C:\\dir\\", ""},
    {"C:\\dir\\.hidden", ""},
    {"", ""},
    {"A", "A"},
    {"1ABC.EXE", "1abc"},
    // Only 'A'..'Z' are lowered by these code pages; other bytes pass through.
    {"C:\\\xC4PFEL.EXE", "\xC4pfel"},
    {"C:\\SETUP\xC4\xD6_[Z]@.EXE", "Setup\xC4\xD6_[z]@"},
};

TEST(ApplicationTitle, SingleByteNamesInEitherCodePage) {
  for (const Case& c : kSingleByteNames) {
    EXPECT_EQ(ApplicationTitle(c.module), c.expected) << "single-byte, module \"" << c.module << "\"";
    EXPECT_EQ(ApplicationTitle(c.module, kCp932), c.expected) << "cp932, module \"" << c.module << "\"";
  }
}

TEST(ApplicationTitle, DoubleByteCharactersStayWhole) {
  const Case cases[] = {
      // 表示 (95 5C 8E A6): the trail byte 5C is no backslash.
      {"C:\\Tools\\\x95\x5C\x8E\xA6.exe", "\x95\x5C\x8E\xA6"},
      // セットアップ (83 5A 83 62 83 67 83 41 83 62 83 76): trail bytes Z b g A b v
      // stay as they are.
      {"C:\\\x83\x5A\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76.exe",
       "\x83\x5A\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76"},
      // ソ (83 5C) ends a folder's name and a program's name.
      {"C:\\\x83\x5C\\SETUP.EXE", "Setup"},
      {"C:\\Tools\\\x83\x5C.EXE", "\x83\x5C"},
      // ＳＥＴＵＰ in full-width letters: the first stays, the rest lowered
      // whole to ｅｔｕｐ.
      {"C:\\\x82\x72\x82\x64\x82\x73\x82\x74\x82\x6F.EXE", "\x82\x72\x82\x85\x82\x94\x82\x95\x82\x90"},
      // ドライバ.SETUP.V2.EXE: several dots, up to the first.
      {"D:\\\x83\x68\x83\x89\x83\x43\x83\x6F.SETUP.V2.EXE", "\x83\x68\x83\x89\x83\x43\x83\x6F"},
      // A single-byte first letter, then ASCII and double-byte characters mixed.
      {"C:\\SETUP\x83\x5A\x83\x62X.EXE", "Setup\x83\x5A\x83\x62x"},
      // 表示 フォルダ\SETUP.EXE: a folder with a 5C trail byte and a blank.
      {"C:\\\x95\x5C\x8E\xA6 \x83\x74\x83\x48\x83\x8B\x83\x5F\\SETUP.EXE", "Setup"},
      // A lead byte at the very end has no trail byte: it stands alone.
      {"C:\\AB\x83", "Ab\x83"},
      {"C:\\\x83", "\x83"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationTitle(c.module, kCp932), c.expected) << "module \"" << c.module << "\"";
  }
}

}  // namespace
}  // namespace core
