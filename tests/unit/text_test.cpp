// The pieces of text the readers' messages and the name rules share.
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Hex, UpperCaseDigitsPaddedToTheMinimumOnly) {
  const struct {
    std::uint64_t value;
    int min_digits;
    const char* text;
  } kCases[] = {
      {0, 1, "0x0"},          {0x5, 2, "0x05"},           {0xAB, 2, "0xAB"},
      {0x1F4, 2, "0x1F4"},    {0x100, 4, "0x0100"},       {0xFEEF04BD, 8, "0xFEEF04BD"},
      {0x675F1234, 1, "0x675F1234"}, {0xFFFFFFFFFFFFFFFFull, 1, "0xFFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(core::Hex(c.value, c.min_digits), c.text) << c.value;
    EXPECT_EQ(core::HexDigits(c.value, c.min_digits), c.text + 2) << c.value;
  }
}

TEST(ByteCount, OneByteAndEveryOtherCountInBytes) {
  EXPECT_EQ(core::ByteCount(0), "0 bytes");
  EXPECT_EQ(core::ByteCount(1), "1 byte");
  EXPECT_EQ(core::ByteCount(744), "744 bytes");
}

TEST(AsciiCase, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(core::LowerAscii('A'), 'a');
  EXPECT_EQ(core::LowerAscii('Z'), 'z');
  EXPECT_EQ(core::LowerAscii('a'), 'a');
  // The neighbours of the letters, and bytes of other code pages: 0xC4 is
  // "Ä" in code page 1252 and a lead byte in 932; neither is lowered.
  for (char c : {'@', '[', '`', '{', '0', '\xC4', '\x8A'}) EXPECT_EQ(core::LowerAscii(c), c) << int(c);

  EXPECT_TRUE(core::SameIgnoringAsciiCase("KERNEL32.dll", "kernel32.DLL"));
  EXPECT_TRUE(core::SameIgnoringAsciiCase("", ""));
  EXPECT_FALSE(core::SameIgnoringAsciiCase("USER32.dll", "USER32.dl"));
  EXPECT_FALSE(core::SameIgnoringAsciiCase("@", "`"));            // 0x40 and 0x60: not letters
  EXPECT_FALSE(core::SameIgnoringAsciiCase("\xC4", "\xE4"));      // "Ä" and "ä" in code page 1252
}

}  // namespace
