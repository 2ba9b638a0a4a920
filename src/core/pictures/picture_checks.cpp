// Header checks of the banner bitmap and the window icon, and the resources
// made from a checked icon.
//
// BMP (all little-endian):                 ICO:
//   0  "BM"              2 file size         0 reserved  2 type  4 image count
//   6  reserved word 1   8 reserved word 2   6 directory entry: width, height, colour count,
//  10  pixel data offset                       reserved (bytes), planes, bit count (words),
//  14  info header: size, width, height,       bytes in image, image offset (dwords)
//      planes, bits per pixel, compression, 22 the image: a bitmap info header (size,
//      image size, resolution x and y (any),   width, height, planes, bit count,
//      colours used, colours important         compression, image size ...), colours, pixels
//  54  pixel rows, bottom-up
#include "core/pictures/picture_checks.h"

#include "core/bytes.h"
#include "core/text.h"

namespace core {

namespace {

constexpr std::size_t kBannerFileSize = 410454;
constexpr std::size_t kIconFileSize = 766;
constexpr std::size_t kIconImageOffset = 22;
constexpr std::size_t kIconImageBytes = 744;

std::string Quoted(const std::uint8_t* bytes, std::size_t count) {
  std::string text = "\"";
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = bytes[i];
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      text += "\\x" + HexDigits(byte, 2);
    }
  }
  return text + "\"";
}

// Walks the fields of a file in order and stops at the first one that differs
// from what is required, or where the file ends before a field.
class FieldChecker {
 public:
  FieldChecker(const std::uint8_t* data, std::size_t size, std::size_t file_size, AssetProblem* problem)
      : data_(data), size_(size), file_size_(file_size), problem_(problem) {}

  bool Text(std::size_t offset, const char* field, const char* expected) {
    std::size_t count = std::string(expected).size();
    if (!Present(offset, count, field)) return false;
    if (std::string(reinterpret_cast<const char*>(data_ + offset), count) == expected) return true;
    return Report(field, "\"" + std::string(expected) + "\"", Quoted(data_ + offset, count));
  }

  // Unsigned fields of 1, 2 or 4 bytes.
  bool Unsigned(std::size_t offset, std::size_t width, const char* field, std::uint32_t expected,
                const char* note = nullptr) {
    if (!Present(offset, width, field)) return false;
    std::uint32_t found = ReadLittleEndian(data_ + offset, width);
    if (found == expected) return true;
    std::string expected_text = std::to_string(expected);
    if (note != nullptr) expected_text += std::string(" (") + note + ")";
    return Report(field, expected_text, std::to_string(found));
  }

  // An unsigned field of 4 bytes; a value that has a note of its own
  // (found_note gives it, or "") is shown with it.
  bool Unsigned32(std::size_t offset, const char* field, std::uint32_t expected,
                  std::string (*found_note)(std::uint32_t found)) {
    if (!Present(offset, 4, field)) return false;
    std::uint32_t found = ReadLittleEndian(data_ + offset, 4);
    if (found == expected) return true;
    std::string found_text = std::to_string(found);
    std::string note = found_note(found);
    if (!note.empty()) found_text += " (" + note + ")";
    return Report(field, std::to_string(expected), found_text);
  }

  bool Signed32(std::size_t offset, const char* field, std::int32_t expected) {
    if (!Present(offset, 4, field)) return false;
    std::int32_t found = static_cast<std::int32_t>(ReadLittleEndian(data_ + offset, 4));
    if (found == expected) return true;
    return Report(field, std::to_string(expected), std::to_string(found));
  }

  // The file holds exactly file_size bytes.
  bool Length() {
    if (size_ == file_size_) return true;
    return Report("file length", ByteCount(file_size_),
                  ByteCount(size_) + (size_ < file_size_ ? " (truncated)" : " (data after the end)"));
  }

 private:
  bool Present(std::size_t offset, std::size_t width, const char* field) {
    if (data_ != nullptr && offset + width <= size_) return true;
    return Report("file length", ByteCount(file_size_), ByteCount(size_) + " (truncated inside the " + field + ")");
  }

  bool Report(const char* field, std::string expected, std::string found) {
    if (problem_ != nullptr) {
      problem_->field = field;
      problem_->expected = std::move(expected);
      problem_->found = std::move(found);
    }
    return false;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t file_size_;
  AssetProblem* problem_;
};

// The larger info headers image editors write by default: the same fields,
// then colour-space information (GIMP, Photoshop, Paint.NET).
std::string LargerBannerHeader(std::uint32_t size) {
  const char* kind = size == 108 ? "BITMAPV4HEADER" : size == 124 ? "BITMAPV5HEADER" : nullptr;
  if (kind == nullptr) return "";
  return std::string(kind) +
         " with colour-space information; save the banner as a 24-bit BMP without colour-space information, "
         "e.g. with GIMP's export option \"Do not write color space information\"";
}

}  // namespace

std::string AssetProblem::ToString() const { return field + ": expected " + expected + ", found " + found; }

bool CheckBanner(const std::uint8_t* data, std::size_t size, AssetProblem* problem) {
  FieldChecker check(data, size, kBannerFileSize, problem);
  // The picture's size and depth first, then the header's kind: for a
  // picture of another size, or one with a larger header, they say more than
  // the file size that follows from them. The resolution (pixels per metre)
  // may be anything: nothing on screen depends on it, and editors write their
  // own (2835 for 72 dpi, 3780 for 96 dpi).
  return check.Text(0, "file type", "BM") &&
         check.Signed32(18, "width", 720) &&
         check.Signed32(22, "height", 190) &&
         check.Unsigned(28, 2, "bits per pixel", 24) &&
         check.Unsigned32(14, "info header size", 40, LargerBannerHeader) &&
         check.Unsigned(2, 4, "file size", kBannerFileSize) &&
         check.Unsigned(6, 2, "reserved word 1", 0) &&
         check.Unsigned(8, 2, "reserved word 2", 0) &&
         check.Unsigned(10, 4, "pixel data offset", 54) &&
         check.Unsigned(26, 2, "planes", 1) &&
         check.Unsigned(30, 4, "compression", 0, "BI_RGB") &&
         check.Unsigned(34, 4, "image size", 410400) &&
         check.Unsigned(46, 4, "colours used", 0) &&
         check.Unsigned(50, 4, "colours important", 0) &&
         check.Length();
}

bool CheckIcon(const std::uint8_t* data, std::size_t size, AssetProblem* problem) {
  FieldChecker check(data, size, kIconFileSize, problem);
  return check.Unsigned(0, 2, "icon reserved word", 0) &&
         check.Unsigned(2, 2, "icon type", 1) &&
         check.Unsigned(4, 2, "image count", 1) &&
         check.Unsigned(6, 1, "entry width", 32) &&
         check.Unsigned(7, 1, "entry height", 32) &&
         check.Unsigned(8, 1, "entry colour count", 16) &&
         check.Unsigned(9, 1, "entry reserved byte", 0) &&
         check.Unsigned(10, 2, "entry planes", 0) &&
         check.Unsigned(12, 2, "entry bit count", 0) &&
         check.Unsigned(14, 4, "entry image bytes", kIconImageBytes) &&
         check.Unsigned(18, 4, "entry image offset", kIconImageOffset) &&
         check.Unsigned(22, 4, "image header size", 40) &&
         check.Signed32(26, "image width", 32) &&
         check.Signed32(30, "image height", 64) &&
         check.Unsigned(34, 2, "image planes", 1) &&
         check.Unsigned(36, 2, "image bits per pixel", 4) &&
         check.Unsigned(38, 4, "image compression", 0, "BI_RGB") &&
         check.Unsigned(42, 4, "image size", 640) &&
         check.Length();
}

std::vector<std::uint8_t> IconImage(const std::uint8_t* ico, std::size_t size) {
  if (ico == nullptr || size < kIconImageOffset) return {};
  std::size_t bytes = ReadLittleEndian(ico + 14, 4);
  std::size_t offset = ReadLittleEndian(ico + 18, 4);
  if (offset > size || bytes > size - offset) return {};
  return std::vector<std::uint8_t>(ico + offset, ico + offset + bytes);
}

std::vector<std::uint8_t> IconGroup(const std::uint8_t* ico, std::size_t size, std::uint16_t icon_id) {
  std::vector<std::uint8_t> image = IconImage(ico, size);
  if (image.size() < 16) return {};
  auto word = [](std::vector<std::uint8_t>* out, std::uint32_t value) {
    out->push_back(static_cast<std::uint8_t>(value));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
  };
  std::vector<std::uint8_t> group;
  word(&group, 0);  // reserved
  word(&group, 1);  // type: icon
  word(&group, 1);  // one entry
  // The entry: size and colours from the file's directory; planes and bit
  // count from the image's own bitmap header (the file's entry holds 0 there).
  group.push_back(ico[6]);  // width
  group.push_back(ico[7]);  // height
  group.push_back(ico[8]);  // colour count
  group.push_back(0);       // reserved
  word(&group, ReadLittleEndian(image.data() + 12, 2));  // planes
  word(&group, ReadLittleEndian(image.data() + 14, 2));  // bit count
  std::uint32_t bytes = static_cast<std::uint32_t>(image.size());
  word(&group, bytes);
  word(&group, bytes >> 16);
  word(&group, icon_id);
  return group;
}

}  // namespace core
