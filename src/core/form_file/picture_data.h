// The picture property of an image in the form stream.
#pragma once

#include <string>

#include "core/bytes.h"

namespace core {

// The picture property of an image: a short string naming the picture class
// ("TBitmap"), the file's length as 32-bit little-endian, then the file.
std::string BitmapPictureData(const std::string& bmp_file);

// The file inside such picture data, where it stands in data. False with
// *problem ("Picture.Data ...") when the header is short, names another class
// than TBitmap, or gives a length other than that of the bytes after it.
bool FileInBitmapPictureData(ByteView data, ByteView* file, std::string* problem);

}  // namespace core
