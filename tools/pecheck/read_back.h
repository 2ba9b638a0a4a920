// What a launcher program file carries of its build, read back from the file
// alone: the banner and the icon as the files given to the build (the stored
// form holds both byte for byte), the version strings, and whether it is
// signed. A release check rebuilds the program from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"

namespace pecheck {

// Data directory 4: the certificate table of an Authenticode signature. Its
// first field is a file offset, not an RVA: the table is not loaded.
constexpr std::size_t kDirSecurity = 4;

struct StoredPicture {
  std::string where;  // "Form1.Panel1.Image1", "Form1"
  std::vector<std::uint8_t> file;
};

// The banner's BMP file, from the one Picture.Data of the stored form TFORM1.
bool StoredBanner(const Image& image, StoredPicture* banner, std::string* problem);
// The window icon's ICO file, from TFORM1's Icon.Data.
bool StoredIcon(const Image& image, StoredPicture* icon, std::string* problem);

using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// Every string of the version information's one string table (name, UTF-8
// value), sorted by name.
bool StoredVersionStrings(const Image& image, VersionStrings* strings, std::string* problem);

// The strings as the build writes them (version-info.txt): one Name=Value a
// line, in the order given. False when one cannot be written so: a line break
// in a name or a value, or "=" in a name.
bool VersionInfoText(const VersionStrings& strings, std::string* text, std::string* problem);

struct SecurityDirectory {
  std::uint32_t offset = 0;  // in the file
  std::uint32_t size = 0;    // zero: not signed
};

// The security directory of a file of file_size bytes. False when it names
// a table that is not inside the file.
bool ReadSecurityDirectory(const Image& image, std::size_t file_size, SecurityDirectory* directory,
                           std::string* problem);

}  // namespace pecheck
