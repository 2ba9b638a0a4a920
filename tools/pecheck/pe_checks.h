// The checks of a shipped launcher program file, each by name, each saying
// what it found. They run on a parsed image (pe_image.h); the pictures are
// compared with the files given to the build.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"

namespace pecheck {

enum class Arch { kI386, kAmd64 };

struct Expectations {
  Arch arch = Arch::kI386;
  std::vector<std::uint8_t> banner;        // the banner BMP file given to the build
  std::vector<std::uint8_t> icon;          // the icon ICO file given to the build
  std::vector<std::string> allowed_dlls;   // compared without regard to case
  // The version strings the build was given (name, UTF-8 value), FileVersion
  // and ProductVersion among them.
  std::vector<std::pair<std::string, std::string>> version_strings;
};

struct CheckResult {
  std::string name;
  bool ok = false;
  std::string detail;  // what was found; on failure, what is wrong
};

// The names of every check, in the order they run:
//   pe-format      PE32 for i386, or PE32+ for x86_64, an executable image
//   subsystem      the Windows GUI subsystem
//   aslr           DYNAMIC_BASE set (and HIGH_ENTROPY_VA for x86_64)
//   relocations    base relocations kept, so ASLR can move the image
//   dep            NX_COMPAT set
//   imports        every imported DLL on the allowlist, no delay-load imports
//   no-timestamps  zero time stamps in the file header and resource tables, no debug directory
//   form-pictures  TFORM1 reads back as a form whose banner and icon equal the given files
//   main-icon      MAINICON: one 32x32 16-colour entry whose RT_ICON image is the window icon's
//   no-manifest    no RT_MANIFEST resource
//   version-info   one RT_VERSION: one string table, named by the one translation, holding exactly
//                  the given strings, and fixed numbers equal to FileVersion and ProductVersion
const std::vector<std::string>& CheckNames();

// Reads the version strings the build was given: one Name=Value a line
// (UTF-8); false with a message naming the file and line when it cannot.
bool ReadVersionStrings(const std::string& path, std::vector<std::pair<std::string, std::string>>* strings,
                        std::string* error);

// Runs the named check; an unknown name gives a failed result saying so.
CheckResult RunCheck(const std::string& name, const Image& image, const Expectations& expected);

}  // namespace pecheck
