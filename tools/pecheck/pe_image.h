// A read-only view of a Windows program file (PE32 or PE32+): the headers, the
// section table, the names of the imported DLLs and the resource tree. Built
// for checking a program we ship, so every offset, length and count in the
// file is checked against the bytes there are before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace pecheck {

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMagicPe32 = 0x010B;
constexpr std::uint16_t kMagicPe32Plus = 0x020B;

// COFF characteristics
constexpr std::uint16_t kRelocsStripped = 0x0001;
constexpr std::uint16_t kExecutableImage = 0x0002;

// Optional header
constexpr std::uint16_t kSubsystemGui = 2;
constexpr std::uint16_t kSubsystemConsole = 3;
constexpr std::uint16_t kHighEntropyVa = 0x0020;
constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kNxCompat = 0x0100;

// Data directory indexes
constexpr std::size_t kDirImport = 1;
constexpr std::size_t kDirResource = 2;
constexpr std::size_t kDirBaseReloc = 5;
constexpr std::size_t kDirDebug = 6;
constexpr std::size_t kDirDelayImport = 13;

// Resource types
constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtRcdata = 10;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtManifest = 24;

struct Section {
  std::string name;
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t characteristics = 0;
};

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// A resource type, name or language: a number, or a name (UTF-16 in the file,
// kept here with every character above 0x7F as '?').
struct ResourceId {
  bool is_name = false;
  std::uint32_t number = 0;
  std::string name;
  bool Is(std::uint32_t n) const { return !is_name && number == n; }
  bool Is(const std::string& n) const { return is_name && name == n; }
  std::string ToString() const;  // "10" or "TFORM1"
};

struct Resource {
  ResourceId type;
  ResourceId name;
  ResourceId language;
  core::ByteView data;  // in place, inside the image's file
};

// The file and what is read from it. Resources are views into file, never
// copies: an image is moved, not copied, so that they stay valid.
struct Image {
  Image() = default;
  Image(Image&&) = default;
  Image& operator=(Image&&) = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  std::vector<std::uint8_t> file;              // the whole program file
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint32_t time_date_stamp = 0;
  std::uint16_t magic = 0;
  std::uint16_t subsystem = 0;
  std::uint16_t dll_characteristics = 0;
  std::vector<DataDirectory> directories;      // as many as the header declares, at most 16
  std::vector<Section> sections;
  std::vector<std::string> imported_dlls;      // in the order of the import directory
  std::vector<std::string> delay_imported_dlls;
  std::vector<Resource> resources;             // every leaf of the resource tree
  std::vector<std::uint32_t> resource_stamps;  // the time stamp of every resource directory table

  DataDirectory Directory(std::size_t index) const;  // zero when absent
  // The resources of a type (and a name, when given).
  std::vector<const Resource*> Find(std::uint32_t type) const;
  std::vector<const Resource*> Find(std::uint32_t type, const std::string& name) const;
  std::vector<const Resource*> Find(std::uint32_t type, std::uint32_t name) const;
};

// Parses a whole program file, which the image then holds. On failure returns
// false and says where and what ("section 2 (.rsrc): raw data 0x600+0x2000
// runs past the end of the 0x1800-byte file").
bool ParseImage(std::vector<std::uint8_t> file, Image* image, std::string* error);

// The largest file ReadFile reads: a launcher with its pictures and signature
// is well under 1 MiB, and a file is held in memory whole.
constexpr std::uint64_t kMaxFileSize = 64ull << 20;

// Reads a whole file of at most kMaxFileSize bytes; false with a message
// naming it when it cannot, and before reading anything when it is larger.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

}  // namespace pecheck
