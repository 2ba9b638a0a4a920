// Readable GoogleTest output for the layout types: a failed comparison shows
// the objects and values as text instead of raw bytes.
#pragma once

#include <ostream>
#include <string>

#include "core/form_file/form_stream.h"

namespace core {

// Turns form values, properties and objects into text for GoogleTest, which finds these overloads
// through the namespace of the argument. An object prints its properties and then its children. A
// property hands its value to the Value overload, which calls itself for list items and goes back
// to the Property overload for collection items. Because of that cycle, the Value overload is
// declared before the Property overload that calls it.
inline void PrintTo(const Value& value, std::ostream* os);

inline void PrintTo(const Property& property, std::ostream* os) {
  *os << property.name << " = ";
  PrintTo(property.value, os);
}

inline void PrintTo(const Value& value, std::ostream* os) {
  // The loop variable is unsigned, so byte 0xFF prints as #255 and not as a negative number. A
  // quote inside the text becomes #39.
  auto quoted = [os](const std::string& text) {
    *os << '\'';
    for (unsigned char c : text) {
      if (c >= 0x20 && c < 0x7F && c != '\'') {
        *os << c;
      } else {
        *os << '#' << static_cast<int>(c);
      }
    }
    *os << '\'';
  };
  switch (value.kind) {
    case ValueKind::kNull: *os << "null"; return;
    case ValueKind::kList:
      *os << "(";
      for (const Value& item : value.items) {
        PrintTo(item, os);
        *os << " ";
      }
      *os << ")";
      return;
    // The width goes in front because values of different kinds can hold the same integer.
    case ValueKind::kInt8: *os << "int8 " << value.integer; return;
    case ValueKind::kInt16: *os << "int16 " << value.integer; return;
    case ValueKind::kInt32: *os << "int32 " << value.integer; return;
    case ValueKind::kExtended:
      *os << "extended";
      for (unsigned char b : value.extended) *os << ' ' << static_cast<int>(b);
      return;
    case ValueKind::kString: *os << "string "; quoted(value.text); return;
    case ValueKind::kIdent: *os << "ident " << value.text; return;
    case ValueKind::kFalse: *os << "False"; return;
    case ValueKind::kTrue: *os << "True"; return;
    // Text over 32 bytes is left out, so a whole picture does not flood the failure message.
    case ValueKind::kBinary:
      *os << "binary of " << value.BinaryBytes().size << " bytes";
      if (value.text.size() <= 32) {
        *os << " ";
        quoted(value.text);
      }
      return;
    case ValueKind::kSet:
      *os << "[";
      for (const std::string& name : value.names) *os << name << ",";
      *os << "]";
      return;
    case ValueKind::kLString: *os << "long string of " << value.text.size() << " bytes"; return;
    case ValueKind::kNil: *os << "nil"; return;
    case ValueKind::kCollection:
      *os << "<";
      for (std::size_t i = 0; i < value.collection.size(); ++i) {
        *os << "item";
        // item_orders may be shorter than the collection, so the index is tested before the
        // element is read.
        if (i < value.item_orders.size() && value.item_orders[i].kind != ValueKind::kNull) {
          *os << " order ";
          PrintTo(value.item_orders[i], os);
        }
        *os << " {";
        for (const Property& p : value.collection[i]) {
          PrintTo(p, os);
          *os << "; ";
        }
        *os << "} ";
      }
      *os << ">";
      return;
  }
  *os << "kind " << static_cast<int>(value.kind);
}

inline void PrintTo(const Object& object, std::ostream* os) {
  *os << "object " << object.name << ": " << object.class_name;
  if (object.flags != 0) *os << " flags " << static_cast<int>(object.flags);
  *os << " {";
  for (const Property& p : object.properties) {
    PrintTo(p, os);
    *os << "; ";
  }
  for (const Object& child : object.children) {
    PrintTo(child, os);
    *os << " ";
  }
  *os << "}";
}

}  // namespace core
