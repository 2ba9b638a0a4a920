/*
 * Turns the bytes of a PE file into an Image: header fields, sections, imported DLL names and a
 * flat list of resources. ParseImage moves the bytes into the Image and runs a Parser over them,
 * which reads the headers first, then the section table, and then the directories that need the
 * sections to turn RVAs into file offsets. Offsets and counts from the file are tested before use,
 * and the first failure ends the parse with a message. Resource data is not copied but viewed
 * inside Image::file, so that buffer must stay unchanged while the resources are in use. ReadFile
 * loads a file up to a size limit, and the Find methods pick resources for the checks.
 */
#include "pe_image.h"

#include <fstream>
#include <utility>

#include "core/bytes.h"
#include "core/text.h"

namespace pecheck {

namespace {

// The 64 bytes take in the field at 0x3C, the last 4 of the header, which tells where the PE
// header is.
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kImportDescriptorSize = 20;
// Unlike the import descriptor's 20 bytes, a delay-load descriptor has eight 32-bit fields.
constexpr std::size_t kDelayDescriptorSize = 32;
constexpr std::size_t kMaxDataDirectories = 16;
// This limit and those below bound the work and memory a malformed file can cause; going over one
// is a parse error, and the list is not cut short.
constexpr std::size_t kMaxDlls = 1024;
constexpr std::size_t kMaxDllName = 256;
constexpr std::size_t kMaxResourceTables = 4096;  // directory tables visited
constexpr std::size_t kMaxResources = 4096;       // leaves

using core::Hex;

// Little-endian reads at an offset that the caller has checked.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return core::ReadU16(b.data() + at); }
// Neither this nor U64 tests a bound; a Fits, Map or size test has to come first.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return core::ReadU32(b.data() + at); }
std::uint64_t U64(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The low half is stored first. Both halves are widened before the shift, as shifting a 32-bit
  // value by 32 is undefined.
  return static_cast<std::uint64_t>(U32(b, at)) | (static_cast<std::uint64_t>(U32(b, at + 4)) << 32);
}

// Whether [offset, offset + length) lies inside a buffer of size bytes,
// without overflowing.
bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t length) {
  // The offset is tested first, so the subtraction can't wrap. In 100 bytes, offset 90 with length
  // 20 fails because only 10 are left, while offset 100 with length 0 fits.
  return offset <= size && length <= size - offset;
}

// Holds what one stage learns for the later ones: the section count and table position, the image
// base, and the place of the resource tree. It keeps a reference to the file and pointers to the
// caller's image and error, so it is made for a single Parse and must not outlive them.
class Parser {
 public:
  Parser(const std::vector<std::uint8_t>& file, Image* image, std::string* error)
      : file_(file), image_(image), error_(error) {}

  // The order matters: SectionTable needs the position found by Headers, the other three need the
  // sections for Map, and DelayImports also needs the image base. The && stops at the first
  // failure, so its message is not overwritten.
  bool Parse() {
    return Headers() && SectionTable() && Imports() && DelayImports() && Resources();
  }

 private:
  // Returns false so that a caller can report and leave in one statement.
  bool Fail(const std::string& message) {
    *error_ = message;
    return false;
  }

  bool Headers() {
    if (file_.size() < kDosHeaderSize) return Fail("file of " + std::to_string(file_.size()) + " bytes: shorter than a DOS header");
    if (file_[0] != 'M' || file_[1] != 'Z') return Fail("no MZ signature at offset 0");
    const std::uint32_t pe_offset = U32(file_, 0x3C);
    // Covers the 4-byte signature and the COFF header in one test, so the reads down to the
    // optional header need no test of their own.
    if (!Fits(file_.size(), pe_offset, 4 + kCoffHeaderSize))
      return Fail("PE header offset " + Hex(pe_offset) + " runs past the end of the " + Hex(file_.size()) + "-byte file");
    if (file_[pe_offset] != 'P' || file_[pe_offset + 1] != 'E' || file_[pe_offset + 2] != 0 || file_[pe_offset + 3] != 0)
      return Fail("no PE signature at offset " + Hex(pe_offset));
    const std::size_t coff = pe_offset + 4;
    image_->machine = U16(file_, coff);
    section_count_ = U16(file_, coff + 2);
    image_->time_date_stamp = U32(file_, coff + 4);
    // The optional header's size is taken from the file and not worked out from the magic, because
    // the section table starts right after that many bytes.
    const std::uint16_t optional_size = U16(file_, coff + 16);
    image_->characteristics = U16(file_, coff + 18);

    const std::size_t opt = coff + kCoffHeaderSize;
    if (!Fits(file_.size(), opt, optional_size))
      return Fail("optional header of " + std::to_string(optional_size) + " bytes runs past the end of the file");
    if (optional_size < 2) return Fail("no optional header");
    image_->magic = U16(file_, opt);
    std::size_t directory_count_at = 0;
    std::size_t directories_at = 0;
    // The two layouts differ from the image base on: PE32 has 4 bytes at 28, PE32+ has 8 bytes at
    // 24, both ending at 32. The wider fields that follow push the directory count from 92 to 108
    // and the directories from 96 to 112.
    if (image_->magic == kMagicPe32) {
      directory_count_at = 92;
      directories_at = 96;
      if (optional_size >= 32) image_base_ = U32(file_, opt + 28);
    } else if (image_->magic == kMagicPe32Plus) {
      directory_count_at = 108;
      directories_at = 112;
      if (optional_size >= 32) image_base_ = U64(file_, opt + 24);
    } else {
      return Fail("optional header magic " + Hex(image_->magic) + " is neither PE32 (0x10B) nor PE32+ (0x20B)");
    }
    // With at least 96 or 112 bytes present, the subsystem at 68, the flags at 70 and the
    // directory count are all inside the header. These three lie at fixed places, the first two at
    // the same offset in both layouts.
    if (optional_size < directories_at)
      return Fail("optional header of " + std::to_string(optional_size) + " bytes is too short for its magic");
    image_->subsystem = U16(file_, opt + 68);
    image_->dll_characteristics = U16(file_, opt + 70);
    const std::uint32_t declared = U32(file_, opt + directory_count_at);
    // A declared count above 16 is cut to 16, the number the format defines; a smaller one is
    // kept. With all 16, a PE32 header needs 96 + 128 = 224 bytes and a PE32+ header 112 + 128 =
    // 240.
    const std::size_t count = declared < kMaxDataDirectories ? declared : kMaxDataDirectories;
    if (directories_at + 8 * count > optional_size)
      return Fail(std::to_string(declared) + " data directories do not fit in the optional header");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = opt + directories_at + 8 * i;
      image_->directories.push_back(DataDirectory{U32(file_, at), U32(file_, at + 4)});
    }
    section_table_ = opt + optional_size;
    return true;
  }

  bool SectionTable() {
    if (!Fits(file_.size(), section_table_, std::uint64_t{section_count_} * kSectionHeaderSize))
      return Fail("section table of " + std::to_string(section_count_) + " entries runs past the end of the file");
    for (std::size_t i = 0; i < section_count_; ++i) {
      const std::size_t at = section_table_ + i * kSectionHeaderSize;
      Section s;
      // A name fills 8 bytes padded with zeros, and one of exactly 8 characters has no terminator,
      // so the loop stops at whichever comes first.
      for (std::size_t k = 0; k < 8 && file_[at + k]; ++k) s.name += static_cast<char>(file_[at + k]);
      s.virtual_size = U32(file_, at + 8);
      s.virtual_address = U32(file_, at + 12);
      s.raw_size = U32(file_, at + 16);
      s.raw_offset = U32(file_, at + 20);
      s.characteristics = U32(file_, at + 36);
      // Map relies on this test: any offset within a section's raw data is then inside the file. A
      // section without raw data, as for zeroed memory, may carry any raw offset, since Map can't
      // select it.
      if (s.raw_size && !Fits(file_.size(), s.raw_offset, s.raw_size))
        return Fail("section " + std::to_string(i) + " (" + s.name + "): raw data " + Hex(s.raw_offset) + "+" +
                    Hex(s.raw_size) + " runs past the end of the " + Hex(file_.size()) + "-byte file");
      image_->sections.push_back(s);
    }
    return true;
  }

  // The file offset of length bytes at rva, all inside one section's raw data.
  bool Map(std::uint32_t rva, std::uint32_t length, std::size_t* offset) const {
    for (const Section& s : image_->sections) {
      if (rva < s.virtual_address) continue;
      const std::uint32_t into = rva - s.virtual_address;
      if (into >= s.raw_size) continue;
      // The first section holding the start decides: a range that runs past its data fails and is
      // not continued in the next section.
      if (length > s.raw_size - into) return false;
      *offset = std::size_t{s.raw_offset} + into;
      return true;
    }
    return false;
  }

  // Map vouches for the first byte alone, as the length is not known yet. From there the end of
  // the file and the length limit bound the walk: a name of 256 characters still passes, a longer
  // one is refused.
  bool CString(std::uint32_t rva, std::string* text, const std::string& what) {
    std::size_t at = 0;
    if (!Map(rva, 1, &at)) return Fail(what + ": name at RVA " + Hex(rva) + " is outside the sections' data");
    text->clear();
    for (;; ++at) {
      if (at >= file_.size() || text->size() > kMaxDllName)
        return Fail(what + ": name at RVA " + Hex(rva) + " has no end");
      if (!file_[at]) return true;
      *text += static_cast<char>(file_[at]);
    }
  }

  // The directory's size is not used; the list runs until a descriptor of zeros, as the format
  // lays down. A missing directory is no error and leaves the list empty.
  bool Imports() {
    const DataDirectory dir = image_->Directory(kDirImport);
    if (!dir.rva) return true;
    for (std::size_t i = 0;; ++i) {
      // Index 1024 is still read, so that 1024 DLLs can be followed by their closing descriptor.
      if (i > kMaxDlls) return Fail("import directory: more than " + std::to_string(kMaxDlls) + " DLLs");
      std::size_t at = 0;
      // Summed in 64 bits, since an RVA near the top of the range would wrap in 32 and land in an
      // unrelated section.
      const std::uint64_t rva = std::uint64_t{dir.rva} + i * kImportDescriptorSize;
      if (rva > 0xFFFFFFFFu || !Map(static_cast<std::uint32_t>(rva), kImportDescriptorSize, &at))
        return Fail("import directory: descriptor " + std::to_string(i) + " is outside the sections' data");
      bool all_zero = true;
      for (std::size_t k = 0; k < kImportDescriptorSize; ++k) all_zero = all_zero && !file_[at + k];
      if (all_zero) return true;
      std::string name;
      // The field at offset 12 of a descriptor is the RVA of the DLL's name.
      if (!CString(U32(file_, at + 12), &name, "import directory, descriptor " + std::to_string(i))) return false;
      image_->imported_dlls.push_back(name);
    }
  }

  bool DelayImports() {
    const DataDirectory dir = image_->Directory(kDirDelayImport);
    if (!dir.rva) return true;
    for (std::size_t i = 0;; ++i) {
      if (i > kMaxDlls) return Fail("delay-load import directory: more than " + std::to_string(kMaxDlls) + " DLLs");
      std::size_t at = 0;
      const std::uint64_t rva = std::uint64_t{dir.rva} + i * kDelayDescriptorSize;
      if (rva > 0xFFFFFFFFu || !Map(static_cast<std::uint32_t>(rva), kDelayDescriptorSize, &at))
        return Fail("delay-load import directory: descriptor " + std::to_string(i) + " is outside the sections' data");
      const std::uint32_t attributes = U32(file_, at);
      std::uint64_t name = U32(file_, at + 4);
      // Here a zero name field ends the list, where Imports wants the whole descriptor to be zero.
      if (!name) return true;
      // Attribute bit 0 clear: the old form, which stores addresses, not RVAs.
      if (!(attributes & 1)) name = name >= image_base_ ? name - image_base_ : 0xFFFFFFFFu;
      std::string text;
      if (!CString(static_cast<std::uint32_t>(name & 0xFFFFFFFFu), &text,
                   "delay-load import directory, descriptor " + std::to_string(i)))
        return false;
      image_->delay_imported_dlls.push_back(text);
    }
  }

  bool Resources() {
    const DataDirectory dir = image_->Directory(kDirResource);
    if (!dir.rva) return true;
    // Offsets inside the tree count from the root table; the tree is read
    // from the raw data of the section that holds the root.
    for (const Section& s : image_->sections) {
      if (dir.rva >= s.virtual_address && dir.rva - s.virtual_address < s.raw_size) {
        tree_ = std::size_t{s.raw_offset} + (dir.rva - s.virtual_address);
        // The tree may use the bytes from the root to the end of that section's raw data. The
        // bounds tests in Id, Table and Leaf are against this size, so an offset in the tree can't
        // lead into another section.
        tree_size_ = s.raw_size - (dir.rva - s.virtual_address);
        ResourceId none;
        return Table(0, 0, none, none);
      }
    }
    return Fail("resource directory at RVA " + Hex(dir.rva) + " is outside the sections' data");
  }

  // Reads the first field of a directory entry. With the top bit clear it is a number; with it
  // set, the other 31 bits are the offset of a name, stored as a 16-bit length and that many
  // UTF-16 units without a terminator.
  bool Id(std::uint32_t field, ResourceId* id) {
    if (!(field & 0x80000000u)) {
      id->number = field;
      return true;
    }
    const std::uint32_t offset = field & 0x7FFFFFFFu;
    if (!Fits(tree_size_, offset, 2)) return Fail("resource name at " + Hex(offset) + " is outside the resource data");
    const std::uint16_t length = U16(file_, tree_ + offset);
    // The ull suffixes make the sums 64-bit, so an offset near the top of the range can't wrap
    // round and pass.
    if (!Fits(tree_size_, offset + 2ull, 2ull * length))
      return Fail("resource name of " + std::to_string(length) + " characters at " + Hex(offset) + " runs past the resource data");
    id->is_name = true;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint16_t c = U16(file_, tree_ + offset + 2 + 2 * i);
      // Units outside ASCII become ?, so names that differ only in such characters read alike;
      // plain names such as MAINICON come through unchanged.
      id->name += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return true;
  }

  // One directory table at offset in the tree, at depth 0 (types), 1 (names)
  // or 2 (languages).
  bool Table(std::uint32_t offset, int depth, const ResourceId& type, const ResourceId& name) {
    // Depth alone does not bound the work, since many entries may point to the same table and it
    // is read again for each. The count takes in every visit, not every distinct table.
    if (++tables_ > kMaxResourceTables)
      return Fail("resource tree: more than " + std::to_string(kMaxResourceTables) + " directory tables");
    if (!Fits(tree_size_, offset, 16)) return Fail("resource table at " + Hex(offset) + " is outside the resource data");
    const std::size_t at = tree_ + offset;
    // Kept for every table visited, including those that hold no entries, so that the time stamp
    // check sees them all.
    image_->resource_stamps.push_back(U32(file_, at + 4));
    // Named and numbered entries are counted separately but stored one after the other, so one
    // loop reads both. Each count is 16 bits; the sum is made in size_t.
    const std::size_t entries = std::size_t{U16(file_, at + 12)} + U16(file_, at + 14);
    if (!Fits(tree_size_, offset + 16ull, 8ull * entries))
      return Fail("resource table at " + Hex(offset) + ": " + std::to_string(entries) + " entries run past the resource data");
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t entry = at + 16 + 8 * i;
      ResourceId id;
      if (!Id(U32(file_, entry), &id)) return false;
      const std::uint32_t target = U32(file_, entry + 4);
      const bool is_table = (target & 0x80000000u) != 0;
      // Tables are required at depths 0 and 1, data at depth 2. This also ends a loop in the tree:
      // a table that points to itself is refused on its third visit, so the recursion is never
      // more than three deep.
      if (is_table != (depth < 2))
        return Fail("resource table at " + Hex(offset) + ", entry " + std::to_string(i) + ": " +
                    (is_table ? "a table below the language level" : "data above the language level"));
      if (is_table) {
        // Each level adds its own part: the id read at depth 0 becomes the type, the one at depth
        // 1 the name, and the one at depth 2 goes to Leaf as the language.
        if (!Table(target & 0x7FFFFFFFu, depth + 1, depth == 0 ? id : type, depth == 1 ? id : name)) return false;
      } else {
        if (!Leaf(target, type, name, id)) return false;
      }
    }
    return true;
  }

  bool Leaf(std::uint32_t offset, const ResourceId& type, const ResourceId& name, const ResourceId& language) {
    if (image_->resources.size() >= kMaxResources)
      return Fail("resource tree: more than " + std::to_string(kMaxResources) + " resources");
    if (!Fits(tree_size_, offset, 16)) return Fail("resource data entry at " + Hex(offset) + " is outside the resource data");
    // The data entry itself is found by an offset in the tree, but the address inside it is an
    // RVA. It goes through Map and may lead to a different section.
    const std::uint32_t rva = U32(file_, tree_ + offset);
    const std::uint32_t size = U32(file_, tree_ + offset + 4);
    std::size_t at = 0;
    if (!Map(rva, size, &at))
      return Fail("resource " + type.ToString() + "/" + name.ToString() + ": data " + Hex(rva) + "+" + Hex(size) +
                  " is outside the sections' data");
    Resource r;
    r.type = type;
    r.name = name;
    r.language = language;
    // A view into the file's bytes, not a copy.
    r.data = core::ByteView{file_.data() + at, size};
    image_->resources.push_back(std::move(r));
    return true;
  }

  const std::vector<std::uint8_t>& file_;
  Image* image_;
  std::string* error_;
  std::size_t section_count_ = 0;
  std::size_t section_table_ = 0;
  std::uint64_t image_base_ = 0;
  // File offset of the root table and the bytes available from there; both are set by Resources
  // before Table runs.
  std::size_t tree_ = 0;
  std::size_t tree_size_ = 0;
  std::size_t tables_ = 0;
};

}  // namespace

std::string ResourceId::ToString() const { return is_name ? name : std::to_string(number); }

DataDirectory Image::Directory(std::size_t index) const {
  // A file may declare fewer than 16 directories. Asking for one beyond them gives a default
  // entry, so callers test the rva and need not know the count.
  return index < directories.size() ? directories[index] : DataDirectory{};
}

// The three Find methods return pointers into resources, in the order of the tree; adding or
// removing resources makes them invalid. No match gives an empty list.
std::vector<const Resource*> Image::Find(std::uint32_t type) const {
  std::vector<const Resource*> found;
  for (const Resource& r : resources)
    if (r.type.Is(type)) found.push_back(&r);
  return found;
}

std::vector<const Resource*> Image::Find(std::uint32_t type, const std::string& name) const {
  std::vector<const Resource*> found;
  for (const Resource& r : resources)
    if (r.type.Is(type) && r.name.Is(name)) found.push_back(&r);
  return found;
}

// As the language is not compared, a resource stored in two languages is found twice. Callers that
// want exactly one must check the size of the result.
std::vector<const Resource*> Image::Find(std::uint32_t type, std::uint32_t name) const {
  std::vector<const Resource*> found;
  for (const Resource& r : resources)
    if (r.type.Is(type) && r.name.Is(name)) found.push_back(&r);
  return found;
}

bool ParseImage(std::vector<std::uint8_t> file, Image* image, std::string* error) {
  *image = Image{};
  // The bytes are moved in before parsing because the resource views must point into the buffer
  // the image keeps. After a failure the image holds whatever was read up to that point, so it is
  // of use only when this returns true.
  image->file = std::move(file);
  return Parser(image->file, image, error).Parse();
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  // Opened at its end, so that tellg gives the size before anything is read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) {
    *error = path + ": cannot read";
    return false;
  }
  // Tested before the resize, so an oversized file costs no memory. The size is known not to be
  // negative by now, so the cast keeps its value.
  if (static_cast<std::uint64_t>(size) > kMaxFileSize) {
    *error = path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxFileSize) +
             " this tool reads";
    return false;
  }
  bytes->resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
  // A file that became shorter after its size was taken, or a read error, gives fewer bytes than
  // asked for; this keeps the zero-filled rest from passing as content. An empty file reads
  // successfully as no bytes.
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    *error = path + ": cannot read";
    return false;
  }
  return true;
}

}  // namespace pecheck
