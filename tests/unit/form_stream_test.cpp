// The binary form stream: the encoding of every value kind, a byte fixture of
// a small form, round trips, and the reader's answer to malformed input.
#include "core/form_file/form_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asset_fixtures.h"
#include "layout_printers.h"

namespace {

using core::Object;
using core::Property;
using core::StreamError;
using core::Value;
using core::ValueKind;
using Bytes = std::vector<std::uint8_t>;

// --- helpers that spell out stream pieces -----------------------------------

std::string Short(const std::string& text) { return static_cast<char>(text.size()) + text; }

// Going through uint32_t keeps the shifts well defined for negative input: -1 gives FF FF FF FF,
// and 300 gives 2C 01 00 00, the low byte first.
std::string Le32(std::int32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  return out;
}

// Builds the string by count and character, so Byte(0) really holds one zero byte; the literal
// "\0" passed as a const char* would end at once and add nothing.
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "TPF0", object Form1: TForm1 with the given property bytes and child bytes.
std::string FormWith(const std::string& properties, const std::string& children = "") {
  // The first zero byte ends the property list and the last one ends the child list, so an object
  // without either still carries both. The header takes 4 + 7 + 6 bytes, which puts the first
  // property at offset 17 and makes FormWith("") 19 bytes long.
  return "TPF0" + Short("TForm1") + Short("Form1") + properties + Byte(0) + children + Byte(0);
}

constexpr core::BinaryStorage kBothStorages[] = {core::BinaryStorage::kCopy, core::BinaryStorage::kInPlace};

// Reads from an exact-size heap copy of bytes: a read past the end leaves the
// allocation. The copy goes with the call, so binary values read in place
// point nowhere afterwards; in place serves for input that is rejected.
bool Read(const Bytes& bytes, Object* root, StreamError* error,
          core::BinaryStorage storage = core::BinaryStorage::kCopy) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  // data() of an empty vector may be null, and memcpy requires valid pointers even for a length of
  // 0.
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return core::ReadFormStream(copy.get(), bytes.size(), root, error, storage);
}

// Sets the kind directly and so gets past Value::Int, which picks the smallest kind that fits.
// That is how the tests make values such as a 5 stored as int16.
Value Typed(ValueKind kind, std::int32_t integer) {
  Value v;
  v.kind = kind;
  v.integer = integer;
  return v;
}

Value Plain(ValueKind kind) {
  Value v;
  v.kind = kind;
  return v;
}

// Copies the bytes in stream order without converting a number, low byte first: the 1.0 in the
// table ends in 80 FF 3F. The list must not be longer than the extended array, since the loop goes
// by the list's length alone.
Value Extended(std::initializer_list<std::uint8_t> bytes) {
  Value v;
  v.kind = ValueKind::kExtended;
  std::size_t i = 0;
  for (std::uint8_t b : bytes) v.extended[i++] = b;
  return v;
}

Value List(std::vector<Value> items) {
  Value v;
  v.kind = ValueKind::kList;
  v.items = std::move(items);
  return v;
}

// orders[i] is the order value of items[i]. Leaving orders out means the same as giving each item
// a default Value(), which stands for no order and puts no byte in the stream.
Value Collection(std::vector<std::vector<Property>> items, std::vector<Value> orders = {}) {
  Value v;
  v.kind = ValueKind::kCollection;
  v.collection = std::move(items);
  v.item_orders = std::move(orders);
  return v;
}

Object MakeObject(const std::string& name, const std::string& class_name, std::vector<Property> properties,
                  std::vector<Object> children = {}) {
  Object o;
  o.name = name;
  o.class_name = class_name;
  o.properties = std::move(properties);
  o.children = std::move(children);
  return o;
}

// --- the fixture -------------------------------------------------------------

const std::uint8_t kSmallForm[] = {
    'T', 'P', 'F', '0',                                          // signature
    6, 'T', 'F', 'o', 'r', 'm', '1',                             // class name "TForm1"
    5, 'F', 'o', 'r', 'm', '1',                                  // object name "Form1"
    4, 'L', 'e', 'f', 't',                                       // property "Left"
    0x03, 0x2C, 0x01,                                            //   int16 300
    7, 'C', 'a', 'p', 't', 'i', 'o', 'n',                        // property "Caption"
    0x06, 2, 'H', 'i',                                           //   string "Hi"
    10, 'F', 'o', 'n', 't', '.', 'S', 't', 'y', 'l', 'e',        // property "Font.Style"
    0x0B, 6, 'f', 's', 'B', 'o', 'l', 'd', 0,                    //   set [fsBold]
    0,                                                           // end of Form1's properties
    7, 'T', 'B', 'u', 't', 't', 'o', 'n',                        // child class name "TButton"
    7, 'B', 'u', 't', 't', 'o', 'n', '1',                        // child name "Button1"
    3, 'T', 'a', 'g',                                            // property "Tag"
    0x02, 0xFF,                                                  //   int8 -1
    7, 'O', 'n', 'C', 'l', 'i', 'c', 'k',                        // property "OnClick"
    0x07, 12, 'B', 'u', 't', 't', 'o', 'n', '1', 'C', 'l', 'i', 'c', 'k',  // ident Button1Click
    7, 'D', 'e', 'f', 'a', 'u', 'l', 't',                        // property "Default"
    0x09,                                                        //   True
    0,                                                           // end of Button1's properties
    0,                                                           // end of Button1's children
    0,                                                           // end of Form1's children
};

// The object tree that kSmallForm spells out in bytes; the two have to be changed together.
// Value::Int chooses the kinds that the bytes show: 300 needs int16 (03 2C 01) and -1 fits int8
// (02 FF).
Object SmallForm() {
  return MakeObject("Form1", "TForm1",
                    {{"Left", Value::Int(300)},
                     {"Caption", Value::String("Hi")},
                     {"Font.Style", Value::Set({"fsBold"})}},
                    {MakeObject("Button1", "TButton",
                                {{"Tag", Value::Int(-1)},
                                 {"OnClick", Value::Ident("Button1Click")},
                                 {"Default", Value::Bool(true)}})});
}

TEST(FormStreamFixture, ReadsTheSmallForm) {
  Object root;
  StreamError error;
  ASSERT_TRUE(Read(Bytes(std::begin(kSmallForm), std::end(kSmallForm)), &root, &error)) << error.ToString();
  EXPECT_EQ(root, SmallForm());
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].properties[0].value.kind, ValueKind::kInt8);
  EXPECT_EQ(root.properties[0].value.kind, ValueKind::kInt16);
}

TEST(FormStreamFixture, WritesTheSmallForm) {
  EXPECT_EQ(core::WriteFormStream(SmallForm()), Bytes(std::begin(kSmallForm), std::end(kSmallForm)));
}

// --- the encoding of each value kind ----------------------------------------

struct Encoding {
  const char* what;
  Value value;
  std::string bytes;  // type byte and payload
};

// One row for each encoding to check, with the bytes written by hand. EveryKindForm() turns the
// same rows into properties, so a new row also enters the round-trip, mutation and prefix tests.
// Zero bytes come from Byte(0) or a counted string, as a plain literal would stop there, and a
// literal is split where a hex escape would otherwise swallow the next letter: "\x05" "alTop",
// since a is a hex digit.
std::vector<Encoding> Encodings() {
  const std::string long_text(256, 'x');
  // The length is given because the data begins with a zero byte, at which the constructor without
  // a length would stop.
  const std::string binary("\x00\x01\xFF", 3);
  // Integers are little-endian two's complement, so -129 as int16 is 0xFF7F and appears as 7F FF.
  // A collection item is an optional order integer, the list marker 01, its properties and a zero
  // byte; another zero byte ends the collection.
  return {
      {"int8 0", Value::Int(0), "\x02" + Byte(0)},
      {"int8 -128", Value::Int(-128), "\x02\x80"},
      {"int8 127", Value::Int(127), "\x02\x7F"},
      {"int16 128", Value::Int(128), "\x03\x80" + Byte(0)},
      {"int16 -129", Value::Int(-129), "\x03\x7F\xFF"},
      {"int16 -32768", Value::Int(-32768), "\x03" + Byte(0) + "\x80"},
      {"int32 32768", Value::Int(32768), "\x04" + Le32(32768)},
      {"int32 min", Value::Int(INT32_MIN), "\x04" + Le32(INT32_MIN)},
      {"int32 max", Value::Int(INT32_MAX), "\x04\xFF\xFF\xFF\x7F"},
      {"int32 -1 kept wide", Typed(ValueKind::kInt32, -1), "\x04\xFF\xFF\xFF\xFF"},
      {"int16 5 kept wide", Typed(ValueKind::kInt16, 5), "\x03\x05" + Byte(0)},
      {"extended 1.0", Extended({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}),
       "\x05" + std::string(7, '\0') + "\x80\xFF\x3F"},
      {"empty string", Value::String(""), "\x06" + Byte(0)},
      {"string", Value::String("Hi"), "\x06\x02Hi"},
      {"string of 255", Value::String(std::string(255, 'y')), "\x06\xFF" + std::string(255, 'y')},
      {"ident", Value::Ident("alTop"), "\x07\x05" "alTop"},
      {"false", Value::Bool(false), "\x08"},
      {"true", Value::Bool(true), "\x09"},
      {"binary", Value::Binary(binary), "\x0A" + Le32(3) + binary},
      {"empty binary", Value::Binary(""), "\x0A" + Le32(0)},
      {"empty set", Value::Set({}), "\x0B" + Byte(0)},
      {"set", Value::Set({"a", "bc"}), "\x0B\x01" "a" "\x02" "bc" + Byte(0)},
      {"long string", Value::String(long_text), "\x0C" + Le32(256) + long_text},
      {"nil", Plain(ValueKind::kNil), "\x0D"},
      {"empty list", List({}), "\x01" + Byte(0)},
      {"list", List({Value::Int(1), Value::String("a"), List({})}),
       "\x01\x02\x01\x06\x01" "a" "\x01" + Byte(0) + Byte(0)},
      {"empty collection", Collection({}), "\x0E" + Byte(0)},
      {"collection", Collection({{{"A", Value::Int(1)}}, {}}),
       "\x0E"
       "\x01" "\x01" "A" "\x02\x01" + Byte(0) +   // item: list marker, A = int8 1, end
       "\x01" + Byte(0) +                          // item: list marker, end
       Byte(0)},                                   // end of the collection
      {"collection with orders", Collection({{}, {{"B", Value::Bool(false)}}}, {Value(), Value::Int(300)}),
       "\x0E"
       "\x01" + Byte(0) +                          // item without order
       "\x03\x2C\x01" "\x01" "\x01" "B" "\x08" + Byte(0) +  // order int16 300, list marker, B = False, end
       Byte(0)},
  };
}

// Checks the writer and the reader each against the hand-written bytes, so that an error made
// alike in both cannot cancel out as it could in a round trip.
TEST(FormStreamValues, EachKindIsWrittenAndReadAsItsBytes) {
  for (const Encoding& e : Encodings()) {
    SCOPED_TRACE(e.what);
    Object form = MakeObject("Form1", "TForm1", {{"P", e.value}});
    const Bytes expected = ToBytes(FormWith(Short("P") + e.bytes));
    EXPECT_EQ(core::WriteFormStream(form), expected);
    Object read;
    StreamError error;
    ASSERT_TRUE(Read(expected, &read, &error)) << error.ToString();
    EXPECT_EQ(read, form);
    ASSERT_EQ(read.properties.size(), 1u);
    EXPECT_EQ(read.properties[0].value.kind, e.value.kind);
  }
}

// Each limit is tried together with its neighbour beyond it: 127 and 128, -128 and -129 for int8;
// 32767 and 32768, -32768 and -32769 for int16.
TEST(FormStreamValues, IntPicksTheSmallestKind) {
  const struct {
    std::int32_t value;
    ValueKind kind;
  } kCases[] = {
      {0, ValueKind::kInt8},         {127, ValueKind::kInt8},          {-128, ValueKind::kInt8},
      {128, ValueKind::kInt16},      {-129, ValueKind::kInt16},        {32767, ValueKind::kInt16},
      {-32768, ValueKind::kInt16},   {32768, ValueKind::kInt32},       {-32769, ValueKind::kInt32},
      {INT32_MAX, ValueKind::kInt32}, {INT32_MIN, ValueKind::kInt32},
  };
  for (const auto& c : kCases) {
    Value v = Value::Int(c.value);
    EXPECT_EQ(v.kind, c.kind) << c.value;
    EXPECT_EQ(v.integer, c.value);
    EXPECT_TRUE(v.IsInteger());
  }
}

// A kString carries its length in one byte, so 255 is its maximum; one byte more calls for
// kLString with its four-byte length. IsText covers both kinds but not identifiers, though those
// are stored as length and characters too.
TEST(FormStreamValues, StringBecomesLongBeyond255Bytes) {
  EXPECT_EQ(Value::String(std::string(255, 'a')).kind, ValueKind::kString);
  EXPECT_EQ(Value::String(std::string(256, 'a')).kind, ValueKind::kLString);
  EXPECT_TRUE(Value::String("").IsText());
  EXPECT_TRUE(Value::String(std::string(300, 'a')).IsText());
  EXPECT_FALSE(Value::Ident("x").IsText());
  EXPECT_FALSE(Value::Ident("x").IsInteger());
}

TEST(FormStreamValues, EqualityComparesWhatTheStreamCarries) {
  // Equality includes the kind because int8 1 is 02 01 and int16 1 is 03 01 00. Without that,
  // comparing a form with what was read back could pass for a reader that changed a value's width.
  EXPECT_NE(Value::Int(1), Typed(ValueKind::kInt16, 1));  // a different encoding
  EXPECT_NE(Value::String("a"), Value::Ident("a"));
  EXPECT_NE(Value::Binary("a"), Value::Binary("b"));
  Value with_stray_text = Value::Int(1);
  with_stray_text.text = "ignored";
  EXPECT_EQ(with_stray_text, Value::Int(1));
  // A missing order and an explicit null order are the same stream.
  EXPECT_EQ(Collection({{}, {}}), Collection({{}, {}}, {Value(), Value()}));
  // An order of 0 is a real value, written as 02 00 before the list marker, so it differs from no
  // order at all.
  EXPECT_NE(Collection({{}, {}}), Collection({{}, {}}, {Value(), Value::Int(0)}));
}

TEST(FormStreamObjects, FindLooksUpAPropertyByName) {
  Object form = SmallForm();
  ASSERT_NE(form.Find("Caption"), nullptr);
  EXPECT_EQ(form.Find("Caption")->value, Value::String("Hi"));
  EXPECT_EQ(form.Find("Tag"), nullptr);  // a child's property
  // The form has "Font.Style"; the lookup takes the whole dotted name and does not match on a part
  // of it.
  EXPECT_EQ(form.Find("Font"), nullptr);
}

// --- round trips --------------------------------------------------------------

Object EveryKindForm() {
  // Each row of Encodings() becomes a property P0, P1 and so on; the objects below add children,
  // flags and child positions, which the table cannot express.
  std::vector<Property> properties;
  int n = 0;
  for (const Encoding& e : Encodings()) properties.push_back({"P" + std::to_string(n++), e.value});
  // The 1000 bytes give the in-place test a binary value of known size two levels down, and help
  // to bring the stream above the 1500 bytes that the prefix test asks for.
  Object inner = MakeObject("Image1", "TImage", {{"Picture.Data", Value::Binary(std::string(1000, '\x7F'))}});
  inner.flags = core::kFlagInline;
  Object panel = MakeObject("Panel1", "TPanel", {{"Align", Value::Ident("alTop")}}, {inner});
  panel.flags = core::kFlagInherited | core::kFlagChildPos;
  panel.child_pos = Value::Int(-2);
  Object wide_pos = MakeObject("Button2", "TButton", {});
  wide_pos.flags = core::kFlagChildPos;
  // 3 would fit int8; the int32 kind checks that a position keeps its width when it is read and
  // written.
  wide_pos.child_pos = Typed(ValueKind::kInt32, 3);
  // Tests index these children: 1 is Panel1, which holds Image1, and 2 is Button2. Empty1 stands
  // last, with no properties and no children, so the stream ends in a run of end markers.
  return MakeObject("Form1", "TForm1", properties,
                    {MakeObject("Button1", "TButton", {{"Caption", Value::String("(&N)Next->")}}), panel, wide_pos,
                     MakeObject("Empty1", "TEmpty", {})});
}

TEST(FormStreamRoundTrip, EveryKindAndObjectFlagsSurviveByteForByte) {
  const Object form = EveryKindForm();
  const Bytes bytes = core::WriteFormStream(form);
  Object read;
  StreamError error;
  ASSERT_TRUE(Read(bytes, &read, &error)) << error.ToString();
  EXPECT_EQ(read, form);
  EXPECT_EQ(core::WriteFormStream(read), bytes);
  ASSERT_EQ(read.children.size(), 4u);
  EXPECT_EQ(read.children[1].flags, core::kFlagInherited | core::kFlagChildPos);
  EXPECT_EQ(read.children[1].child_pos, Value::Int(-2));
  EXPECT_EQ(read.children[2].child_pos.kind, ValueKind::kInt32);
  EXPECT_EQ(read.children[1].children[0].flags, core::kFlagInline);
}

TEST(FormStreamInPlace, BinaryValuesPointIntoTheStreamAndEqualACopiedRead) {
  Object form = EveryKindForm();
  // Even with size 0, this value has to point into the stream and not be null.
  form.properties.push_back({"Empty.Data", Value::Binary("")});
  // Must outlive read, whose binary values point into this buffer once it has been read in place.
  const Bytes bytes = core::WriteFormStream(form);
  Object read;
  StreamError error;
  // Calls the reader directly, because the helper Read frees its copy of the bytes on return and
  // would leave the in-place pointers dangling.
  ASSERT_TRUE(core::ReadFormStream(bytes.data(), bytes.size(), &read, &error, core::BinaryStorage::kInPlace))
      << error.ToString();
  EXPECT_EQ(read, form);
  EXPECT_EQ(core::WriteFormStream(read), bytes);

  std::vector<const Value*> binaries;
  for (const Property& p : read.properties) {
    if (p.value.kind == ValueKind::kBinary) binaries.push_back(&p.value);
  }
  // Panel1, then its child Image1, then Picture.Data. It has to be added last, as the size check
  // after the loop takes back().
  binaries.push_back(&read.children[1].children[0].properties[0].value);  // the picture's 1000 bytes
  ASSERT_GE(binaries.size(), 3u);
  for (const Value* v : binaries) {
    SCOPED_TRACE(v->in_place.size);
    EXPECT_TRUE(v->text.empty());
    ASSERT_NE(v->in_place.data, nullptr);
    EXPECT_GE(v->in_place.data, bytes.data());
    EXPECT_LE(v->in_place.data + v->in_place.size, bytes.data() + bytes.size());
    EXPECT_EQ(v->BinaryBytes().data, v->in_place.data);
  }
  EXPECT_EQ(binaries.back()->in_place.size, 1000u);
  // Only binary values stay in place; long strings are copied all the same.
  for (const Property& p : read.properties) {
    if (p.value.kind == ValueKind::kLString) {
      EXPECT_EQ(p.value.in_place.data, nullptr);
    }
  }
}

TEST(FormStreamInPlace, EqualityAndWritingTakeEitherStorage) {
  // Three bytes and the seven letters of "picture" make 10; the count is needed because of the
  // leading zero. in_place only points at this string, so the string has to live as long as the
  // value.
  const std::string bytes("\x00\x01\xFFpicture", 10);
  Value in_place;
  in_place.kind = ValueKind::kBinary;
  in_place.in_place = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  EXPECT_EQ(in_place, Value::Binary(bytes));
  EXPECT_NE(in_place, Value::Binary(bytes.substr(1)));
  EXPECT_NE(in_place, Value::Binary(bytes + "x"));
  EXPECT_EQ(core::WriteFormStream(MakeObject("Form1", "TForm1", {{"P", in_place}})),
            core::WriteFormStream(MakeObject("Form1", "TForm1", {{"P", Value::Binary(bytes)}})));
}

TEST(FormStreamRoundTrip, FlagsBytePrecedesTheClassName) {
  Object form = MakeObject("Form1", "TForm1", {});
  form.flags = core::kFlagChildPos;
  form.child_pos = Value::Int(7);
  // The flags byte and the position come before the class name, where the reader otherwise expects
  // the name's length. The high half of 0xF2 marks it as flags and the low half says which: 2 is
  // the child position, and 0xF0 alone sets none.
  const std::string kExpected = "TPF0"
                                "\xF2"        // flags: child position
                                "\x02\x07" +  // int8 7
                                Short("TForm1") + Short("Form1") + Byte(0) + Byte(0);
  EXPECT_EQ(core::WriteFormStream(form), ToBytes(kExpected));
}

TEST(FormStreamRoundTrip, AnyAcceptedMutationWritesBackTheSameBytes) {
  // Every byte of a valid stream set to a few telling values: the reader
  // either rejects the result cleanly or accepts something it writes back
  // exactly.
  const Bytes valid = core::WriteFormStream(EveryKindForm());
  // Several of these mean something to the reader: 0x00 is an end marker, 0x01 opens a list, 0x02,
  // 0x04 and 0x0E are the types int8, int32 and collection, and 0xF0 and 0xF2 are flags bytes.
  const std::uint8_t kValues[] = {0x00, 0x01, 0x02, 0x04, 0x0E, 0x7F, 0x80, 0xF0, 0xF2, 0xFF};
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    for (std::uint8_t value : kValues) {
      if (valid[i] == value) continue;
      Bytes mutated = valid;
      mutated[i] = value;
      Object read;
      StreamError error;
      if (Read(mutated, &read, &error)) {
        ++accepted;
        // The reader may not normalise anything it accepts: a kind, a width or an order that it
        // dropped would show up here as different bytes.
        ASSERT_EQ(core::WriteFormStream(read), mutated) << "byte " << i << " set to " << int{value};
      } else {
        ASSERT_LE(error.offset, mutated.size()) << "byte " << i;
        ASSERT_FALSE(error.message.empty()) << "byte " << i;
      }
    }
  }
  EXPECT_GT(accepted, 0u);  // payload bytes change values, not structure
}

// --- malformed streams --------------------------------------------------------

struct Malformed {
  const char* what;
  std::string bytes;
  // Where the offending piece starts: for a length that is too large, its length field; for a
  // truncation, the first byte of the piece that is incomplete.
  std::size_t offset;
  const char* message;  // the whole message
};

TEST(FormStreamMalformed, EachIsRejectedWithWhereAndWhat) {
  const std::string kHead = "TPF0" + Short("TForm1") + Short("Form1");  // properties start at 17
  // Ends the object's properties and its children. These two bytes count as bytes left when a case
  // announces too long a length: "Hi" and kEnd make the 4 left against a string length of 10.
  const std::string kEnd = Byte(0) + Byte(0);
  // Faults inside a named object lead with its path, with [n] for the place in a list or
  // collection. For the unknown type in a list, kHead takes 17 bytes, the name L 2 and the list
  // marker 1; item 0 is 02 05 at offset 20, so 0x10 stands at 22 as item [1].
  const Malformed kCases[] = {
      {"empty input", "", 0, "truncated: the signature needs 4 bytes, 0 bytes left"},
      {"short signature", "TPF", 0, "truncated: the signature needs 4 bytes, 3 bytes left"},
      {"other signature", "TPF1" + Short("T") + Short("A") + kEnd, 0,
       "bad signature: expected \"TPF0\", found 0x54 0x50 0x46 0x31"},
      {"lower-case signature", "tpf0" + Short("T") + Short("A") + kEnd, 0,
       "bad signature: expected \"TPF0\", found 0x74 0x70 0x66 0x30"},
      {"nothing after the signature", "TPF0", 4, "truncated: object header needs 1 byte, 0 bytes left"},
      {"class name past the end", "TPF0\x06TFo", 4, "class name length 6 exceeds the 3 bytes left"},
      {"empty class name", "TPF0" + Byte(0) + Short("Form1") + kEnd, 4, "empty class name"},
      {"empty object name", "TPF0" + Short("TForm1") + Byte(0) + kEnd, 11, "empty object name of class TForm1"},
      {"flags byte without flags", "TPF0\xF0" + Short("TForm1") + Short("Form1") + kEnd, 4,
       "object flags byte 0xF0 sets no flag"},
      {"unknown flag", "TPF0\xF8" + Short("TForm1") + Short("Form1") + kEnd, 4, "unknown object flags 0xF8"},
      {"child position not an integer", "TPF0\xF2\x06\x01x" + Short("TForm1") + Short("Form1") + kEnd, 5,
       "child position must be an integer, found value type 0x06"},
      {"child position truncated", "TPF0\xF2\x04\x01\x02", 6, "truncated: int32 needs 4 bytes, 2 bytes left"},
      {"property name past the end", kHead + "\x09" "Capt", 17, "Form1: property name length 9 exceeds the 4 bytes left"},
      {"no value after a name", kHead + Short("Left"), 22, "Form1.Left: truncated: value type needs 1 byte, 0 bytes left"},
      {"null as a value", kHead + Short("Left") + Byte(0) + kEnd, 22,
       "Form1.Left: null value where a property value belongs"},
      {"unknown type 15", kHead + Short("Left") + "\x0F" + kEnd, 22, "Form1.Left: unknown value type 0x0F"},
      {"unknown type 255", kHead + Short("Left") + "\xFF" + kEnd, 22, "Form1.Left: unknown value type 0xFF"},
      {"int16 cut short", kHead + Short("Left") + "\x03\x01", 23, "Form1.Left: truncated: int16 needs 2 bytes, 1 byte left"},
      {"extended cut short", kHead + Short("X") + "\x05" + std::string(9, '\0'), 20,
       "Form1.X: truncated: extended needs 10 bytes, 9 bytes left"},
      {"string past the end", kHead + Short("Caption") + "\x06\x0AHi" + kEnd, 26,
       "Form1.Caption: string length 10 exceeds the 4 bytes left"},
      {"empty identifier", kHead + Short("Color") + "\x07" + Byte(0) + kEnd, 23, "Form1.Color: empty identifier"},
      {"binary length negative", kHead + Short("Data") + "\x0A" + Le32(-1) + kEnd, 23,
       "Form1.Data: negative binary length -1"},
      {"binary length past the end", kHead + Short("Data") + "\x0A" + Le32(0x40000000) + "abc", 23,
       "Form1.Data: binary length 1073741824 exceeds the 3 bytes left"},
      {"binary length one too many", kHead + Short("Data") + "\x0A" + Le32(3) + "ab", 23,
       "Form1.Data: binary length 3 exceeds the 2 bytes left"},
      {"binary length field cut", kHead + Short("Data") + "\x0A\x01" + Byte(0), 23,
       "Form1.Data: truncated: binary needs 4 bytes, 2 bytes left"},
      {"long string negative", kHead + Short("Text") + "\x0C" + Le32(INT32_MIN) + kEnd, 23,
       "Form1.Text: negative long string length -2147483648"},
      {"long string past the end", kHead + Short("Text") + "\x0C" + Le32(300) + kEnd, 23,
       "Form1.Text: long string length 300 exceeds the 2 bytes left"},
      {"set element past the end", kHead + Short("Style") + "\x0B\x06" "fsB", 24,
       "Form1.Style: set element length 6 exceeds the 3 bytes left"},
      {"set without its end", kHead + Short("Style") + "\x0B\x06" "fsBold", 31,
       "Form1.Style: truncated: set element needs 1 byte, 0 bytes left"},
      {"list without its end", kHead + Short("L") + "\x01\x02\x05", 22,
       "Form1.L: truncated: list item or end of list needs 1 byte, 0 bytes left"},
      {"unknown type in a list", kHead + Short("L") + "\x01\x02\x05\x10" + Byte(0) + kEnd, 22,
       "Form1.L[1]: unknown value type 0x10"},
      {"collection item without list marker", kHead + Short("C") + "\x0E\x06" + kEnd, 20,
       "Form1.C[0]: collection item must start with a list marker (0x01), found 0x06"},
      {"collection order without list marker", kHead + Short("C") + "\x0E\x02\x05\x09" + kEnd, 22,
       "Form1.C[0]: collection item must start with a list marker (0x01), found 0x09"},
      {"collection item property broken", kHead + Short("C") + "\x0E\x01" + Short("A") + "\x0F", 23,
       "Form1.C[0].A: unknown value type 0x0F"},
      {"missing end of children", kHead + Byte(0), 18,
       "Form1: truncated: child object or end marker needs 1 byte, 0 bytes left"},
      {"one byte after the root", FormWith("") + Byte(0), 19, "1 byte after the end of the root object"},
      {"a second root object", FormWith("") + Short("TForm2") + Short("Form2") + kEnd, 19,
       "15 bytes after the end of the root object"},
      {"string in a child", FormWith("", Short("TButton") + Short("Button1") + Short("Caption") + "\x06\x28" "ab"),
       43, "Form1.Button1.Caption: string length 40 exceeds the 3 bytes left"},
      {"empty name of a child", FormWith("", Short("TButton") + Byte(0) + kEnd), 26,
       "Form1: empty object name of class TButton"},
  };
  for (const Malformed& c : kCases) {
    // Each storage has to give the same message and offset, so the choice cannot change what is
    // rejected.
    for (core::BinaryStorage storage : kBothStorages) {
      SCOPED_TRACE(std::string(c.what) + (storage == core::BinaryStorage::kInPlace ? ", in place" : ", copied"));
      Object root;
      root.name = "untouched";
      StreamError error;
      ASSERT_FALSE(Read(ToBytes(c.bytes), &root, &error, storage));
      EXPECT_EQ(error.message, c.message);
      EXPECT_EQ(error.offset, c.offset);
      EXPECT_EQ(error.ToString(), "offset " + std::to_string(c.offset) + ": " + c.message);
      EXPECT_EQ(root.name, "untouched");  // no half-read result
    }
  }
}

TEST(FormStreamMalformed, EveryPrefixOfAValidStreamFailsCleanly) {
  const Bytes valid = core::WriteFormStream(EveryKindForm());
  ASSERT_GT(valid.size(), 1500u);
  Object read;
  StreamError error;
  ASSERT_TRUE(Read(valid, &read, &error)) << error.ToString();
  // Stops one short of the full size. Since the root's last end marker is the last byte, no
  // shorter prefix is complete.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    Bytes prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
    for (core::BinaryStorage storage : kBothStorages) {
      // Cleared each time, or a message from the previous round would satisfy the check that one
      // was given.
      error = StreamError();
      ASSERT_FALSE(Read(prefix, &read, &error, storage)) << "prefix of " << size << " bytes";
      ASSERT_LE(error.offset, size) << error.ToString();
      ASSERT_FALSE(error.message.empty()) << size;
    }
  }
}

TEST(FormStreamMalformed, ReaderToleratesNullPointers) {
  Object root;
  StreamError error;
  EXPECT_FALSE(core::ReadFormStream(nullptr, 0, &root, &error));
  EXPECT_EQ(error.ToString(), "offset 0: truncated: the signature needs 4 bytes, 0 bytes left");
  // A null pointer with a nonzero size must be refused without being read.
  EXPECT_FALSE(core::ReadFormStream(nullptr, 100, &root, &error));
  // 20 bytes stop inside the name "Left", after its length byte at 17 and two letters, so this
  // read fails and has an error it cannot store.
  EXPECT_FALSE(core::ReadFormStream(kSmallForm, 20, &root, nullptr));  // no error to fill
  EXPECT_TRUE(core::ReadFormStream(kSmallForm, sizeof kSmallForm, &root, nullptr));
  EXPECT_EQ(root, SmallForm());
}

// --- nesting limits -----------------------------------------------------------

Object ObjectChain(std::size_t depth) {
  // Level 1 is the root itself, so depth counts objects: ObjectChain(3) is O1 holding O2 holding
  // O3.
  Object root = MakeObject("O1", "TObj", {});
  Object* last = &root;
  for (std::size_t level = 2; level <= depth; ++level) {
    // Each children vector gets a single push_back, so none is reallocated while last points into
    // it.
    last->children.push_back(MakeObject("O" + std::to_string(level), "TObj", {}));
    last = &last->children.back();
  }
  return root;
}

// Works from the inside out: the empty list is level 1 and every round wraps it in one more, so
// NestedLists(3) is [[[]]].
Value NestedLists(std::size_t depth) {
  Value v = List({});
  for (std::size_t level = 2; level <= depth; ++level) v = List({v});
  return v;
}

Value NestedCollections(std::size_t depth) {
  Value v = Collection({});
  for (std::size_t level = 2; level <= depth; ++level) v = Collection({{{"Items", v}}});
  return v;
}

TEST(FormStreamNesting, ObjectsUpToTheLimitOnly) {
  Object read;
  StreamError error;
  const Object deepest = ObjectChain(core::kMaxObjectDepth);
  ASSERT_TRUE(Read(core::WriteFormStream(deepest), &read, &error)) << error.ToString();
  EXPECT_EQ(read, deepest);

  // The writer is not held to the depth limit, and the test depends on that to make a stream one
  // level too deep.
  const Bytes too_deep = core::WriteFormStream(ObjectChain(core::kMaxObjectDepth + 1));
  ASSERT_FALSE(Read(too_deep, &read, &error));
  // The 16 in the text is kMaxObjectDepth spelled out, as are the 16 names in the path, so a new
  // limit means changing these too.
  EXPECT_NE(error.message.find("objects nested deeper than 16 levels"), std::string::npos) << error.message;
  // rfind from position 0 finding position 0 means that the message starts with this text. The
  // path stops at O16, the last object allowed, and leaves out the refused O17.
  EXPECT_EQ(error.message.rfind("O1.O2.O3.O4.O5.O6.O7.O8.O9.O10.O11.O12.O13.O14.O15.O16: ", 0), 0u) << error.message;
}

TEST(FormStreamNesting, ListsAndCollectionsUpToTheLimitOnly) {
  const struct {
    const char* what;
    Value (*make)(std::size_t);
  } kCases[] = {{"lists", NestedLists}, {"collections", NestedCollections}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Object read;
    StreamError error;
    // The outermost list or collection is the property's value itself and counts as level 1; the
    // properties inside collection items add no level.
    const Object deepest = MakeObject("Form1", "TForm1", {{"V", c.make(core::kMaxValueDepth)}});
    ASSERT_TRUE(Read(core::WriteFormStream(deepest), &read, &error)) << error.ToString();
    EXPECT_EQ(read, deepest);

    const Object too_deep = MakeObject("Form1", "TForm1", {{"V", c.make(core::kMaxValueDepth + 1)}});
    ASSERT_FALSE(Read(core::WriteFormStream(too_deep), &read, &error));
    EXPECT_NE(error.message.find("lists and collections nested deeper than 16 levels"), std::string::npos)
        << error.message;
  }
}

TEST(FormStreamNesting, AHugeNestingClaimDoesNotExhaustTheStack) {
  // 100000 list markers: rejected at the limit, long before the stack runs out.
  std::string bytes = FormWith(Short("V") + std::string(100000, '\x01'));
  Object read;
  StreamError error;
  ASSERT_FALSE(Read(ToBytes(bytes), &read, &error));
  std::string path = "Form1.V";
  // V itself is level 1 and V[0] is level 2, so sixteen times [0] names level 17, the first that
  // is refused.
  for (int i = 0; i < 16; ++i) path += "[0]";
  EXPECT_EQ(error.message, path + ": lists and collections nested deeper than 16 levels");
  std::string objects = "TPF0" + std::string(100000, '\x01');  // classes "\x01" named "\x01" ...
  ASSERT_FALSE(Read(ToBytes(objects), &read, &error));
}

// --- how much one stream may hold ---------------------------------------------

TEST(FormStreamCounts, ObjectsPropertiesAndItemsTogetherUpToTheLimitOnly) {
  // Each stream is Form1 (one object) holding count units, and what the
  // units stand in (a property: one more); the count that reaches the limit
  // is read, one more unit is refused at its first byte.
  const struct {
    const char* what;
    std::size_t around;  // the object and property the units stand in
    std::string unit;
    std::string before, after;  // around the units, inside Form1
    bool children;              // the units are Form1's children, not its properties
    const char* path;
  } kCases[] = {
      {"list items", 2, Byte(0x09), Short("V") + Byte(0x01), Byte(0), false, "Form1.V"},
      {"set elements", 2, Short("a"), Short("S") + Byte(0x0B), Byte(0), false, "Form1.S"},
      {"collection items", 2, Byte(0x01) + Byte(0), Short("C") + Byte(0x0E), Byte(0), false, "Form1.C"},
      {"properties", 1, Short("P") + Byte(0x08), "", "", false, "Form1"},
      {"child objects", 1, Short("TC") + Short("C") + Byte(0) + Byte(0), "", "", true, "Form1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto stream = [&c](std::size_t count) {
      const std::string units = c.before + fixtures::Repeated(c.unit, count) + c.after;
      return c.children ? FormWith("", units) : FormWith(units);
    };
    // kMaxStreamElements counts Form1 too, and the property V, S or C where there is one. With a
    // limit of 65536, list items have 2 around them and 65534 fit; plain properties have 1 and
    // 65535 fit.
    const std::size_t fits = core::kMaxStreamElements - c.around;
    Object read;
    StreamError error;
    EXPECT_TRUE(Read(ToBytes(stream(fits)), &read, &error)) << error.ToString();

    const std::string too_many = stream(fits + 1);
    ASSERT_FALSE(Read(ToBytes(too_many), &read, &error));
    EXPECT_EQ(error.message, std::string(c.path) + ": more than 65536 objects, properties and items in one stream");
    // The last unit, followed by c.after and the end of Form1's children
    // (and, for its properties, the end of those).
    EXPECT_EQ(error.offset, too_many.size() - c.unit.size() - c.after.size() - (c.children ? 1 : 2));
  }
}

}  // namespace
