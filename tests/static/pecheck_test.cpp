// The checks of pecheck on program files built in memory: a sound launcher
// file passes every check, and each defect fails exactly the checks that
// guard against it, with a message that names it. What a program file is read
// back into (its pictures, its version strings, its signature's place). Then
// the parser on damaged files: it says what is wrong and never reads outside
// the file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "asset_fixtures.h"
#include "core/form_file/form_stream.h"
#include "core/form_file/picture_data.h"
#include "pe_builder.h"
#include "pe_checks.h"
#include "pe_image.h"
#include "read_back.h"
#include "version_info.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using core::Object;
using core::Value;
using pecheck::Arch;

// The form objects take binary values as std::string; building it from iterators keeps the zero
// bytes at which a C string would end.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Makes a vector of a view into a parsed image, so that it can be compared with the bytes a case
// stored.
Bytes Copy(core::ByteView v) { return Bytes(v.begin(), v.end()); }

// Made on first use and shared by all cases, hence const: a case that damages the banner works on
// its own copy.
const Bytes& Banner() {
  static const Bytes banner = fixtures::MakeBanner();
  return banner;
}
// Made once, like the banner. The file is 766 bytes: 22 bytes of directory, which IconImage skips,
// and 744 bytes of image.
const Bytes& Icon() {
  static const Bytes icon = fixtures::MakeIcon();
  return icon;
}

// The stored window: Form1 with the icon, Panel1 holding Image1 with the banner.
Object MakeForm(const Bytes& banner, const Bytes& icon) {
  // Built from the inside out, because a children list takes a copy: whatever is set on image
  // after the panel has taken it would be lost.
  Object image;
  image.class_name = "TImage";
  image.name = "Image1";
  // Picture.Data has to stay the second and last property. The defect cases reach it as
  // properties[1], and the case without a picture drops it with pop_back.
  image.properties = {{"Stretch", Value::Bool(true)},
                      {"Picture.Data", Value::Binary(core::BitmapPictureData(Str(banner)))}};
  Object panel;
  panel.class_name = "TPanel";
  panel.name = "Panel1";
  panel.children = {image};
  Object form;
  form.class_name = "TForm1";
  form.name = "Form1";
  // Icon.Data is under the same rule as Picture.Data: it is addressed as properties[1] of the form
  // and removed with pop_back.
  form.properties = {{"Caption", Value::String("Quorvane Driver")}, {"Icon.Data", Value::Binary(Str(icon))}};
  form.children = {panel};
  return form;
}

// The icon group of MAINICON, written out field by field.
Bytes MakeGroup(std::uint8_t width, std::uint8_t colours, std::uint32_t bytes_in_res, std::uint16_t id,
                std::uint16_t count = 1) {
  // The result is 6 bytes of header and 14 bytes per entry. One width serves as the height too, so
  // a 16x16 entry needs one changed argument.
  Bytes g;
  // Appends the low n bytes of v, least significant first, whatever the byte order of the machine
  // that runs the tests.
  auto le = [&g](std::size_t n, std::uint32_t v) {
    for (std::size_t i = 0; i < n; ++i) g.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le(2, 0);      // reserved
  le(2, 1);      // type: icon
  le(2, count);  // entries
  // The entries are all alike and name the same RT_ICON, so a count of 2 differs from a sound
  // group in nothing but the number of entries.
  for (std::uint16_t e = 0; e < count; ++e) {
    le(1, width);         // width
    le(1, width);         // height
    // One byte wide; icon files write 0 here for 256 colours or more, which is how the case with
    // 256 colours is made.
    le(1, colours);       // colour count
    le(1, 0);             // reserved
    le(2, 1);             // planes
    le(2, 4);             // bits per pixel
    le(4, bytes_in_res);  // image size
    le(2, id);            // RT_ICON number
  }
  return g;
}

// The version information, written block by block: a header (length,
// value length, type), the UTF-16 key, padding to 4 bytes, the value,
// padding, the children.
struct VersionSpec {
  std::uint32_t signature = pecheck::kFixedFileInfoSignature;
  // The four parts of the version, most significant first. They have to agree with the FileVersion
  // and ProductVersion strings below, or version-info fails on a file that is meant to be sound.
  std::uint16_t file[4] = {1, 0, 0, 0};
  std::uint16_t product[4] = {1, 0, 0, 0};
  std::vector<std::string> table_keys = {"040904B0"};
  // The language is in the low half and the code page in the high half, the other way round than
  // in the table key: 0x04B00409 belongs to the key 040904B0.
  std::vector<std::uint32_t> translations = {0x04B00409};
  std::vector<std::pair<std::u16string, std::u16string>> strings = {
      {u"CompanyName", u"Quorvane"},         {u"FileDescription", u"Quorvane Driver Setup"},
      {u"FileVersion", u"1.0.0.0"},          {u"InternalName", u"Setup"},
      {u"LegalCopyright", u"\u00A9 Quorvane \u65E5\U0001F600"}, {u"OriginalFilename", u"Setup.exe"},
      {u"ProductName", u"Quorvane Driver"},  {u"ProductVersion", u"1.0.0.0"}};
};

// Goes through pecheck's own conversion, so the expected strings and the ones read from the file
// are made the same way. The read-back test compares with literal text and thereby checks the
// conversion itself.
std::string Utf8(const std::u16string& text) { return pecheck::Utf8FromUtf16({text.begin(), text.end()}); }

// value_length counts characters for text (type 1) and bytes for binary data (type 0), so the
// caller has to give it; it cannot be taken from value. For the key Translation with one 4-byte
// value: 6 + 24 bytes of key, padded to 32, plus 4 gives a block length of 36.
Bytes VersionBlock(const std::u16string& key, const Bytes& value, std::uint16_t value_length, std::uint16_t type,
                   const std::vector<Bytes>& children) {
  // The three header fields stay zero until the end, because the length covers the children and is
  // not known before they are in.
  Bytes b(6, 0);
  for (char16_t c : key + u'\0') {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  while (b.size() % 4) b.push_back(0);
  b.insert(b.end(), value.begin(), value.end());
  // Padding goes in front of a child and so counts towards the parent's length, not towards the
  // length of the child before it. As each child starts at a multiple of 4 in its parent, padding
  // counted from a block's own start also holds in the whole resource.
  for (const Bytes& child : children) {
    while (b.size() % 4) b.push_back(0);
    b.insert(b.end(), child.begin(), child.end());
  }
  // The length field has 16 bits, so a block has to stay below 65536 bytes.
  b[0] = static_cast<std::uint8_t>(b.size());
  b[1] = static_cast<std::uint8_t>(b.size() >> 8);
  b[2] = static_cast<std::uint8_t>(value_length);
  b[3] = static_cast<std::uint8_t>(value_length >> 8);
  b[4] = static_cast<std::uint8_t>(type);
  return b;
}

// Builds from the leaves up, as a block needs its finished children: strings, then string tables,
// then the two branches under the root. Nothing is checked for agreement, which lets a case make
// the parts contradict each other.
Bytes MakeVersionInfo(const VersionSpec& v) {
  Bytes fixed;
  auto le32 = [&fixed](std::uint32_t x) {
    for (int i = 0; i < 4; ++i) fixed.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  };
  le32(v.signature);
  le32(0x00010000);                                  // structure version
  le32(static_cast<std::uint32_t>(v.file[0]) << 16 | v.file[1]);
  le32(static_cast<std::uint32_t>(v.file[2]) << 16 | v.file[3]);
  le32(static_cast<std::uint32_t>(v.product[0]) << 16 | v.product[1]);
  le32(static_cast<std::uint32_t>(v.product[2]) << 16 | v.product[3]);
  le32(0x3F);                                        // flags mask
  le32(0);                                           // flags
  le32(0x40004);                                     // VOS_NT_WINDOWS32
  le32(1);                                           // VFT_APP
  le32(0);                                           // subtype
  le32(0);                                           // date
  le32(0);
  std::vector<Bytes> strings;
  for (const auto& s : v.strings) {
    Bytes value;
    for (char16_t c : s.second + u'\0') {
      value.push_back(static_cast<std::uint8_t>(c));
      value.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // The length counts characters and includes the terminating zero: Setup gives 6, although the
    // value takes 12 bytes.
    strings.push_back(VersionBlock(s.first, value, static_cast<std::uint16_t>(s.second.size() + 1), 1, {}));
  }
  std::vector<Bytes> tables;
  // Every table gets the same strings, so a second key adds a table that is sound in itself and
  // wrong only by being there.
  for (const std::string& key : v.table_keys)
    tables.push_back(VersionBlock(std::u16string(key.begin(), key.end()), {}, 0, 1, strings));
  Bytes translation;
  for (std::uint32_t t : v.translations)
    for (int i = 0; i < 4; ++i) translation.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
  // Binary data, so the length is in bytes: 4 for each translation, and 0 when a case has cleared
  // the list.
  const Bytes var = VersionBlock(u"Translation", translation, static_cast<std::uint16_t>(translation.size()), 0, {});
  // 52 is the size of the thirteen 32-bit fields collected in fixed.
  return VersionBlock(u"VS_VERSION_INFO", fixed, 52, 0,
                      {VersionBlock(u"StringFileInfo", {}, 0, 1, tables), VersionBlock(u"VarFileInfo", {}, 0, 1, {var})});
}

// The image inside the fixture icon: ICONDIR (6) + one entry (16), then 744 bytes.
Bytes IconImage() { return Bytes(Icon().begin() + 22, Icon().end()); }

// A launcher file in parts, so that a case can damage one part.
struct Parts {
  // May already hold resources of its own; Build puts the launcher's after them.
  pebuild::Blueprint blueprint;
  Object form = MakeForm(Banner(), Icon());
  Bytes form_bytes;  // when not empty, stored instead of form
  Bytes group = MakeGroup(32, 16, 744, 1);
  Bytes icon_image = IconImage();
  // The number the image is stored under. The group keeps naming 1, so changing this alone leaves
  // MAINICON pointing at a resource that is not there.
  std::uint16_t icon_id = 1;
  VersionSpec version;
  Bytes version_bytes;  // when not empty, stored instead of version
  // Clearing one of these leaves the resource out altogether, whatever the matching fields above
  // hold.
  bool store_form = true, store_group = true, store_icon = true, store_version = true;
  // Resources added after the launcher's own, such as the manifest that no-manifest has to find.
  std::vector<pebuild::ResourceSpec> extra;
  pecheck::Expectations expected;

  // Fixes the expectations from the sound values before a case does its damage, so damage done
  // later shows up as a difference. A case that wants both sides to agree has to change expected
  // as well.
  explicit Parts(Arch arch) {
    blueprint = arch == Arch::kI386 ? pebuild::Blueprint() : pebuild::Blueprint::ForAmd64();
    expected.arch = arch;
    expected.banner = Banner();
    expected.icon = Icon();
    expected.allowed_dlls = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll"};
    // version is already initialised here, as members are set up before the constructor's body
    // runs.
    for (const auto& s : version.strings) expected.version_strings.emplace_back(Utf8(s.first), Utf8(s.second));
  }

  // Works on a copy of the blueprint, so building twice does not add the resources twice.
  Bytes Build() const {
    pebuild::Blueprint s = blueprint;
    // The types are RT_RCDATA (10), RT_GROUP_ICON (14), RT_ICON (3) and RT_VERSION (16). The form
    // goes first on purpose: the builder keeps numbered types in this order, and a parser case
    // expects the root's first entry to lead to the form.
    if (store_form) s.resources.push_back({10, "TFORM1", 0, form_bytes.empty() ? core::WriteFormStream(form) : form_bytes});
    if (store_group) s.resources.push_back({14, "MAINICON", 0x0409, group});
    if (store_icon) s.resources.push_back({3, icon_id, 0x0409, icon_image});
    if (store_version)
      s.resources.push_back({16, 1, 0x0409, version_bytes.empty() ? MakeVersionInfo(version) : version_bytes});
    s.resources.insert(s.resources.end(), extra.begin(), extra.end());
    return pebuild::Build(s);
  }
};

// After a failed parse, results and failed are both empty, so an empty failed set alone does not
// mean that the file passed.
struct Outcome {
  std::string parse_error;
  std::vector<pecheck::CheckResult> results;
  std::set<std::string> failed;
};

// Builds the file, parses it once and runs all known checks on that one image, going on after a
// failure so that failed holds the complete set.
Outcome RunAll(const Parts& parts) {
  Outcome out;
  pecheck::Image image;
  if (!pecheck::ParseImage(parts.Build(), &image, &out.parse_error)) return out;
  for (const std::string& name : pecheck::CheckNames()) {
    out.results.push_back(pecheck::RunCheck(name, image, parts.expected));
    if (!out.results.back().ok) out.failed.insert(name);
  }
  return out;
}

// One line per check with its verdict, printed when an expectation fails, so the log shows what
// the other checks said too.
std::string Describe(const Outcome& o) {
  std::string s = o.parse_error.empty() ? "" : "parse error: " + o.parse_error + "\n";
  for (const auto& r : o.results) s += (r.ok ? "ok   " : "FAIL ") + r.name + ": " + r.detail + "\n";
  return s;
}

// The ground for the defect cases: since the undamaged parts pass everything on both
// architectures, a failure there comes from the damage.
TEST(PecheckSound, EveryCheckPassesOnASoundLauncherFile) {
  for (Arch arch : {Arch::kI386, Arch::kAmd64}) {
    const Outcome o = RunAll(Parts(arch));
    ASSERT_EQ(o.parse_error, "");
    // Catches a parse that fails without a message. RunAll would then return no results, and the
    // empty failed set below would look like success.
    EXPECT_EQ(o.results.size(), pecheck::CheckNames().size());
    EXPECT_TRUE(o.failed.empty()) << Describe(o);
  }
}

// Compares the parsed fields with the values the builder was given, so that the checks are known
// to judge what the file holds.
TEST(PecheckSound, ParsedFieldsAreTheOnesWritten) {
  Parts parts(Arch::kI386);
  pecheck::Image image;
  std::string error;
  ASSERT_TRUE(pecheck::ParseImage(parts.Build(), &image, &error)) << error;
  EXPECT_EQ(image.machine, pecheck::kMachineI386);
  EXPECT_EQ(image.magic, pecheck::kMagicPe32);
  EXPECT_EQ(image.subsystem, pecheck::kSubsystemGui);
  EXPECT_EQ(image.dll_characteristics, 0x0140);
  EXPECT_EQ(image.imported_dlls, (std::vector<std::string>{"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll"}));
  // The form, the icon group, the icon image and the version information.
  ASSERT_EQ(image.resources.size(), 4u);
  ASSERT_EQ(image.Find(10, "TFORM1").size(), 1u);
  EXPECT_EQ(Copy(image.Find(10, "TFORM1")[0]->data), core::WriteFormStream(parts.form));
  ASSERT_EQ(image.Find(3, 1).size(), 1u);
  EXPECT_EQ(Copy(image.Find(3, 1)[0]->data), IconImage());
  EXPECT_EQ(image.Find(14, "MAINICON")[0]->language.number, 0x0409u);
  // With one resource per type that is 1 + 4 + 4 = 9 tables, and the no-timestamps check has a
  // stamp to look at for each of them.
  EXPECT_EQ(image.resource_stamps.size(), 1u + 4u + 4u);  // root, one per type, one per name
}

// A single deviation from a sound file. arch sets both the parts to start from and what the checks
// expect; damage then changes the parts before the file is built.
struct Defect {
  const char* what;
  Arch arch;
  std::function<void(Parts*)> damage;
  std::set<std::string> failing;  // exactly these checks fail
  const char* message;            // in the detail of the first of them (in name order)
};

std::vector<Defect> Defects() {
  // Adapts a change of the form alone to the signature that damage has.
  auto with_form = [](std::function<void(Object*)> change) {
    return [change](Parts* p) { change(&p->form); };
  };
  // Where a change would trip a second check, the case evens it out. The i686 file given to the
  // x86_64 checks gets 0x0160 as its DLL characteristics, so that aslr finds HIGH_ENTROPY_VA and
  // pe-format is the only one to fail.
  return {
      // file format
      {"a win64 launcher where the i686 one is expected", Arch::kI386,
       [](Parts* p) { p->blueprint = pebuild::Blueprint::ForAmd64(); }, {"pe-format"}, "expected PE32 for i386"},
      {"an i686 launcher where the win64 one is expected", Arch::kAmd64,
       [](Parts* p) { p->blueprint = pebuild::Blueprint(); p->blueprint.dll_characteristics = 0x0160; }, {"pe-format"},
       "expected PE32+ for x86_64"},
      {"PE32 header with an x86_64 machine", Arch::kI386, [](Parts* p) { p->blueprint.machine = 0x8664; }, {"pe-format"},
       "machine 0x8664"},
      {"not marked as an executable image", Arch::kI386, [](Parts* p) { p->blueprint.characteristics = 0x0100; },
       {"pe-format"}, "executable image"},
      {"console subsystem", Arch::kI386, [](Parts* p) { p->blueprint.subsystem = 3; }, {"subsystem"}, "found 3 (console)"},
      // ASLR, relocations, DEP
      {"no DYNAMIC_BASE", Arch::kI386, [](Parts* p) { p->blueprint.dll_characteristics = 0x0100; }, {"aslr"},
       "DYNAMIC_BASE (0x0040) not set"},
      {"x86_64 without HIGH_ENTROPY_VA", Arch::kAmd64, [](Parts* p) { p->blueprint.dll_characteristics = 0x0140; },
       {"aslr"}, "HIGH_ENTROPY_VA (0x0020) not set"},
      {"relocations stripped flag", Arch::kI386, [](Parts* p) { p->blueprint.characteristics |= 0x0001; },
       {"relocations"}, "relocations stripped"},
      {"no base relocations", Arch::kI386, [](Parts* p) { p->blueprint.relocations = false; }, {"relocations"},
       "no base relocation directory"},
      {"no NX_COMPAT", Arch::kI386, [](Parts* p) { p->blueprint.dll_characteristics = 0x0040; }, {"dep"},
       "NX_COMPAT (0x0100) not set"},
      // imports
      {"a runtime DLL beside the program", Arch::kI386,
       [](Parts* p) { p->blueprint.imports.push_back("libstdc++-6.dll"); }, {"imports"}, "libstdc++-6.dll"},
      {"a DLL planted by name in the download folder", Arch::kAmd64,
       [](Parts* p) { p->blueprint.imports.insert(p->blueprint.imports.begin(), "version.dll"); }, {"imports"}, ": version.dll"},
      {"a delay-loaded DLL", Arch::kI386, [](Parts* p) { p->blueprint.delay_imports = {"uxtheme.dll"}; }, {"imports"},
       "delay-load imports: uxtheme.dll"},
      {"no imports at all", Arch::kI386, [](Parts* p) { p->blueprint.imports.clear(); }, {"imports"}, "no imports"},
      // time stamps
      {"a link time stamp", Arch::kI386, [](Parts* p) { p->blueprint.time_date_stamp = 0x675F1234; }, {"no-timestamps"},
       "0x675F1234"},
      {"a resource table time stamp", Arch::kI386, [](Parts* p) { p->blueprint.resource_table_stamp = 1; },
       {"no-timestamps"}, "resource directory table"},
      {"a debug directory", Arch::kI386, [](Parts* p) { p->blueprint.debug_directory = true; }, {"no-timestamps"},
       "debug directory"},
      // the stored form and its pictures
      {"banner with one pixel byte changed", Arch::kI386,
       with_form([](Object* f) {
         // A copy, since the shared banner must stay whole for the expectations and the other
         // cases.
         Bytes b = Banner();
         // Flips one bit far behind the headers. The length stays 410454, so the difference can be
         // found by comparing contents and not by size.
         b[300000] ^= 0x01;
         f->children[0].children[0].properties[1].value = Value::Binary(core::BitmapPictureData(Str(b)));
       }),
       {"form-pictures"}, "byte 300000 is"},
      {"banner one byte short", Arch::kI386,
       with_form([](Object* f) {
         // The shortened bitmap is wrapped anew instead of cutting the finished property, so the
         // expected complaint is about the banner's size, not about the length field.
         const Bytes b(Banner().begin(), Banner().end() - 1);
         f->children[0].children[0].properties[1].value = Value::Binary(core::BitmapPictureData(Str(b)));
       }),
       {"form-pictures"}, "410453 bytes where the file has 410454"},
      {"picture length field that disagrees", Arch::kI386,
       with_form([](Object* f) { f->children[0].children[0].properties[1].value.text[8] ^= 0x01; }),
       {"form-pictures"}, "Picture.Data says"},
      {"picture of another class", Arch::kI386,
       with_form([](Object* f) {
         // The data starts with the length of the class name, so the name TBitmap stands at 1 to
         // 7. The replacement has 7 characters as well, which leaves the length byte right and
         // everything behind it in place.
         std::string data = core::BitmapPictureData(Str(Banner()));
         data.replace(1, 7, "TJPEGIm");
         f->children[0].children[0].properties[1].value = Value::Binary(data);
       }),
       {"form-pictures"}, "'TJPEGIm'"},
      {"two pictures", Arch::kI386,
       with_form([](Object* f) { f->children[0].children.push_back(f->children[0].children[0]); }),
       {"form-pictures"}, "found 2"},
      {"window icon differs from the icon file (and so from MAINICON)", Arch::kI386,
       with_form([](Object* f) {
         // The icon in the form now differs from the expected icon file and also from the image
         // under MAINICON, which is why two checks fail. The message is looked for in
         // form-pictures, the first by name.
         Bytes i = Icon();
         i[400] ^= 0x10;
         f->properties[1].value = Value::Binary(Str(i));
       }),
       {"form-pictures", "main-icon"}, "icon differs from the icon file: byte 400"},
      {"a window icon of two images, given as the icon file too", Arch::kI386,
       [](Parts* p) {
         Bytes i = Icon();
         // Byte 4 is the low byte of the image count in the icon's directory.
         i[4] = 2;
         p->form.properties[1].value = Value::Binary(Str(i));
         // With the same two-image file expected, form-pictures has nothing to report, and
         // main-icon alone must refuse it.
         p->expected.icon = i;
       },
       {"main-icon"}, "the window icon is not the one ICO image a launcher carries: image count: expected 1, found 2"},
      {"no TFORM1", Arch::kI386, [](Parts* p) { p->store_form = false; }, {"form-pictures", "main-icon"},
       "found 0"},
      {"TFORM1 cut short", Arch::kI386,
       [](Parts* p) {
         // The form is written out first because the damage is to the stream, not to the objects:
         // without its last byte the stream ends too early, and both checks that read the form
         // have to say so.
         p->form_bytes = core::WriteFormStream(p->form);
         p->form_bytes.resize(p->form_bytes.size() - 1);
       },
       {"form-pictures", "main-icon"}, "does not read as a form stream: offset"},
      // MAINICON
      {"no MAINICON", Arch::kI386, [](Parts* p) { p->store_group = false; }, {"main-icon"}, "found 0"},
      {"MAINICON with two entries", Arch::kI386, [](Parts* p) { p->group = MakeGroup(32, 16, 744, 1, 2); },
       {"main-icon"}, "2 entries"},
      {"MAINICON entry of 16x16", Arch::kI386, [](Parts* p) { p->group = MakeGroup(16, 16, 744, 1); }, {"main-icon"},
       "16x16 with 16 colours"},
      {"MAINICON entry of 256 colours", Arch::kI386, [](Parts* p) { p->group = MakeGroup(32, 0, 744, 1); },
       {"main-icon"}, "32x32 with 0 colours"},
      {"MAINICON names a missing RT_ICON", Arch::kI386, [](Parts* p) { p->icon_id = 2; }, {"main-icon"},
       "names RT_ICON 1, found 0"},
      {"RT_ICON holds the whole ICO file", Arch::kI386,
       [](Parts* p) { p->icon_image = Icon(); }, {"main-icon"}, "RT_ICON 1 is 766 bytes, MAINICON says 744"},
      {"RT_ICON with one pixel byte changed", Arch::kI386, [](Parts* p) { p->icon_image[500] ^= 0x01; },
       {"main-icon"}, "differs from the window icon's image: byte 500"},
      {"RT_ICON of 8 bits per pixel", Arch::kI386, [](Parts* p) { p->icon_image[14] = 8; }, {"main-icon"},
       "4 bits per pixel"},
      // manifest
      {"a manifest", Arch::kI386,
       [](Parts* p) { p->extra.push_back({24, 1, 0x0409, Bytes(100, 'x')}); }, {"no-manifest"},
       "RT_MANIFEST resource 1 (100 bytes)"},
      // version information
      {"no version information", Arch::kI386, [](Parts* p) { p->store_version = false; }, {"version-info"},
       "expected one RT_VERSION resource, found 0"},
      {"another product name", Arch::kI386, [](Parts* p) { p->version.strings[6].second = u"Other"; },
       {"version-info"}, "ProductName is \"Other\", the build was given \"Quorvane Driver\""},
      {"a copyright that differs in one character outside ASCII", Arch::kI386,
       [](Parts* p) { p->version.strings[4].second[0] = u'\u00AE'; }, {"version-info"},
       "LegalCopyright is \"\u00AE Quorvane"},
      {"fixed file version that disagrees with its string", Arch::kI386, [](Parts* p) { p->version.file[3] = 1; },
       {"version-info"}, "the fixed FileVersion is 1.0.0.1, the build was given 1.0.0.0"},
      {"fixed product version that disagrees with its string", Arch::kAmd64,
       [](Parts* p) { p->version.product[0] = 2; }, {"version-info"}, "the fixed ProductVersion is 2.0.0.0"},
      {"a string the build was not given", Arch::kI386,
       [](Parts* p) { p->version.strings.push_back({u"Comments", u"x"}); }, {"version-info"}, "holds Comments"},
      {"a string missing", Arch::kI386, [](Parts* p) { p->version.strings.erase(p->version.strings.begin()); },
       {"version-info"}, "040904B0 has no CompanyName"},
      {"two string tables", Arch::kI386, [](Parts* p) { p->version.table_keys.push_back("040704B0"); },
       {"version-info"}, "expected one string table, found 2"},
      {"a string table that the translation does not name", Arch::kI386,
       [](Parts* p) { p->version.table_keys = {"040904E4"}; }, {"version-info"},
       "the string table is 040904E4, the Translation says 040904B0"},
      {"no translation", Arch::kI386, [](Parts* p) { p->version.translations.clear(); }, {"version-info"},
       "expected one Translation, found 0"},
      {"a wrong fixed-info signature", Arch::kI386, [](Parts* p) { p->version.signature = 0xFEEF04BC; },
       {"version-info"}, "signature is 0xFEEF04BC"},
      {"a block longer than the resource", Arch::kI386,
       [](Parts* p) {
         p->version_bytes = MakeVersionInfo(p->version);
         // The first two bytes are the length of the outermost block. Four more than the resource
         // holds makes it claim bytes that are not there.
         p->version_bytes[0] = static_cast<std::uint8_t>(p->version_bytes[0] + 4);
       },
       {"version-info"}, "VS_VERSION_INFO: block at 0 says"},
      {"a key without its terminating zero", Arch::kI386,
       [](Parts* p) { p->version_bytes = Bytes{0x0A, 0, 0, 0, 0, 0, 'V', 0, 'S', 0}; }, {"version-info"},
       "key at 6 is not terminated"},
  };
}

// Damages one thing per case and compares the whole set of failing checks, so both a check that
// misses its defect and one that fails without cause are reported.
TEST(PecheckDefects, EachFailsExactlyTheChecksThatGuardAgainstIt) {
  for (const Defect& d : Defects()) {
    SCOPED_TRACE(d.what);
    Parts parts(d.arch);
    d.damage(&parts);
    const Outcome o = RunAll(parts);
    // These files are all well formed enough to parse; what the parser itself has to refuse is
    // tested further down.
    ASSERT_EQ(o.parse_error, "");
    EXPECT_EQ(o.failed, d.failing) << Describe(o);
    for (const auto& r : o.results) {
      // The set is sorted, so begin() is the first failing check by name, the one whose detail has
      // to hold the message.
      if (r.name == *d.failing.begin()) {
        EXPECT_NE(r.detail.find(d.message), std::string::npos) << r.detail;
      }
    }
  }
}

// DLL names are matched without regard to case, as Windows looks them up. The file imports two of
// the four allowed DLLs, so the list is a limit and not a list of required imports.
TEST(PecheckDefects, AllowlistIgnoresCase) {
  Parts parts(Arch::kI386);
  parts.blueprint.imports = {"kernel32.DLL", "User32.Dll"};
  const Outcome o = RunAll(parts);
  EXPECT_TRUE(o.failed.empty()) << Describe(o);
}

// A misspelt name must not pass for a check that succeeded; the answer is a failure that lists the
// known names. The empty image and expectations are enough, as no check gets to look at them.
TEST(PecheckDefects, UnknownCheckNameFails) {
  pecheck::Image image;
  const pecheck::CheckResult r = pecheck::RunCheck("no-such-check", image, pecheck::Expectations{});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.detail.find("known: pe-format"), std::string::npos) << r.detail;
}

// --- reading a program back ---------------------------------------------------

struct ReadBack {
  pecheck::StoredPicture banner, icon;
  pecheck::VersionStrings strings;
  std::string text;  // version-info.txt
  // An empty string means that the part was read; otherwise it says why not.
  std::string banner_problem, icon_problem, version_problem;
};

// Reads the three parts independently, so that a missing banner does not hide what the icon or the
// version strings say. It uses EXPECT_TRUE because the ASSERT macros return without a value and do
// not fit a function that returns one.
ReadBack ReadAll(const Bytes& file) {
  ReadBack r;
  pecheck::Image image;
  std::string error;
  EXPECT_TRUE(pecheck::ParseImage(file, &image, &error)) << error;
  pecheck::StoredBanner(image, &r.banner, &r.banner_problem);
  pecheck::StoredIcon(image, &r.icon, &r.icon_problem);
  // The text is made only from strings that were read, so the first problem is the one that stays
  // in version_problem.
  if (pecheck::StoredVersionStrings(image, &r.strings, &r.version_problem))
    pecheck::VersionInfoText(r.strings, &r.text, &r.version_problem);
  return r;
}

// The round trip: the picture files come back byte for byte, and the strings as sorted Name=Value
// lines. Both architectures are run with and without a certificate table, which must not affect
// the result.
TEST(PecheckReadBack, GivesThePicturesAndTheVersionStringsSortedByName) {
  for (Arch arch : {Arch::kI386, Arch::kAmd64}) {
    for (bool signed_file : {false, true}) {
      SCOPED_TRACE(std::string(arch == Arch::kI386 ? "i386" : "amd64") + (signed_file ? ", signed" : ""));
      Parts parts(arch);
      // The table in another order than the names', with the two values the
      // build records as well.
      std::reverse(parts.version.strings.begin(), parts.version.strings.end());
      // Put in the middle and at the end of the reversed list, so that the expected order can come
      // from nothing but sorting: BuildRecord is stored last and has to be printed first.
      parts.version.strings.insert(parts.version.strings.begin() + 3,
                                   {u"SourceCommit", u"0123456789abcdef0123456789abcdef01234567+modified"});
      parts.version.strings.push_back({u"BuildRecord", u"d883f0b2cd92f4c7d23a41baa42f971b"});
      // Filler bytes: reading the pictures and strings back does not depend on what the
      // certificate table holds.
      if (signed_file) parts.blueprint.certificate_table = Bytes(1000, 0x30);
      const ReadBack r = ReadAll(parts.Build());
      // Joined, the three problems are empty only if each of them is, and the failure shows
      // whichever is not.
      EXPECT_EQ(r.banner_problem + r.icon_problem + r.version_problem, "");
      EXPECT_EQ(r.banner.where, "Form1.Panel1.Image1");
      EXPECT_EQ(r.banner.file, Banner());
      EXPECT_EQ(r.icon.file, Icon());
      EXPECT_EQ(r.text,
                "BuildRecord=d883f0b2cd92f4c7d23a41baa42f971b\n"
                "CompanyName=Quorvane\n"
                "FileDescription=Quorvane Driver Setup\n"
                "FileVersion=1.0.0.0\n"
                "InternalName=Setup\n"
                "LegalCopyright=\u00A9 Quorvane \u65E5\U0001F600\n"
                "OriginalFilename=Setup.exe\n"
                "ProductName=Quorvane Driver\n"
                "ProductVersion=1.0.0.0\n"
                "SourceCommit=0123456789abcdef0123456789abcdef01234567+modified\n");
    }
  }
}

// Each case removes or spoils one part and gives the full text for all three problems. An empty
// text is a claim too: the other parts must still be readable.
TEST(PecheckReadBack, SaysWhatIsMissing) {
  struct Case {
    const char* what;
    std::function<void(Parts*)> damage;
    const char* banner_problem;
    const char* icon_problem;
    const char* version_problem;
  };
  const Case kCases[] = {
      {"no TFORM1", [](Parts* p) { p->store_form = false; }, "expected one RCDATA resource TFORM1, found 0",
       "expected one RCDATA resource TFORM1, found 0", ""},
      {"a form without a picture",
       [](Parts* p) { p->form.children[0].children[0].properties.pop_back(); },
       "expected one Picture.Data in TFORM1, found 0", "", ""},
      {"a form without an icon", [](Parts* p) { p->form.properties.pop_back(); }, "", "Form1 has no Icon.Data", ""},
      {"a banner stored as a string",
       [](Parts* p) {
         // The same bytes under another value type, so that the type alone is at fault.
         p->form.children[0].children[0].properties[1].value =
             Value::String(core::BitmapPictureData(Str(Banner())));
       },
       "Form1.Panel1.Image1.Picture.Data is not binary data", "", ""},
      {"an icon stored as a string", [](Parts* p) { p->form.properties[1].value = Value::String(Str(Icon())); }, "",
       "Form1.Icon.Data is not binary data", ""},
      {"a banner too short for the picture's header",
       [](Parts* p) { p->form.children[0].children[0].properties[1].value = Value::Binary("\x07TBit"); },
       "Form1.Panel1.Image1: Picture.Data of 5 bytes is too short for its header", "", ""},
      {"no version information", [](Parts* p) { p->store_version = false; }, "", "",
       "expected one RT_VERSION resource, found 0"},
      {"two string tables", [](Parts* p) { p->version.table_keys.push_back("040704B0"); }, "", "",
       "expected one string table in the version information, found 2"},
      {"a name twice", [](Parts* p) { p->version.strings.push_back({u"CompanyName", u"Other"}); }, "", "",
       "the string table 040904B0 holds CompanyName twice"},
      {"a value with a line break", [](Parts* p) { p->version.strings.push_back({u"Comments", u"one\ntwo"}); }, "",
       "", "the value of Comments holds a line break"},
      {"a name with =", [](Parts* p) { p->version.strings.push_back({u"A=B", u"x"}); }, "", "",
       "the version string name \"A=B\" cannot be written as Name=Value"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Parts parts(Arch::kI386);
    c.damage(&parts);
    const ReadBack r = ReadAll(parts.Build());
    // Compared as a whole, not searched for a part, so the wording of these messages is fixed by
    // the table above.
    EXPECT_EQ(r.banner_problem, c.banner_problem);
    EXPECT_EQ(r.icon_problem, c.icon_problem);
    EXPECT_EQ(r.version_problem, c.version_problem);
  }
}

// Parsing succeeds in all these cases; ReadSecurityDirectory judges the directory by itself,
// against the size of the file it is given.
TEST(PecheckSignature, TheSecurityDirectorySaysWhetherAndWhere) {
  // The size without a certificate table, which is also the offset where one would start: the
  // sections end at a multiple of 0x200, so aligning to 8 bytes adds nothing.
  const std::size_t unsigned_size = Parts(Arch::kI386).Build().size();
  struct Case {
    const char* what;
    std::function<void(pebuild::Blueprint*)> change;
    bool readable;
    std::uint32_t offset, size;  // expected when readable
    const char* problem;
  };
  // Makes a change that writes the given offset and size into the directory and adds no bytes to
  // the file.
  const auto at = [](std::uint32_t offset, std::uint32_t size) {
    return [offset, size](pebuild::Blueprint* b) {
      b->set_security_directory = true;
      b->security_offset = offset;
      b->security_size = size;
    };
  };
  // The two wrapping cases below would look harmless in 32-bit arithmetic: 0x200 + 0xFFFFFFF8
  // wraps to 0x1F8 and 0xFFFFFFF8 + 0x10 to 8, both inside the file. The end has to be worked out
  // without that overflow.
  const std::uint32_t end = static_cast<std::uint32_t>(unsigned_size);
  const Case kCases[] = {
      {"unsigned", [](pebuild::Blueprint*) {}, true, 0, 0, ""},
      {"a certificate table after the sections",
       [](pebuild::Blueprint* b) { b->certificate_table = Bytes(1472, 0x30); }, true, end, 1472, ""},
      {"an offset without a size: not signed", at(end, 0), true, end, 0, ""},
      {"a table that starts past the end", at(end + 8, 8), false, 0, 0,
       "the security directory (file offset "},
      {"a table that runs past the end", at(end - 8, 16), false, 0, 0, "runs past the end of the"},
      {"a size that wraps around", at(0x200, 0xFFFFFFF8u), false, 0, 0, "runs past the end of the"},
      {"an offset that wraps around", at(0xFFFFFFF8u, 0x10), false, 0, 0, "runs past the end of the"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Parts parts(Arch::kI386);
    c.change(&parts.blueprint);
    const Bytes file = parts.Build();
    pecheck::Image image;
    std::string error;
    ASSERT_TRUE(pecheck::ParseImage(file, &image, &error)) << error;
    pecheck::SecurityDirectory directory;
    std::string problem;
    EXPECT_EQ(pecheck::ReadSecurityDirectory(image, file.size(), &directory, &problem), c.readable) << problem;
    if (c.readable) {
      EXPECT_EQ(directory.offset, c.offset);
      EXPECT_EQ(directory.size, c.size);
    } else {
      // The message is searched for a part because it also holds numbers that depend on the size
      // of the built file, which the next line looks for by its wording.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("-byte file"), std::string::npos) << problem;
    }
  }
}

// --- the parser on damaged files ---------------------------------------------

void Put32(Bytes* b, std::size_t at, std::uint32_t v) {
  // Overwrites four bytes in place, least significant first. It does not grow the buffer as the
  // builder's Put does, so at + 4 must lie within the file.
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets in the files pebuild writes: PE header at 0x40, PE32 optional header
// at 0x58 (data directories from 0xB8), section table at 0x138.
constexpr std::size_t kOptional = 0x58;
// Entries of 8 bytes: the import directory is at + 8 and the resource directory at + 16. The 96
// holds for PE32; PE32+ has 112 bytes in front of them, so these offsets suit i386 files only.
constexpr std::size_t kDirectories = kOptional + 96;
constexpr std::size_t kSections = kOptional + 224;

// Unlike Defect, this changes the finished bytes, which allows headers and offsets that the
// builder would not write.
struct Damage {
  const char* what;
  std::function<void(Bytes*)> damage;
  const char* message;
};

// Each case breaks one field of an otherwise sound i386 file and looks for the matching complaint,
// so that a file refused for some other reason does not count.
TEST(PecheckParser, DamagedFilesAreRejectedWithWhatIsWrong) {
  const Bytes sound = Parts(Arch::kI386).Build();
  // Where the resource section's raw data starts, from its section header.
  std::uint32_t rsrc_raw = 0;
  // Goes through the section headers, 40 bytes each, up to the end of the header area at 0x400,
  // and stops at the first one named .rsrc. The raw data offset is at + 20; its low three bytes
  // are enough for a file of this size.
  for (std::size_t at = kSections; at + 40 <= 0x400 && !rsrc_raw; at += 40)
    if (std::string(sound.begin() + static_cast<std::ptrdiff_t>(at), sound.begin() + static_cast<std::ptrdiff_t>(at + 5)) == ".rsrc")
      rsrc_raw = sound[at + 20] | (sound[at + 21] << 8) | (sound[at + 22] << 16);
  // Zero means that no such section was found; the cases below would then write into the DOS
  // header instead of the resource tree.
  ASSERT_NE(rsrc_raw, 0u);
  // The fixed offsets follow from the file header at 0x44: the number of sections is at 0x44 + 2 =
  // 0x46 and the size of the optional header at 0x44 + 16 = 0x54.
  const Damage kCases[] = {
      {"empty file", [](Bytes* b) { b->clear(); }, "shorter than a DOS header"},
      {"no MZ", [](Bytes* b) { (*b)[0] = 'Z'; }, "no MZ signature"},
      {"PE header offset past the end", [](Bytes* b) { Put32(b, 0x3C, 0x7FFFFFF0); }, "runs past the end"},
      {"no PE signature", [](Bytes* b) { (*b)[0x41] = 'X'; }, "no PE signature at offset 0x40"},
      {"unknown optional header magic", [](Bytes* b) { (*b)[kOptional + 1] = 0x03; }, "magic 0x30B"},
      {"optional header too short for its magic", [](Bytes* b) { (*b)[0x54] = 64; }, "too short for its magic"},
      {"section table past the end", [](Bytes* b) { (*b)[0x46] = 0xFF; (*b)[0x47] = 0xFF; }, "section table of 65535"},
      {"section raw data past the end", [](Bytes* b) { Put32(b, kSections + 16, 0x7FFFFFFF); },
       "section 0 (.text): raw data"},
      {"import directory outside the sections", [](Bytes* b) { Put32(b, kDirectories + 8, 0x90000); },
       "import directory: descriptor 0 is outside"},
      {"resource directory outside the sections", [](Bytes* b) { Put32(b, kDirectories + 16, 0x90000); },
       "resource directory at RVA 0x90000"},
      {"resource table entries past the data",
       [rsrc_raw](Bytes* b) { (*b)[rsrc_raw + 14] = 0xFF; (*b)[rsrc_raw + 15] = 0xFF; }, "entries run past"},
      {"resource tree that loops to its root",
       [rsrc_raw](Bytes* b) {
         // The root's first entry points back at the root: a table where the
         // tree must end in data after three levels.
         Put32(b, rsrc_raw + 16 + 4, 0x80000000u);
       },
       "a table below the language level"},
      {"resource name outside the resource data",
       [rsrc_raw](Bytes* b) {
         // The root's first entry leads to the RCDATA table, whose first entry
         // is the name TFORM1; it is made to point far past the data.
         const std::uint32_t type_table = (*b)[rsrc_raw + 16 + 4] | ((*b)[rsrc_raw + 16 + 5] << 8);
         // The top bit marks a name and the rest is its offset, the 0x7FFFFFF0 in the message.
         // type_table takes the low two bytes of the link, which leaves out its own top bit; with
         // four types the table follows the root at 16 + 4 * 8 = 0x30.
         Put32(b, rsrc_raw + type_table + 16, 0x80000000u | 0x7FFFFFF0u);
       },
       "resource name at 0x7FFFFFF0 is outside the resource data"},
  };
  for (const Damage& d : kCases) {
    SCOPED_TRACE(d.what);
    // Every case starts from a fresh copy, so damage does not add up.
    Bytes file = sound;
    d.damage(&file);
    pecheck::Image image;
    std::string error;
    EXPECT_FALSE(pecheck::ParseImage(file, &image, &error));
    EXPECT_NE(error.find(d.message), std::string::npos) << error;
  }
}

TEST(PecheckParser, EveryPrefixOfASoundFileIsRejected) {
  // The last section's data ends at the end of the file, so no shorter prefix
  // is a whole program; each is rejected without a read past its end (the
  // sanitizer build would report one).
  pebuild::Blueprint blueprint;
  // Kept small because the loop parses the file once per length: 0x400 bytes of headers and four
  // sections of 0x200 make 3072 prefixes.
  blueprint.resources.push_back({24, 1, 0x0409, Bytes(64, 'm')});
  const Bytes sound = pebuild::Build(blueprint);
  pecheck::Image image;
  std::string error;
  // The whole file has to parse first, or the refusal of its prefixes would prove nothing.
  ASSERT_TRUE(pecheck::ParseImage(sound, &image, &error)) << error;
  // Starts with the empty prefix and stops one byte short of the whole file.
  for (std::size_t length = 0; length < sound.size(); ++length) {
    const Bytes prefix(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_FALSE(pecheck::ParseImage(prefix, &image, &error)) << "prefix of " << length << " bytes";
    ASSERT_FALSE(error.empty());
  }
}

// --- bounded reading ----------------------------------------------------------
// A third party runs pecheck on a vendor's file: whatever counts and sizes the
// file claims, pecheck refuses it within the memory such a check has. Each
// case reads in a child process whose address space is limited to 512 MiB
// (left unlimited under AddressSanitizer, whose shadow memory alone is larger).

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, the other branch through a macro. The query stands in an
// #if of its own because a compiler without __has_feature could not even parse it in the line
// above.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// 536870912 bytes. The shift is done in rlim_t, so the width of int does not matter.
constexpr rlim_t kCheckMemory = rlim_t{512} << 20;

// In the child: makes the input (not under test, so before the limit), limits
// the address space, reads, and exits 0 when what read says holds want,
// otherwise 1 with it on stderr. An allocation past the limit aborts the child.
[[noreturn]] void ReadUnderLimit(const std::function<Bytes()>& make, const std::function<std::string(Bytes)>& read,
                                 const std::string& want) {
  Bytes input = make();
  // The soft and the hard limit are set alike, so the child cannot raise its limit again.
  const rlimit limit{kCheckMemory, kCheckMemory};
  if (!kSanitized && setrlimit(RLIMIT_AS, &limit) != 0) {
    std::perror("setrlimit");
    // A code other than 0 and 1 tells a limit that could not be set from a wrong answer.
    std::_Exit(3);
  }
  // The input is moved, since a second copy of a large file would count against the limit and blur
  // what is measured.
  const std::string said = read(std::move(input));
  std::fprintf(stderr, "%s\n", said.c_str());
  // Leaves at once, without running destructors or exit handlers in the child.
  std::_Exit(said.find(want) != std::string::npos ? 0 : 1);
}

void ExpectWithinMemory(const std::function<Bytes()>& make, const std::function<std::string(Bytes)>& read,
                        const std::string& want) {
  // The limit applies to the child that EXPECT_EXIT starts, so the test process keeps its memory.
  // A child that aborts on a failed allocation ends by a signal and not with code 0; the empty
  // pattern accepts whatever was printed.
  EXPECT_EXIT(ReadUnderLimit(make, read, want), ::testing::ExitedWithCode(0), "");
}

// Form1 with the given property bytes (name, value type, value) and nothing else.
Bytes FormStream(const std::string& properties) {
  // Strings carry their length in front, 6 for TForm1 and 5 for Form1. The literal is split after
  // \x05 because the F of Form1 would be taken as another hex digit. The two zeros end the
  // property list and the list of children, and need the explicit length to get into the string at
  // all.
  const std::string stream = std::string("TPF0\x06" "TForm1\x05" "Form1") + properties + std::string("\0\0", 2);
  return Bytes(stream.begin(), stream.end());
}

TEST(PecheckBounds, AFormStreamOfMillionsOfTinyItemsIsRefused) {
  struct Case {
    const char* what;
    std::string properties;
  };
  // Closes the list, set or collection in the first three cases. The last one needs none: its
  // properties run up to the zero that FormStream adds.
  const std::string end(1, '\0');
  // Four million list items would take the reader some 700 MB; the others a
  // million each.
  const Case kCases[] = {
      {"four million one-byte list items", "\x05Items\x01" + std::string(4000000, '\x09') + end},
      {"a million set elements", "\x05Style\x0B" + fixtures::Repeated("\x01" "a", 1000000) + end},
      {"a million collection items", "\x05Items\x0E" + fixtures::Repeated(std::string("\x01\0", 2), 1000000) + end},
      {"a million properties", fixtures::Repeated("\x01P\x08", 1000000)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The message has to name the count limit, so the stream must be refused by counting its items
    // while memory is still left.
    ExpectWithinMemory(
        [&c] {
          Parts parts(Arch::kI386);
          parts.form_bytes = FormStream(c.properties);
          return parts.Build();
        },
        [](Bytes file) {
          pecheck::Image image;
          std::string error;
          if (!pecheck::ParseImage(std::move(file), &image, &error)) return "parse error: " + error;
          // The expectations come from a sound launcher; the check has to give up on the stream
          // before it gets to compare any picture with them.
          return pecheck::RunCheck("form-pictures", image, Parts(Arch::kI386).expected).detail;
        },
        "more than 65536 objects, properties and items in one stream");
  }
}

TEST(PecheckBounds, AResourceClaimingGigabytesIsRefusedBeforeAnythingIsRead) {
  ExpectWithinMemory(
      [] {
        pebuild::Blueprint blueprint;
        pebuild::ResourceSpec big{10, "BIG", 0x0409, Bytes(16, 'x')};
        // Three GiB claimed for 16 bytes of data. The claim must be held against the file before
        // anything is allocated for it.
        big.claimed_size = 0xC0000000u;
        blueprint.resources.push_back(big);
        return pebuild::Build(blueprint);
      },
      [](Bytes file) {
        pecheck::Image image;
        std::string error;
        // Says something that lacks the expected text, so that accepting the file fails the case.
        // The explicit std::string gives both returns of the lambda one type.
        if (pecheck::ParseImage(std::move(file), &image, &error)) return std::string("parsed");
        return error;
      },
      "resource 10/BIG: data 0x");
}

TEST(PecheckBounds, ResourcesAreReadInPlaceNotCopied) {
  // Sixteen leaves that all name the same 40 MB of data: copies of each
  // would take 640 MB.
  constexpr std::size_t kBlob = 40u << 20;
  constexpr int kLeaves = 16;
  ExpectWithinMemory(
      [] {
        pebuild::Blueprint blueprint;
        // Has to be the first resource: the others refer to it by index 0, and the builder throws
        // if its data has not been written when they are.
        blueprint.resources.push_back({10, 1, 0x0409, Bytes(kBlob, 'b')});
        // Names 2 to 16, which together with the blob's own name 1 makes the sixteen leaves.
        for (int i = 1; i < kLeaves; ++i) {
          pebuild::ResourceSpec same{10, static_cast<std::uint32_t>(i + 1), 0x0409, {}};
          same.data_of = 0;
          blueprint.resources.push_back(same);
        }
        return pebuild::Build(blueprint);
      },
      [](Bytes file) {
        pecheck::Image image;
        std::string error;
        if (!pecheck::ParseImage(std::move(file), &image, &error)) return "parse error: " + error;
        // Searched by type alone, so the leaves of all names are returned.
        const std::vector<const pecheck::Resource*> found = image.Find(10);
        std::string said = std::to_string(found.size()) + " leaves";
        for (const pecheck::Resource* r : found)
          if (r->data.size != kBlob || r->data.data != found[0]->data.data ||
              r->data.data < image.file.data() || r->data.end() > image.file.data() + image.file.size())
            said += ", " + r->name.ToString() + " is not the blob inside the file";
        return said;
      },
      std::to_string(kLeaves) + " leaves");
}

TEST(PecheckBounds, AFileLargerThanTheLimitIsRefusedBeforeReading) {
  // A sparse file: it claims a gigabyte on disk and takes none.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pecheck-bounds-" + std::to_string(::getpid()) + ".exe");
  {
    // Creates the file empty; it is extended below without any data being written. The process id
    // in its name keeps test runs side by side from using the same path.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // 1 << 30 is the 1073741824 that the message has to give.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
  // The input is empty because ReadFile opens the path itself. The size has to be checked before a
  // buffer is made, as a gigabyte would not fit into the child's address space.
  ExpectWithinMemory(
      [] { return Bytes(); },
      [&path](Bytes) {
        Bytes bytes;
        std::string error;
        if (pecheck::ReadFile(path.string(), &bytes, &error)) return "read " + std::to_string(bytes.size()) + " bytes";
        return error;
      },
      ": 1073741824 bytes, more than the 67108864 this tool reads");
  // Done by the test process once the child has ended, since the child leaves without cleaning up.
  std::filesystem::remove(path);
}

}  // namespace
