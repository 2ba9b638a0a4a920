// A picture property of the form stream (Picture.Data): a short string
// naming the picture class, the file's length as 32-bit little-endian, then
// the file.
#include "core/form_file/picture_data.h"

#include "core/text.h"

namespace core {

// The result is the value behind `<TBitmap name>` in the text layout. For a 3-byte file it is 15
// bytes: 1 length byte, 7 of class name, 4 of file length, then the file.
std::string BitmapPictureData(const std::string& bmp_file) {
  static const char kClass[] = "TBitmap";
  std::string data;
  // sizeof counts the terminating zero, so one is taken off and the length byte is 7.
  data += static_cast<char>(sizeof kClass - 1);
  data += kClass;
  std::uint32_t length = static_cast<std::uint32_t>(bmp_file.size());
  for (int i = 0; i < 4; ++i) data += static_cast<char>((length >> (8 * i)) & 0xFF);
  data += bmp_file;
  return data;
}

bool FileInBitmapPictureData(ByteView data, ByteView* file, std::string* problem) {
  const std::uint8_t* bytes = data.data;
  // The empty case is tested first because the second test already reads the length byte.
  if (data.size < 1 || data.size < 1u + bytes[0] + 4u) {
    *problem = "Picture.Data of " + ByteCount(data.size) + " is too short for its header";
    return false;
  }
  const std::string class_name(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
  if (class_name != "TBitmap") {
    *problem = "Picture.Data names the class '" + class_name + "', expected 'TBitmap'";
    return false;
  }
  const std::size_t at = 1u + bytes[0] + 4u;
  const std::uint32_t length = ReadU32(bytes + at - 4);
  // The header test above guarantees that data.size is at least at, so this unsigned subtraction
  // cannot wrap.
  if (length != data.size - at) {
    *problem =
        "Picture.Data says " + std::to_string(length) + " bytes of file, holds " + std::to_string(data.size - at);
    return false;
  }
  *file = ByteView{bytes + at, length};
  return true;
}

}  // namespace core
