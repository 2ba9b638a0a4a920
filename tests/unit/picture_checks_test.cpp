// The banner and icon checks: each header field is required exactly (but for
// the banner's resolution, which may be anything), the first differing field
// is named with what was expected and what was found, an editor's larger
// banner header with how to save it, and a short file is reported as
// truncated. Also the icon resources.
#include "core/pictures/picture_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asset_fixtures.h"

namespace {

using fixtures::PutLe;

// Runs the banner and icon checks on fixture bytes that are valid or wrong in a known way, and
// compares the reported AssetProblem with the exact expected text. A Corruption row drives one
// such run: the value is written little-endian over width bytes at offset in a fresh copy of the
// valid file, and field, expected and found are what the check must then report. Other tests cut
// the file short, lengthen it or rebuild its header for another picture size. The last tests cover
// the two functions that turn an icon file into resource data.
struct Corruption {
  const char* what;
  std::size_t offset;
  std::size_t width;  // bytes
  std::uint32_t value;
  const char* field;
  const char* expected;
  const char* found;
};

TEST(CheckBanner, AcceptsTheValidFixture) {
  std::vector<std::uint8_t> bmp = fixtures::MakeBanner();
  // The headers take 14 + 40 = 54 bytes. A row is 720 * 3 = 2160 bytes, already a multiple of 4,
  // so it needs no padding, and 190 rows make 410400 bytes of pixels.
  ASSERT_EQ(bmp.size(), 410454u);
  core::AssetProblem problem;
  EXPECT_TRUE(core::CheckBanner(bmp.data(), bmp.size(), &problem)) << problem.ToString();
}

// The resolution as editors store it: GIMP and Photoshop 72 dpi as 2835
// pixels per metre, Paint 96 dpi as 3780; none at all; not the same both ways.
TEST(CheckBanner, AcceptsAnyResolution) {
  const struct {
    const char* what;
    std::int32_t horizontal, vertical;
  } kCases[] = {
      {"72 dpi (GIMP, Photoshop)", 2835, 2835},
      {"96 dpi (Paint)", 3780, 3780},
      {"none", 0, 0},
      {"two resolutions", 2835, 3780},
      {"negative", -1, -2834},
  };
  // The negative pair goes through a cast to unsigned that keeps the bit pattern, so -1 is stored
  // as four 0xFF bytes.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bmp = fixtures::MakeBanner(c.horizontal);
    // The fixture takes a single resolution argument, so the vertical field at offset 42 is
    // written separately to let the two directions differ.
    PutLe(&bmp, 42, 4, static_cast<std::uint32_t>(c.vertical));
    core::AssetProblem problem;
    EXPECT_TRUE(core::CheckBanner(bmp.data(), bmp.size(), &problem)) << problem.ToString();
  }
}

// A banner saved with an editor's default colour-space information: the same
// picture with a BITMAPV4HEADER or BITMAPV5HEADER, named with how to save it.
TEST(CheckBanner, NamesALargerHeaderWithHowToSaveTheBanner) {
  const struct {
    std::uint32_t size;
    const char* kind;
  } kCases[] = {{108, "BITMAPV4HEADER"}, {124, "BITMAPV5HEADER"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::uint8_t> bmp = fixtures::MakeBanner(2835, c.size);
    // The larger header lengthens the file by its extra bytes: 410454 + 108 - 40 = 410522, or
    // 410538 for the 124-byte header. The file length is therefore wrong as well, yet the message
    // below must name the header size, so that has to be reported ahead of the length.
    ASSERT_EQ(bmp.size(), 410454u + c.size - 40);
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckBanner(bmp.data(), bmp.size(), &problem));
    EXPECT_EQ(problem.ToString(),
              "info header size: expected 40, found " + std::to_string(c.size) + " (" + c.kind +
                  " with colour-space information; save the banner as a 24-bit BMP without colour-space "
                  "information, e.g. with GIMP's export option \"Do not write color space information\")");
  }
}

TEST(CheckBanner, NamesEachCorruptedField) {
  // In the first row the shift binds tighter than the OR, so 'B' is the low byte and is stored
  // first, giving "BA" in the file. The 108 row changes only the size field and adds no bytes, so
  // the advice on saving must follow from that number alone. The -190 row needs the height to be
  // read as signed; read as unsigned it would be reported as 4294967106.
  const Corruption kCases[] = {
      {"type BA", 0, 2, 'B' | 'A' << 8, "file type", "\"BM\"", "\"BA\""},
      {"type of zero bytes", 0, 2, 0, "file type", "\"BM\"", "\"\\x00\\x00\""},
      {"header file size", 2, 4, 410455, "file size", "410454", "410455"},
      {"reserved word 1", 6, 2, 1, "reserved word 1", "0", "1"},
      {"reserved word 2", 8, 2, 0xFFFF, "reserved word 2", "0", "65535"},
      {"pixel offset", 10, 4, 1078, "pixel data offset", "54", "1078"},
      {"core header", 14, 4, 12, "info header size", "40", "12"},
      {"V4 header size", 14, 4, 108, "info header size", "40",
       "108 (BITMAPV4HEADER with colour-space information; save the banner as a 24-bit BMP without colour-space "
       "information, e.g. with GIMP's export option \"Do not write color space information\")"},
      {"OS/2 2.x header size", 14, 4, 64, "info header size", "40", "64"},
      {"width", 18, 4, 719, "width", "720", "719"},
      {"height", 22, 4, 191, "height", "190", "191"},
      {"top-down height", 22, 4, static_cast<std::uint32_t>(-190), "height", "190", "-190"},
      {"planes", 26, 2, 2, "planes", "1", "2"},
      {"8 bits", 28, 2, 8, "bits per pixel", "24", "8"},
      {"32 bits", 28, 2, 32, "bits per pixel", "24", "32"},
      {"RLE8", 30, 4, 1, "compression", "0 (BI_RGB)", "1"},
      {"bitfields", 30, 4, 3, "compression", "0 (BI_RGB)", "3"},
      {"image size 0", 34, 4, 0, "image size", "410400", "0"},
      {"colours used", 46, 4, 256, "colours used", "0", "256"},
      {"colours important", 50, 4, 1, "colours important", "0", "1"},
  };
  const std::vector<std::uint8_t> valid = fixtures::MakeBanner();
  for (const Corruption& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row starts again from the valid bytes. Without the copy, an earlier row's wrong field
    // would still be there and could be named instead.
    std::vector<std::uint8_t> bmp = valid;
    PutLe(&bmp, c.offset, c.width, c.value);
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckBanner(bmp.data(), bmp.size(), &problem));
    EXPECT_EQ(problem.field, c.field);
    EXPECT_EQ(problem.expected, c.expected);
    EXPECT_EQ(problem.found, c.found);
    // ToString() is pinned to the three parts joined in this form, so a change of its wording
    // breaks this line for every row.
    EXPECT_EQ(problem.ToString(), std::string(c.field) + ": expected " + c.expected + ", found " + c.found);
  }
}

TEST(CheckBanner, ReportsEveryShorterFileAsTruncated) {
  const std::vector<std::uint8_t> bmp = fixtures::MakeBanner();
  // Covers each length from 0 to 410453. ASSERT is used inside the loop so that a broken check
  // stops at the first bad length and does not print hundreds of thousands of failures.
  for (std::size_t size = 0; size < bmp.size(); ++size) {
    // An exact-size copy for the header prefixes, so that a read past the end
    // is a read outside the allocation.
    std::vector<std::uint8_t> prefix;
    const std::uint8_t* data = bmp.data();
    // Only lengths up to 64 are copied, which covers the 54 header bytes and a little more.
    // Copying every prefix would move about 84 GB in total. At length 0 the copy is empty and its
    // data pointer may be null, which the check has to cope with.
    if (size <= 64) {
      prefix.assign(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(size));
      data = prefix.data();
    }
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckBanner(data, size, &problem)) << size;
    ASSERT_EQ(problem.field, "file length") << size;
    ASSERT_EQ(problem.expected, "410454 bytes") << size;
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // "(truncated" depends on where the cut falls and is left to the next test.
    ASSERT_EQ(problem.found.rfind(std::to_string(size) + (size == 1 ? " byte" : " bytes") + " (truncated", 0), 0u)
        << problem.found;
  }
}

TEST(CheckBanner, TruncationNamesTheFieldWhereTheFileEnds) {
  const std::vector<std::uint8_t> bmp = fixtures::MakeBanner();
  // A field is named when the cut leaves it incomplete. The width occupies bytes 18 to 21, so a
  // 20-byte file holds half of it; the last header field occupies bytes 50 to 53, so 53 bytes lack
  // its final byte. From 54 bytes on the header is complete and no field is named.
  const struct {
    std::size_t size;
    const char* found;
  } kCases[] = {
      {0, "0 bytes (truncated inside the file type)"},
      {1, "1 byte (truncated inside the file type)"},
      {20, "20 bytes (truncated inside the width)"},
      {53, "53 bytes (truncated inside the colours important)"},
      {54, "54 bytes (truncated)"},
      {410453, "410453 bytes (truncated)"},
  };
  for (const auto& c : kCases) {
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckBanner(bmp.data(), c.size, &problem));
    EXPECT_EQ(problem.ToString(), std::string("file length: expected 410454 bytes, found ") + c.found);
  }
}

// A vendor's banner of another size, with a header that is right for it:
// the message names the size, not the file size that follows from it.
TEST(CheckBanner, APictureOfAnotherSizeIsNamedBySize) {
  // Each row describes a picture whose header agrees with its own size, so several fields differ
  // from the required banner at once and the message shows which one is reported first.
  const struct {
    std::int32_t width, height;
    std::uint16_t bits;
    const char* message;
  } kCases[] = {
      {640, 190, 24, "width: expected 720, found 640"},
      {720, 200, 24, "height: expected 190, found 200"},
      {720, -190, 24, "height: expected 190, found -190"},
      {720, 190, 32, "bits per pixel: expected 24, found 32"},
  };
  for (const auto& c : kCases) {
    std::vector<std::uint8_t> bmp = fixtures::MakeBanner();
    // BMP rows are padded to a multiple of 4 bytes: 640 pixels of 24 bits give 1920 bytes, which
    // stays 1920, and 720 pixels of 32 bits give 2880.
    const std::uint32_t stride = (static_cast<std::uint32_t>(c.width) * c.bits / 8 + 3) / 4 * 4;
    // A negative height means rows stored from the top down; the number of rows is its absolute
    // value, so -190 still needs 190 rows of pixels.
    const std::uint32_t rows = static_cast<std::uint32_t>(c.height < 0 ? -c.height : c.height);
    bmp.resize(54 + stride * rows);
    // For the 640-pixel banner this stores 54 + 1920 * 190 = 364854, which also differs from the
    // required 410454. The check must still name the width, so the picture's dimensions have to be
    // compared before the sizes that follow from them.
    fixtures::PutLe(&bmp, 2, 4, static_cast<std::uint32_t>(bmp.size()));
    fixtures::PutLe(&bmp, 18, 4, static_cast<std::uint32_t>(c.width));
    fixtures::PutLe(&bmp, 22, 4, static_cast<std::uint32_t>(c.height));
    fixtures::PutLe(&bmp, 28, 2, c.bits);
    fixtures::PutLe(&bmp, 34, 4, stride * rows);
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckBanner(bmp.data(), bmp.size(), &problem));
    EXPECT_EQ(problem.ToString(), c.message);
  }
}

TEST(CheckBanner, RejectsDataAfterTheEnd) {
  std::vector<std::uint8_t> bmp = fixtures::MakeBanner();
  // The header still says 410454, so only the length passed to the check can reveal the extra
  // byte.
  bmp.push_back(0);
  core::AssetProblem problem;
  ASSERT_FALSE(core::CheckBanner(bmp.data(), bmp.size(), &problem));
  EXPECT_EQ(problem.ToString(), "file length: expected 410454 bytes, found 410455 bytes (data after the end)");
}

TEST(CheckIcon, AcceptsTheValidFixture) {
  std::vector<std::uint8_t> ico = fixtures::MakeIcon();
  // The directory takes 6 + 16 = 22 bytes and the image 744: a 40-byte header, 16 colours of 4
  // bytes, 512 bytes of 4-bit pixels and a mask of 32 rows of 4 bytes.
  ASSERT_EQ(ico.size(), 766u);
  core::AssetProblem problem;
  EXPECT_TRUE(core::CheckIcon(ico.data(), ico.size(), &problem)) << problem.ToString();
}

TEST(CheckIcon, NamesEachCorruptedField) {
  // An ICO entry stores a width of 256 as 0, and the check reports the raw byte, hence found "0".
  // The image height counts the picture and its mask, so 64 is right for a 32-pixel icon. The
  // value in the PNG row is stored as the bytes 89 50 4E 47, the start of a PNG signature, which
  // lands where the header size is read and so is reported as a wrong size. The image size 640 is
  // 512 bytes of pixels plus 128 of mask.
  const Corruption kCases[] = {
      {"reserved", 0, 2, 1, "icon reserved word", "0", "1"},
      {"cursor type", 2, 2, 2, "icon type", "1", "2"},
      {"two images", 4, 2, 2, "image count", "1", "2"},
      {"no image", 4, 2, 0, "image count", "1", "0"},
      {"entry width 16", 6, 1, 16, "entry width", "32", "16"},
      {"entry width 256", 6, 1, 0, "entry width", "32", "0"},
      {"entry height", 7, 1, 48, "entry height", "32", "48"},
      {"256 colours", 8, 1, 0, "entry colour count", "16", "0"},
      {"entry reserved", 9, 1, 255, "entry reserved byte", "0", "255"},
      {"entry planes", 10, 2, 1, "entry planes", "0", "1"},
      {"entry bit count", 12, 2, 4, "entry bit count", "0", "4"},
      {"entry bytes", 14, 4, 743, "entry image bytes", "744", "743"},
      {"entry offset", 18, 4, 38, "entry image offset", "22", "38"},
      {"PNG image", 22, 4, 0x474E5089, "image header size", "40", "1196314761"},
      {"image width", 26, 4, 16, "image width", "32", "16"},
      {"image height without mask", 30, 4, 32, "image height", "64", "32"},
      {"image planes", 34, 2, 0, "image planes", "1", "0"},
      {"8-bit image", 36, 2, 8, "image bits per pixel", "4", "8"},
      {"compressed image", 38, 4, 2, "image compression", "0 (BI_RGB)", "2"},
      {"image size", 42, 4, 512, "image size", "640", "512"},
  };
  const std::vector<std::uint8_t> valid = fixtures::MakeIcon();
  for (const Corruption& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> ico = valid;
    PutLe(&ico, c.offset, c.width, c.value);
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckIcon(ico.data(), ico.size(), &problem));
    EXPECT_EQ(problem.field, c.field);
    EXPECT_EQ(problem.expected, c.expected);
    EXPECT_EQ(problem.found, c.found);
  }
}

TEST(CheckIcon, ReportsEveryShorterOrLongerFile) {
  const std::vector<std::uint8_t> ico = fixtures::MakeIcon();
  for (std::size_t size = 0; size < ico.size(); ++size) {
    // The icon is small enough to copy every prefix at its exact size, so a read past the end
    // leaves the allocation at any length.
    std::vector<std::uint8_t> prefix(ico.begin(), ico.begin() + static_cast<std::ptrdiff_t>(size));
    core::AssetProblem problem;
    ASSERT_FALSE(core::CheckIcon(prefix.data(), prefix.size(), &problem)) << size;
    ASSERT_EQ(problem.field, "file length") << size;
    ASSERT_EQ(problem.found.rfind(std::to_string(size) + (size == 1 ? " byte" : " bytes") + " (truncated", 0), 0u)
        << problem.found;
  }
  std::vector<std::uint8_t> longer = ico;
  longer.push_back(0);
  core::AssetProblem problem;
  ASSERT_FALSE(core::CheckIcon(longer.data(), longer.size(), &problem));
  EXPECT_EQ(problem.ToString(), "file length: expected 766 bytes, found 767 bytes (data after the end)");

  // The image offset occupies bytes 18 to 21, so 21 bytes cut off its last byte. The problem
  // object still holds the previous failure, so the check must replace its contents and not add to
  // them.
  ASSERT_FALSE(core::CheckIcon(ico.data(), 21, &problem));
  EXPECT_EQ(problem.ToString(), "file length: expected 766 bytes, found 21 bytes (truncated inside the entry image offset)");
}

TEST(IconResources, ImageIsTheFilesImageUnchanged) {
  const std::vector<std::uint8_t> ico = fixtures::MakeIcon();
  std::vector<std::uint8_t> image = core::IconImage(ico.data(), ico.size());
  ASSERT_EQ(image.size(), 744u);
  // The image starts right after the 22 bytes of directory and is passed on byte for byte, with
  // its own header and mask.
  EXPECT_EQ(image, std::vector<std::uint8_t>(ico.begin() + 22, ico.end()));
}

TEST(IconResources, GroupDirectoryNamesTheImage) {
  const std::vector<std::uint8_t> ico = fixtures::MakeIcon();
  // The file's entry must hold 0 for planes and bit count, as the icon check requires, while the
  // group entry gives 1 and 4, the values required of the image header. The entry ends with a
  // 2-byte icon number where the file has a 4-byte offset, so the whole is 6 + 14 = 20 bytes. The
  // image length is 0x02E8 = 744.
  const std::vector<std::uint8_t> kExpected = {
      0x00, 0x00,              // reserved
      0x01, 0x00,              // type: icon
      0x01, 0x00,              // one entry
      32,                      // width
      32,                      // height
      16,                      // colour count
      0,                       // reserved
      0x01, 0x00,              // planes: 1
      0x04, 0x00,              // bits per pixel: 4
      0xE8, 0x02, 0x00, 0x00,  // bytes in the image: 744
      0x01, 0x00,              // icon number 1
  };
  EXPECT_EQ(core::IconGroup(ico.data(), ico.size(), 1), kExpected);

  // An id with two different non-zero bytes shows that both are written, low byte first.
  std::vector<std::uint8_t> other_id = core::IconGroup(ico.data(), ico.size(), 0x1234);
  ASSERT_EQ(other_id.size(), 20u);
  EXPECT_EQ(other_id[18], 0x34);
  EXPECT_EQ(other_id[19], 0x12);
}

TEST(IconResources, NothingFromAFileTooShortForItsImage) {
  const std::vector<std::uint8_t> ico = fixtures::MakeIcon();
  // The lengths are no data at all, a directory one byte short, a full directory without an image,
  // and an image one byte short. In each case both functions must return an empty result and not a
  // partial one.
  for (std::size_t size : {std::size_t{0}, std::size_t{21}, std::size_t{22}, std::size_t{765}}) {
    std::vector<std::uint8_t> prefix(ico.begin(), ico.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_TRUE(core::IconImage(prefix.data(), prefix.size()).empty()) << size;
    EXPECT_TRUE(core::IconGroup(prefix.data(), prefix.size(), 1).empty()) << size;
  }
}

}  // namespace
