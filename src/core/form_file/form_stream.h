// The binary form stream: the layout resource of a window ("TPF0", one object
// tree of typed properties). Reader and writer; the reader treats its input as
// untrusted bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace core {

enum class ValueKind : std::uint8_t {
  kNull = 0,
  kList = 1,
  kInt8 = 2,
  kInt16 = 3,
  kInt32 = 4,
  kExtended = 5,
  kString = 6,
  kIdent = 7,
  kFalse = 8,
  kTrue = 9,
  kBinary = 10,
  kSet = 11,
  kLString = 12,
  kNil = 13,
  kCollection = 14,
};

struct Property;

struct Value {
  ValueKind kind = ValueKind::kNull;
  std::int32_t integer = 0;               // kInt8, kInt16, kInt32
  std::uint8_t extended[10] = {};         // kExtended: the 80-bit value as stored
  std::string text;                       // kString, kIdent, kLString; the bytes of kBinary when copied
  // kBinary read in place (BinaryStorage::kInPlace): its bytes inside the
  // stream, which must outlive the value; text is then empty.
  ByteView in_place;
  std::vector<std::string> names;         // kSet
  std::vector<Value> items;               // kList
  std::vector<std::vector<Property>> collection;  // kCollection: each item's properties
  // kCollection: the order value stored before item i (an integer kind), or
  // kNull (or no entry at all) where the item has none.
  std::vector<Value> item_orders;

  static Value Int(std::int32_t v);       // smallest of kInt8 / kInt16 / kInt32 that holds v
  static Value String(std::string s);     // kString up to 255 bytes, kLString beyond
  static Value Ident(std::string s);
  static Value Bool(bool b);
  static Value Binary(std::string bytes);
  static Value Set(std::vector<std::string> names);
  bool IsInteger() const;
  bool IsText() const;                    // kString or kLString
  ByteView BinaryBytes() const;           // kBinary: its bytes, copied or in place
};

struct Property {
  std::string name;                       // dotted for nested properties: "Font.Height"
  Value value;
};

// Bits of the object flags (the low nibble of the 0xF? prefix byte).
constexpr std::uint8_t kFlagInherited = 0x01;
constexpr std::uint8_t kFlagChildPos = 0x02;   // an integer value follows the flags byte
constexpr std::uint8_t kFlagInline = 0x04;

struct Object {
  std::uint8_t flags = 0;                 // low nibble of an optional 0xF? prefix byte; 0: none written
  Value child_pos;                        // with kFlagChildPos: the integer after the flags byte
  std::string class_name;                 // "TForm1", "TButton" ...
  std::string name;                       // "Form1", "Button1" ...
  std::vector<Property> properties;       // in stored order
  std::vector<Object> children;           // in stored order

  const Property* Find(const std::string& property_name) const;
};

// Equality of what the stream carries: only the members that a value's kind
// uses are compared (a missing collection order equals kNull).
bool operator==(const Value& a, const Value& b);
bool operator!=(const Value& a, const Value& b);
bool operator==(const Property& a, const Property& b);
bool operator!=(const Property& a, const Property& b);
bool operator==(const Object& a, const Object& b);
bool operator!=(const Object& a, const Object& b);

// Where reading stopped and why, with the path of object names and property
// from the root: "offset 123: Form1.Button1.Caption: string length 40 exceeds
// the 12 bytes left" (list and collection items as "Strings[2]").
struct StreamError {
  std::size_t offset = 0;
  std::string message;
  std::string ToString() const;
};

constexpr std::size_t kMaxObjectDepth = 16;  // the root is depth 1
constexpr std::size_t kMaxValueDepth = 16;   // lists and collections inside one property
// What one stream may hold at the most: its objects, properties, list items,
// set elements and collection items together. Each costs the reader far more
// memory than the one to three bytes it takes in the stream; a window layout
// holds a few hundred.
constexpr std::size_t kMaxStreamElements = 65536;

// Where the reader leaves the bytes of binary values: copied into the value,
// or in place, for a stream whose bytes outlive what is read from it (a
// resource of the program file), so that large pictures are not copied.
enum class BinaryStorage { kCopy, kInPlace };

// Reads one complete stream: signature, one object, nothing after it. Never
// reads past data + size; on failure returns false with *error filled.
bool ReadFormStream(const std::uint8_t* data, std::size_t size, Object* root, StreamError* error,
                    BinaryStorage binary = BinaryStorage::kCopy);

// Writes the stream that ReadFormStream reads back as root, byte for byte.
// What the stream cannot carry (a name or short string over 255 bytes, a class
// name that would read as a flags byte, an empty name) is written as the bytes
// allow, so reading the result back shows the difference; callers that build
// objects from outside input compare the read-back object with their own.
std::vector<std::uint8_t> WriteFormStream(const Object& root);

}  // namespace core
