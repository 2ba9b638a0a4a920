/*
 * Pulls build inputs back out of an already parsed image: two pictures from the form TFORM1, the
 * version strings and the bounds of the security directory. Both picture functions read the form
 * anew, find their property and hand it to one shared routine that copies the picture's bytes out.
 * The version strings are parsed, sorted and checked for repeats, and can then be turned into
 * lines of text. Each function returns false with a message in problem when what it finds is not
 * as expected.
 */
#include "read_back.h"

#include <algorithm>
#include <functional>

#include "core/form_file/form_stream.h"
#include "core/form_file/picture_data.h"
#include "version_info.h"

namespace pecheck {

namespace {

// The one stored TFORM1, read back. Its binary values stay in place, inside
// the resource in image, which outlives what is read from it here.
bool ReadForm(const Image& image, core::Object* form, std::string* problem) {
  // The count must be exactly one: with two there would be no telling which form the pictures come
  // from, and with none found[0] would not exist.
  const std::vector<const Resource*> found = image.Find(kRtRcdata, "TFORM1");
  if (found.size() != 1) {
    *problem = "expected one RCDATA resource TFORM1, found " + std::to_string(found.size());
    return false;
  }
  core::StreamError error;
  // With kInPlace the form's binary values point into image.file, so the form must not be used
  // after the image is gone.
  if (!core::ReadFormStream(found[0]->data.data, found[0]->data.size, form, &error,
                           core::BinaryStorage::kInPlace)) {
    *problem = "TFORM1 does not read as a form stream: " + error.ToString();
    return false;
  }
  return true;
}

// How a picture property holds its file: Picture.Data behind the picture
// class's name and the file's length, Icon.Data as it is.
enum class PictureWrapping { kBitmapPictureData, kBareFile };

// The file a stored picture property holds, read one way for every picture:
// a binary value's bytes, wherever the reader left them.
bool ReadStoredPicture(const core::Property& property, PictureWrapping wrapping, StoredPicture* picture,
                       std::string* problem) {
  // This comes before BinaryBytes, so that a property of another kind ends in a message naming it.
  // The caller must have set picture->where by now, as the messages here start with it.
  if (property.value.kind != core::ValueKind::kBinary) {
    *problem = picture->where + "." + property.name + " is not binary data";
    return false;
  }
  const core::ByteView stored = property.value.BinaryBytes();
  // For kBareFile the whole value is the file. For kBitmapPictureData the call below narrows this
  // view to the file behind the wrapping.
  core::ByteView file = stored;
  if (wrapping == PictureWrapping::kBitmapPictureData && !core::FileInBitmapPictureData(stored, &file, problem)) {
    *problem = picture->where + ": " + *problem;
    return false;
  }
  // This is the one copy of the bytes. It lets the StoredPicture outlive both the form and the
  // image that the view points into.
  picture->file.assign(file.data, file.data + file.size);
  return true;
}

}  // namespace

bool StoredBanner(const Image& image, StoredPicture* banner, std::string* problem) {
  core::Object form;
  if (!ReadForm(image, &form, problem)) return false;
  // The pointers refer to properties inside form, so form must stay alive and unchanged until the
  // picture is read at the end.
  std::vector<std::pair<std::string, const core::Property*>> pictures;
  std::function<void(const core::Object&, const std::string&)> collect = [&](const core::Object& o,
                                                                              const std::string& path) {
    // The path grows by one name and a dot per level: Image1 inside Panel1 inside Form1 is reached
    // with the path "Form1.Panel1." and recorded as "Form1.Panel1.Image1".
    for (const core::Property& p : o.properties)
      if (p.name == "Picture.Data") pictures.emplace_back(path + o.name, &p);
    for (const core::Object& child : o.children) collect(child, path + o.name + ".");
  };
  collect(form, "");
  if (pictures.size() != 1) {
    *problem = "expected one Picture.Data in TFORM1, found " + std::to_string(pictures.size());
    return false;
  }
  banner->where = pictures[0].first;
  return ReadStoredPicture(*pictures[0].second, PictureWrapping::kBitmapPictureData, banner, problem);
}

bool StoredIcon(const Image& image, StoredPicture* icon, std::string* problem) {
  core::Object form;
  if (!ReadForm(image, &form, problem)) return false;
  icon->where = form.name;
  // Only the form's own properties are asked for here, while the banner is searched for through
  // all child objects.
  const core::Property* data = form.Find("Icon.Data");
  if (!data) {
    *problem = form.name + " has no Icon.Data";
    return false;
  }
  return ReadStoredPicture(*data, PictureWrapping::kBareFile, icon, problem);
}

bool StoredVersionStrings(const Image& image, VersionStrings* strings, std::string* problem) {
  const std::vector<const Resource*> found = image.Find(kRtVersion);
  if (found.size() != 1) {
    *problem = "expected one RT_VERSION resource, found " + std::to_string(found.size());
    return false;
  }
  VersionInfo info;
  if (!ParseVersionInfo(found[0]->data, &info, problem)) return false;
  // Several tables could give different values for one name, so a single table is required instead
  // of picking one.
  if (info.tables.size() != 1) {
    *problem = "expected one string table in the version information, found " + std::to_string(info.tables.size());
    return false;
  }
  *strings = info.tables[0].strings;
  // Sorting makes the result independent of the order in the file and puts equal names side by
  // side, so the loop below finds a repeat by comparing neighbours. Names compare by their bytes,
  // so case counts.
  std::stable_sort(strings->begin(), strings->end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < strings->size(); ++i) {
    if ((*strings)[i].first == (*strings)[i - 1].first) {
      *problem = "the string table " + info.tables[0].key + " holds " + (*strings)[i].first + " twice";
      return false;
    }
  }
  return true;
}

bool VersionInfoText(const VersionStrings& strings, std::string* text, std::string* problem) {
  text->clear();
  for (const auto& s : strings) {
    // A line is split at its first "=", so a name holding one would read back wrongly: "A=B" with
    // value "C" would look like "A" with value "B=C". A value may hold "=" for the same reason. On
    // failure, text keeps the lines written so far.
    if (s.first.empty() || s.first.find_first_of("=\r\n") != std::string::npos) {
      *problem = "the version string name \"" + s.first + "\" cannot be written as Name=Value";
      return false;
    }
    if (s.second.find_first_of("\r\n") != std::string::npos) {
      *problem = "the value of " + s.first + " holds a line break";
      return false;
    }
    *text += s.first + "=" + s.second + "\n";
  }
  return true;
}

bool ReadSecurityDirectory(const Image& image, std::size_t file_size, SecurityDirectory* directory,
                           std::string* problem) {
  // The rva field holds a file offset for this directory, so it is compared with the file size and
  // not mapped through the sections. The result is filled in before the check, so on failure it
  // shows the values that were refused.
  const DataDirectory dir = image.Directory(kDirSecurity);
  *directory = SecurityDirectory{dir.rva, dir.size};
  if (!dir.size) return true;
  // Testing the offset first keeps the subtraction from wrapping below zero, and subtracting
  // avoids a sum that could overflow. In a 1000-byte file, offset 900 with size 100 passes and
  // size 101 fails.
  if (dir.rva > file_size || dir.size > file_size - dir.rva) {
    *problem = "the security directory (file offset " + std::to_string(dir.rva) + ", " + std::to_string(dir.size) +
               " bytes) runs past the end of the " + std::to_string(file_size) + "-byte file";
    return false;
  }
  return true;
}

}  // namespace pecheck
