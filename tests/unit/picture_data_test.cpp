// The picture property of the form stream: the class name, the file's
// length, the file; and where the file stands inside such data, with each
// header that does not match named.
#include "core/form_file/picture_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "asset_fixtures.h"

namespace {

// Pins the byte layout of a bitmap picture property and its way back. BitmapPictureData puts a
// 12-byte header in front of the file: a length byte, the seven letters of the class name and a
// 32-bit length. FileInBitmapPictureData checks that header and returns a view of the file inside
// the same bytes, or a message naming what does not fit.
TEST(BitmapPictureData, ClassNameLengthThenFile) {
  const std::string file = std::string("BM\0\x01", 4);
  const std::string kExpected = std::string(
      "\x07TBitmap"          // short string: the picture class
      "\x04\x00\x00\x00"     // the file's length, 32-bit little-endian
      "BM\x00\x01",          // the file
      1 + 7 + 4 + 4);
  EXPECT_EQ(core::BitmapPictureData(file), kExpected);

  const std::string banner = fixtures::AsString(fixtures::MakeBanner());
  std::string data = core::BitmapPictureData(banner);
  ASSERT_EQ(data.size(), 8 + 4 + banner.size());
  EXPECT_EQ(data.substr(8, 4), std::string("\x56\x43\x06\x00", 4));  // 410454
  EXPECT_EQ(data.substr(12), banner);
}

// The view points into the string and owns nothing, so the string must outlive it.
core::ByteView View(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(BitmapPictureData, TheFileIsFoundWhereItStands) {
  const std::string files[] = {"", std::string("BM\0\x01", 4), fixtures::AsString(fixtures::MakeBanner())};
  for (const std::string& file : files) {
    const std::string data = core::BitmapPictureData(file);
    core::ByteView found;
    std::string problem;
    ASSERT_TRUE(core::FileInBitmapPictureData(View(data), &found, &problem)) << problem;
    // Comparing addresses proves that the result is a view into the data and not a copy. For the
    // empty file it points just past the end, with size 0.
    EXPECT_EQ(found.data, reinterpret_cast<const std::uint8_t*>(data.data()) + 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.data), found.size), file);
  }
}

TEST(BitmapPictureData, ANonMatchingHeaderIsNamed) {
  const std::string good = core::BitmapPictureData("BMxy");
  std::string longer_length = good;
  // Index 8 is the low byte of the length, after the 1 + 7 bytes of the class name, so the stated
  // length goes from 4 to 5.
  longer_length[8] = 5;
  // In the second row the length byte promises nine letters and only seven follow. The third row
  // keeps 11 of the 12 header bytes, so the length field is one byte short.
  const struct {
    const char* what;
    std::string data;
    const char* problem;
  } kCases[] = {
      {"empty", "", "Picture.Data of 0 bytes is too short for its header"},
      {"class name past the end", "\x09TBitmap", "Picture.Data of 8 bytes is too short for its header"},
      {"no room for the length", good.substr(0, 11), "Picture.Data of 11 bytes is too short for its header"},
      {"another class", "\x04TPng" + good.substr(8), "Picture.Data names the class 'TPng', expected 'TBitmap'"},
      {"length beyond the bytes", longer_length, "Picture.Data says 5 bytes of file, holds 4"},
      {"bytes beyond the length", good + "z", "Picture.Data says 4 bytes of file, holds 5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    core::ByteView found;
    std::string problem;
    EXPECT_FALSE(core::FileInBitmapPictureData(View(c.data), &found, &problem));
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
