/*
 * Judges a parsed launcher image against what the build was given, one question to a function.
 * RunCheck looks a name up in the kChecks table, calls the function beside it and puts the name on
 * the result; CheckNames lists the same table, so the two can't disagree. The functions share no
 * state and don't change the image, so they can run in any order. Each stops at its first failure,
 * so a result names one problem even where several exist. ReadVersionStrings supplies the name and
 * value pairs that the version check later compares.
 */
#include "pe_checks.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/pictures/picture_checks.h"
#include "core/text.h"
#include "read_back.h"
#include "version_info.h"

namespace pecheck {

namespace {

using core::Hex;

// Only the start pointer is passed on, so no bound is checked here: callers must first make sure
// that at + width lies within b.size.
std::uint32_t Le(core::ByteView b, std::size_t at, std::size_t width) {
  return core::ReadLittleEndian(b.data + at, width);
}

// The view points into the vector's own storage, so b must outlive it and must not be resized
// meanwhile.
core::ByteView View(const std::vector<std::uint8_t>& b) { return core::ByteView{b.data(), b.size()}; }

// The four-iterator form of std::equal also compares the lengths, so a byte string that is just
// the beginning of the other does not count as the same.
bool Same(core::ByteView a, core::ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// The items a and b give "a, b"; an empty list gives "none", so that a message never ends in a
// bare colon.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "none" : out;
}

// Pass and Fail leave the name empty, as a check does not know what it is registered under;
// RunCheck fills it in.
CheckResult Pass(std::string detail) { return CheckResult{"", true, std::move(detail)}; }
CheckResult Fail(std::string detail) { return CheckResult{"", false, std::move(detail)}; }

// Where two byte strings first differ, for a message.
std::string Difference(core::ByteView found, core::ByteView expected) {
  // Lengths are compared first: the loop below indexes both byte strings up to found.size, which
  // would run past a shorter expected one.
  if (found.size != expected.size)
    return std::to_string(found.size) + " bytes where the file has " + std::to_string(expected.size);
  for (std::size_t i = 0; i < found.size; ++i)
    if (found.data[i] != expected.data[i])
      return "byte " + std::to_string(i) + " is " + Hex(found.data[i], 2) + ", the file has " +
             Hex(expected.data[i], 2);
  // Reached only when size and bytes all match. The checks call this after a comparison has
  // already failed, so it is not a message they normally show.
  return "equal";
}

// Machine and magic are tested together because they are separate header fields: the first names
// the processor, the second the layout of the optional header. An image with the AMD64 machine and
// the PE32 magic therefore fails for either architecture.
CheckResult PeFormat(const Image& image, const Expectations& expected) {
  const bool want_i386 = expected.arch == Arch::kI386;
  const std::uint16_t machine = want_i386 ? kMachineI386 : kMachineAmd64;
  const std::uint16_t magic = want_i386 ? kMagicPe32 : kMagicPe32Plus;
  const char* what = want_i386 ? "PE32 for i386" : "PE32+ for x86_64";
  const std::string found = "machine " + Hex(image.machine, 4) + ", optional header magic " + Hex(image.magic, 3);
  if (image.machine != machine || image.magic != magic)
    return Fail("expected " + std::string(what) + " (machine " + Hex(machine, 4) + ", magic " + Hex(magic, 3) +
                "), found " + found);
  // Object files carry the same machine values, so the executable flag is asked for separately.
  if (!(image.characteristics & kExecutableImage))
    return Fail("the file header does not mark an executable image (characteristics " + Hex(image.characteristics, 4) + ")");
  return Pass(std::string(what) + ": " + found);
}

// A console program gets a console window from Windows when started from the desktop. That is the
// likeliest wrong value, so the message spells it out beside the number.
CheckResult Subsystem(const Image& image, const Expectations&) {
  if (image.subsystem != kSubsystemGui)
    return Fail("expected the Windows GUI subsystem (2), found " + std::to_string(image.subsystem) +
                (image.subsystem == kSubsystemConsole ? " (console)" : ""));
  return Pass("Windows GUI (2)");
}

CheckResult Aslr(const Image& image, const Expectations& expected) {
  const std::string found = "DllCharacteristics " + Hex(image.dll_characteristics, 4);
  if (!(image.dll_characteristics & kDynamicBase)) return Fail("DYNAMIC_BASE (0x0040) not set: " + found);
  // High-entropy addresses need a 64-bit address space, so the flag is demanded of x86_64 alone;
  // an i386 image passes with or without it.
  if (expected.arch == Arch::kAmd64 && !(image.dll_characteristics & kHighEntropyVa))
    return Fail("HIGH_ENTROPY_VA (0x0020) not set: " + found);
  return Pass(found);
}

// Three things must hold: the header does not say the relocations were stripped, a directory is
// present, and its bytes lie in the data of a section. DYNAMIC_BASE alone, which Aslr tests, does
// not let the loader move an image that has no relocations.
CheckResult Relocations(const Image& image, const Expectations&) {
  if (image.characteristics & kRelocsStripped)
    return Fail("the file header says relocations stripped (characteristics " + Hex(image.characteristics, 4) + ")");
  const DataDirectory dir = image.Directory(kDirBaseReloc);
  if (!dir.rva || !dir.size) return Fail("no base relocation directory: the loader cannot move the image");
  // The order of the tests keeps the unsigned subtractions from wrapping: the RVA is known to be
  // at or above the section start before the start is taken from it. With a section at 0x5000
  // holding 0x200 bytes, a directory at 0x5100 has 0x100 bytes left, so a size of 0x180 is
  // refused.
  for (const Section& s : image.sections)
    if (dir.rva >= s.virtual_address && dir.rva - s.virtual_address < s.raw_size &&
        dir.size <= s.raw_size - (dir.rva - s.virtual_address))
      return Pass(std::to_string(dir.size) + " bytes of base relocations in " + s.name);
  return Fail("the base relocation directory (RVA " + Hex(dir.rva, 8) + ", " + std::to_string(dir.size) +
              " bytes) is not inside a section's data");
}

// This one flag decides. The whole DllCharacteristics word goes into the detail either way, so a
// pass also shows the other bits.
CheckResult Dep(const Image& image, const Expectations&) {
  const std::string found = "DllCharacteristics " + Hex(image.dll_characteristics, 4);
  if (!(image.dll_characteristics & kNxCompat)) return Fail("NX_COMPAT (0x0100) not set: " + found);
  return Pass(found);
}

// Delay-loaded DLLs fail the check even when they are on the allowlist, which is why they are
// tested before it is consulted.
CheckResult Imports(const Image& image, const Expectations& expected) {
  if (!image.delay_imported_dlls.empty())
    return Fail("delay-load imports: " + Join(image.delay_imported_dlls));
  // Without this test an empty import list would pass, since the loop below would find nothing
  // foreign in it.
  if (image.imported_dlls.empty()) return Fail("no imports at all: not a program this check knows");
  // Foreign names are gathered rather than reported one at a time, so a single run shows the full
  // list to deal with.
  std::vector<std::string> foreign;
  for (const std::string& dll : image.imported_dlls) {
    bool allowed = false;
    // Windows finds DLLs without regard to case, so KERNEL32.dll in the image matches kernel32.dll
    // on the list. Once allowed is true, the remaining entries are not compared.
    for (const std::string& ok : expected.allowed_dlls) allowed = allowed || core::SameIgnoringAsciiCase(ok, dll);
    if (!allowed) foreign.push_back(dll);
  }
  if (!foreign.empty())
    return Fail("imports from DLLs not on the allowlist (" + Join(expected.allowed_dlls) + "): " + Join(foreign));
  return Pass(Join(image.imported_dlls));
}

// Linkers and resource compilers can write the build time into these fields, which would make two
// builds of the same source differ. The resource stamps hold one value for each directory table
// the parser visited, so their number in the passing detail is the number of tables.
CheckResult NoTimestamps(const Image& image, const Expectations&) {
  if (image.time_date_stamp) return Fail("file header time stamp " + Hex(image.time_date_stamp, 8));
  for (std::uint32_t stamp : image.resource_stamps)
    if (stamp) return Fail("resource directory table time stamp " + Hex(stamp, 8));
  // Each debug directory entry has a time stamp of its own; the check refuses the directory as a
  // whole instead of reading its entries.
  if (image.Directory(kDirDebug).rva) return Fail("a debug directory (it carries time stamps)");
  return Pass("file header and " + std::to_string(image.resource_stamps.size()) + " resource tables: 0");
}

// The pictures are taken back out of the image and compared as whole files, byte for byte, so a
// picture that merely looks alike fails. The banner comes first, and a problem with it hides any
// problem with the icon.
CheckResult FormPictures(const Image& image, const Expectations& expected) {
  StoredPicture banner, icon;
  std::string problem;
  if (!StoredBanner(image, &banner, &problem)) return Fail(problem);
  if (banner.file != expected.banner)
    return Fail(banner.where + "'s banner differs from the banner file: " +
                Difference(View(banner.file), View(expected.banner)));
  if (!StoredIcon(image, &icon, &problem)) return Fail(problem);
  if (icon.file != expected.icon)
    return Fail(icon.where + "'s icon differs from the icon file: " + Difference(View(icon.file), View(expected.icon)));
  return Pass(banner.where + " banner: " + std::to_string(banner.file.size()) + " bytes, " + icon.where +
              " icon: " + std::to_string(icon.file.size()) + " bytes, both equal to the files");
}

// Follows the chain from the group resource to the image: the MAINICON directory names an RT_ICON
// by number, that RT_ICON must have the stated size and format, and its bytes must equal the image
// inside the window icon. Each step relies on the sizes checked before it.
CheckResult MainIcon(const Image& image, const Expectations&) {
  const std::vector<const Resource*> groups = image.Find(kRtGroupIcon, "MAINICON");
  if (groups.size() != 1) return Fail("expected one RT_GROUP_ICON MAINICON, found " + std::to_string(groups.size()));
  const core::ByteView g = groups[0]->data;
  // A group icon starts with three 16-bit values: a reserved 0, the type 1 for icons, and the
  // number of entries. The size test stands first because the reads after it need those 6 bytes.
  if (g.size < 6 || Le(g, 0, 2) != 0 || Le(g, 2, 2) != 1)
    return Fail("MAINICON is not an icon directory (" + std::to_string(g.size) + " bytes)");
  const std::uint32_t count = Le(g, 4, 2);
  if (count != 1) return Fail("MAINICON has " + std::to_string(count) + " entries, expected 1");
  // An entry here takes 14 bytes, not the 16 of an ICO file, because it ends in a 2-byte resource
  // number where the file has a 4-byte offset. One entry gives 6 + 14 = 20 bytes, and this exact
  // size covers the fixed-offset reads below.
  if (g.size != 6 + 14) return Fail("MAINICON is " + std::to_string(g.size) + " bytes, expected 20 for one entry");
  // Width and height are single bytes in which 0 stands for 256, so a 256-pixel icon is reported
  // as 256x256 and not as 0x0.
  const std::uint32_t width = g.data[6] ? g.data[6] : 256;
  const std::uint32_t height = g.data[7] ? g.data[7] : 256;
  const std::uint32_t colours = g.data[8];
  if (width != 32 || height != 32 || colours != 16)
    return Fail("MAINICON's entry is " + std::to_string(width) + "x" + std::to_string(height) + " with " +
                std::to_string(colours) + " colours, expected 32x32 with 16");
  // Within the entry, the size of the image is at offset 8 and its resource number at offset 12;
  // the 6 is the directory header in front.
  const std::uint32_t bytes_in_res = Le(g, 6 + 8, 4);
  const std::uint32_t id = Le(g, 6 + 12, 2);
  // The search ignores the language, so the same icon number stored in two languages gives two
  // results and fails.
  const std::vector<const Resource*> icons = image.Find(kRtIcon, id);
  if (icons.size() != 1)
    return Fail("MAINICON names RT_ICON " + std::to_string(id) + ", found " + std::to_string(icons.size()) + " of them");
  const core::ByteView icon = icons[0]->data;
  if (icon.size != bytes_in_res)
    return Fail("RT_ICON " + std::to_string(id) + " is " + std::to_string(icon.size) + " bytes, MAINICON says " +
                std::to_string(bytes_in_res));
  // The image opens with a 40-byte bitmap header: width at 4, height at 8, bits per pixel at 14.
  // The height counts the colour rows and the mask rows together, so a 32-pixel icon says 64.
  if (icon.size < 40 || Le(icon, 0, 4) != 40 || Le(icon, 4, 4) != 32 || Le(icon, 8, 4) != 64 || Le(icon, 14, 2) != 4)
    return Fail("RT_ICON " + std::to_string(id) + " is not a 32x32 image of 4 bits per pixel");

  StoredPicture window_icon;
  std::string problem;
  if (!StoredIcon(image, &window_icon, &problem)) return Fail("no window icon to compare with: " + problem);
  // The window icon is read by the rule the build and the program apply to it.
  core::AssetProblem icon_problem;
  if (!core::CheckIcon(window_icon.file.data(), window_icon.file.size(), &icon_problem))
    return Fail("the window icon is not the one ICO image a launcher carries: " + icon_problem.ToString());
  // An RT_ICON holds the bare image without the ICO file's directory, so it is compared with the
  // image cut out of the window icon, not with the whole file. CheckIcon comes first so that
  // IconImage works on an icon already accepted.
  const std::vector<std::uint8_t> expected_image = core::IconImage(window_icon.file.data(), window_icon.file.size());
  if (!Same(icon, View(expected_image)))
    return Fail("RT_ICON " + std::to_string(id) + " differs from the window icon's image: " +
                Difference(icon, View(expected_image)));
  return Pass("one 32x32 16-colour entry, RT_ICON " + std::to_string(id) + " (" + std::to_string(icon.size) +
              " bytes) equal to the window icon's image");
}

// Passing reports how many resources were looked at, so an image whose resource tree is empty
// shows up as 0 in the detail.
CheckResult NoManifest(const Image& image, const Expectations&) {
  const std::vector<const Resource*> manifests = image.Find(kRtManifest);
  if (!manifests.empty())
    return Fail("RT_MANIFEST resource " + manifests[0]->name.ToString() + " (" +
                std::to_string(manifests[0]->data.size) + " bytes)");
  return Pass(std::to_string(image.resources.size()) + " resources, none of type RT_MANIFEST");
}

// First the shape is settled (one resource, one table, one translation), since the code below
// reads element 0 of each list. Then the strings are compared in both directions, and last the
// binary version numbers with the text they came from.
CheckResult VersionInfoCheck(const Image& image, const Expectations& expected) {
  const std::vector<const Resource*> found = image.Find(kRtVersion);
  if (found.size() != 1) return Fail("expected one RT_VERSION resource, found " + std::to_string(found.size()));
  // Windows looks for a program's version resource under the number 1, so one stored under another
  // name would not be found.
  if (!found[0]->name.Is(1)) return Fail("RT_VERSION is named " + found[0]->name.ToString() + ", expected 1");
  VersionInfo info;
  std::string problem;
  if (!ParseVersionInfo(found[0]->data, &info, &problem)) return Fail(problem);
  if (info.tables.size() != 1) return Fail("expected one string table, found " + std::to_string(info.tables.size()));
  if (info.translations.size() != 1)
    return Fail("expected one Translation, found " + std::to_string(info.translations.size()));
  // Language, then code page: the string table's key for that translation.
  const std::string translation =
      core::HexDigits(info.translations[0] & 0xFFFF, 4) + core::HexDigits(info.translations[0] >> 16, 4);
  const StringTable& table = info.tables[0];
  // A Translation of 0x04B00409 has language 0x0409 in its low half and code page 0x04B0 in its
  // high half, so the key reads 0409 and then 04B0. The two are compared exactly, letter case
  // included.
  if (table.key != translation)
    return Fail("the string table is " + table.key + ", the Translation says " + translation);

  // Gives the build's value for a name, or null when the build had none. The pointer leads into
  // expected, so nothing is copied.
  auto given = [&](const std::string& name) -> const std::string* {
    for (const auto& item : expected.version_strings)
      if (item.first == name) return &item.second;
    return nullptr;
  };
  // First direction: each string the build was given must be in the table with the same value.
  for (const auto& item : expected.version_strings) {
    const std::string* value = nullptr;
    for (const auto& s : table.strings)
      if (s.first == item.first) value = &s.second;
    if (!value) return Fail(table.key + " has no " + item.first + " (the build was given \"" + item.second + "\")");
    if (*value != item.second)
      return Fail(item.first + " is \"" + *value + "\", the build was given \"" + item.second + "\"");
  }
  // Second direction: the loop above can't notice a string that only the table holds, such as one
  // added by a tool, so the table's names are looked up among the given ones.
  for (const auto& s : table.strings)
    if (!given(s.first)) return Fail(table.key + " holds " + s.first + " (\"" + s.second + "\"), which the build was not given");

  struct Fixed {
    const char* name;
    std::uint32_t ms, ls;
  };
  const Fixed fixed[] = {{"FileVersion", info.file_version_ms, info.file_version_ls},
                         {"ProductVersion", info.product_version_ms, info.product_version_ls}};
  std::string numbers;
  for (const Fixed& f : fixed) {
    const std::string* text = given(f.name);
    std::uint32_t ms = 0, ls = 0;
    // The null test must come before the text is read. A version that is absent or not four
    // numbers fails the check here, as there is nothing to hold the fixed numbers against.
    if (!text || !ParseVersionNumbers(*text, &ms, &ls))
      return Fail(std::string("the build was given no ") + f.name + " of four numbers");
    if (f.ms != ms || f.ls != ls)
      return Fail(std::string("the fixed ") + f.name + " is " + VersionText(f.ms, f.ls) + ", the build was given " + *text);
    numbers += std::string(", ") + f.name + " " + VersionText(f.ms, f.ls);
  }
  return Pass(table.key + ": " + std::to_string(table.strings.size()) + " strings equal to the build's" + numbers);
}

// All checks share this signature so that one table can hold them; those that need no expectations
// leave the parameter unnamed.
struct NamedCheck {
  const char* name;
  CheckResult (*run)(const Image&, const Expectations&);
};

// The order of the rows is the order CheckNames reports. A new check needs a row here to be
// reachable by name, and a line in the header's list.
const NamedCheck kChecks[] = {
    {"pe-format", PeFormat},       {"subsystem", Subsystem},          {"aslr", Aslr},
    {"relocations", Relocations},  {"dep", Dep},                      {"imports", Imports},
    {"no-timestamps", NoTimestamps}, {"form-pictures", FormPictures}, {"main-icon", MainIcon},
    {"no-manifest", NoManifest},   {"version-info", VersionInfoCheck},
};

}  // namespace

const std::vector<std::string>& CheckNames() {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const NamedCheck& c : kChecks) n.push_back(c.name);
    return n;
  }();
  return names;
}

// Pairs are appended in file order to whatever strings already holds. When a line is refused, the
// pairs from the lines before it remain there.
bool ReadVersionStrings(const std::string& path, std::vector<std::pair<std::string, std::string>>* strings,
                        std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(path, &bytes, error)) return false;
  const std::string text(bytes.begin(), bytes.end());
  std::size_t line_number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline; it then ends at the end of the text, and at moves past
    // the size and stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    ++line_number;
    at = end + 1;
    // Blank lines are skipped after being counted, so the number in a message matches what an
    // editor shows.
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    // An = in the first place would give an empty name, so it is refused like a line without one.
    if (equals == std::string::npos || equals == 0) {
      *error = path + ": line " + std::to_string(line_number) + " is not Name=Value";
      return false;
    }
    // The split is at the first =, so Comments=a=b gives the value a=b, and Comments= gives an
    // empty value.
    strings->emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return true;
}

CheckResult RunCheck(const std::string& name, const Image& image, const Expectations& expected) {
  for (const NamedCheck& c : kChecks) {
    if (name == c.name) {
      CheckResult result = c.run(image, expected);
      result.name = name;
      return result;
    }
  }
  // An unknown name counts as a failure, so a misspelt check can't be taken for one that passed.
  return CheckResult{name, false, "no check of that name (known: " + Join(CheckNames()) + ")"};
}

}  // namespace pecheck
