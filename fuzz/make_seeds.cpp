// Writes the seed corpus of the form stream fuzz target into a folder:
//   tform1.bin        the real layout resource, as formc compiles it (given)
//   tform1_small.bin  the same tree with its two pictures cut to a few bytes,
//                     so that mutations reach the structure, not the pixels
//   every_kind.bin    one property of every value kind, nested lists and a
//                     collection, children with each object flag
//   minimal.bin       the smallest complete stream
//   usage: make_seeds OUT_DIR TFORM1.bin
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/form_file/form_stream.h"

namespace {

using core::Object;
using core::Value;
using core::ValueKind;

// Returns false when the file cannot be opened as well as when the write fails: a failed open
// leaves the stream in a failed state, and the final conversion to bool reports that state.
bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Shortens only binaries that are direct property values and kept in text, so the tree must have
// been read by copying, not in place. Lists and collections are not searched. The stream stays
// well formed, because the writer takes each length from the shortened text: a 5000-byte picture
// goes out with length 16.
void CutBinaries(Object* o) {
  for (core::Property& p : o->properties)
    if (p.value.kind == ValueKind::kBinary && p.value.text.size() > 16) p.value.text.resize(16);
  for (Object& child : o->children) CutBinaries(&child);
}

// For kinds that need no payload, such as nil, or whose payload the caller fills in afterwards.
Value Of(ValueKind kind) {
  Value v;
  v.kind = kind;
  return v;
}

Object EveryKind() {
  Object form;
  form.class_name = "TForm1";
  form.name = "Form1";
  Value extended = Of(ValueKind::kExtended);
  const std::uint8_t one_and_a_half[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F};  // 1.5
  for (int i = 0; i < 10; ++i) extended.extended[i] = one_and_a_half[i];
  Value list = Of(ValueKind::kList);
  list.items = {Value::Int(1), Value::String("two"), Of(ValueKind::kNil)};
  // A list whose first item is a list, so the reader goes two value levels deep.
  Value nested = Of(ValueKind::kList);
  nested.items = {list, Value::Ident("clRed")};
  Value collection = Of(ValueKind::kCollection);
  collection.collection = {{{"Width", Value::Int(64)}}, {{"Caption", Value::String("x")}}};
  // Orders run parallel to the items. The first item is written with an order value before its
  // list marker; the null entry makes the second item start directly with the marker, so both
  // forms of an item are covered.
  collection.item_orders = {Value::Int(0), Of(ValueKind::kNull)};
  form.properties = {
      {"Int8", Value::Int(-5)},
      {"Int16", Value::Int(300)},
      {"Int32", Value::Int(-70000)},
      {"Extended", extended},
      {"Caption", Value::String("Quorvane Driver")},
      {"Align", Value::Ident("alTop")},
      {"Visible", Value::Bool(false)},
      {"Enabled", Value::Bool(true)},
      {"Icon.Data", Value::Binary("\x00\x00\x01\x00")},
      {"BorderIcons", Value::Set({"biSystemMenu", "biMinimize"})},
      {"Hint", Value::String(std::string(300, 'h'))},
      {"PopupMenu", Of(ValueKind::kNil)},
      {"Items", nested},
      {"Columns", collection},
  };
  Object inherited;
  inherited.flags = core::kFlagInherited;
  inherited.class_name = "TButton";
  inherited.name = "Button1";
  Object positioned;
  // The writer emits child_pos only when kFlagChildPos is set, so the flag and the value below
  // belong together.
  positioned.flags = core::kFlagChildPos | core::kFlagInline;
  positioned.child_pos = Value::Int(2);
  positioned.class_name = "TPanel";
  positioned.name = "Panel1";
  Object image;
  image.class_name = "TImage";
  image.name = "Image1";
  image.properties = {{"Picture.Data", Value::Binary(std::string("\x07TBitmap\x02\x00\x00\x00" "BM", 14))}};
  positioned.children = {image};
  form.children = {inherited, positioned};
  return form;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR TFORM1.bin\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened gives an empty vector, which the reader then rejects as a truncated
  // signature.
  const std::vector<std::uint8_t> real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Object form;
  core::StreamError error;
  if (!core::ReadFormStream(real.data(), real.size(), &form, &error)) {
    std::fprintf(stderr, "make_seeds: %s: %s\n", argv[2], error.ToString().c_str());
    return 1;
  }
  CutBinaries(&form);
  Object minimal;
  minimal.class_name = "TForm1";
  minimal.name = "Form1";
  // The real resource is copied as it was read; the other three go through the writer. The first
  // failed write stops the chain, and files already written stay in the folder.
  const bool ok = Write(dir + "/tform1.bin", real) && Write(dir + "/tform1_small.bin", core::WriteFormStream(form)) &&
                  Write(dir + "/every_kind.bin", core::WriteFormStream(EveryKind())) &&
                  Write(dir + "/minimal.bin", core::WriteFormStream(minimal));
  if (!ok) {
    std::fprintf(stderr, "make_seeds: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
