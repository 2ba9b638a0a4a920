// Small Windows program files built in memory for the tests of pecheck: every
// header field that the checks read can be set, everything else holds the
// values a linker writes. The files are not meant to run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pebuild {

// A resource type or name: a number, or a name when text is not empty.
struct Id {
  std::uint32_t number = 0;
  std::string text;
  Id(std::uint32_t n) : number(n) {}  // NOLINT: numbers and names read alike in tables
  Id(const char* t) : text(t) {}      // NOLINT
};

struct ResourceSpec {
  Id type;
  Id name;
  std::uint16_t language = 0x0409;
  std::vector<std::uint8_t> data;
  // What the data entry says instead of data's place and size: the data of
  // an earlier resource (its index in Blueprint::resources, whose leaf the
  // tree writes first), or a size of its own.
  int data_of = -1;
  std::uint32_t claimed_size = 0;  // 0: data's own size
};

struct Blueprint {
  bool pe32_plus = false;                 // PE32+ (x86_64) instead of PE32 (i386)
  std::uint16_t machine = 0x014C;         // set with pe32_plus to 0x8664 by ForAmd64()
  std::uint16_t characteristics = 0x0102; // executable image, 32-bit words
  std::uint32_t time_date_stamp = 0;
  std::uint16_t subsystem = 2;            // Windows GUI
  std::uint16_t dll_characteristics = 0x0140;  // DYNAMIC_BASE | NX_COMPAT
  std::vector<std::string> imports = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll"};
  std::vector<std::string> delay_imports;
  bool relocations = true;                // a .reloc section and its directory
  bool debug_directory = false;
  std::uint32_t resource_table_stamp = 0; // written into every resource directory table
  std::vector<ResourceSpec> resources;
  // An Authenticode certificate table: appended after the last section (at
  // an 8-byte boundary) and named by data directory 4, as a signing tool
  // does, unless security_directory says otherwise.
  std::vector<std::uint8_t> certificate_table;
  bool set_security_directory = false;    // write these two instead
  std::uint32_t security_offset = 0, security_size = 0;

  static Blueprint ForAmd64();                 // PE32+, x86_64, HIGH_ENTROPY_VA too
};

std::vector<std::uint8_t> Build(const Blueprint& blueprint);

}  // namespace pebuild
