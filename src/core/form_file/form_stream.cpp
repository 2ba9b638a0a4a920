// Reader and writer of the binary form stream.
//
// Layout of a stream:
//   "TPF0" object
//   object     = [flags byte 0xF0|bits [integer value if kFlagChildPos]]
//                class-name object-name {property} 0 {object} 0
//   property   = short-string name (not empty), value
//   short str. = length byte, bytes
//   value      = type byte, payload (see ValueKind)
//   collection item = [integer order value] list marker (1) {property} 0
//
// The reader never trusts a length: each one is compared with the bytes left
// before anything is read, and every failure names the offset, the object and
// property path, and what was wrong.
#include "core/form_file/form_stream.h"

#include <cstring>
#include <limits>
#include <utility>

#include "core/text.h"

namespace core {

namespace {

// An array of four characters without a terminating zero, so sizeof gives the signature's length
// on both the reading and the writing side.
constexpr std::uint8_t kSignature[4] = {'T', 'P', 'F', '0'};
// The high four bits tell a flags byte from the length byte of a class name. An object without
// flags therefore needs a class name shorter than 240 (0xF0) bytes, or its length would be read as
// flags.
constexpr std::uint8_t kFlagsMarker = 0xF0;
constexpr std::uint8_t kKnownFlags = kFlagInherited | kFlagChildPos | kFlagInline;
constexpr std::size_t kMaxShortString = 255;

const char* KindName(std::uint8_t kind) {
  switch (static_cast<ValueKind>(kind)) {
    case ValueKind::kNull: return "null";
    case ValueKind::kList: return "list";
    case ValueKind::kInt8: return "int8";
    case ValueKind::kInt16: return "int16";
    case ValueKind::kInt32: return "int32";
    case ValueKind::kExtended: return "extended";
    case ValueKind::kString: return "string";
    case ValueKind::kIdent: return "identifier";
    case ValueKind::kFalse: return "false";
    case ValueKind::kTrue: return "true";
    case ValueKind::kBinary: return "binary";
    case ValueKind::kSet: return "set";
    case ValueKind::kLString: return "long string";
    case ValueKind::kNil: return "nil";
    case ValueKind::kCollection: return "collection";
  }
  return "unknown";
}

// Takes the raw type byte because the reader must decide on it before there is a Value to ask.
bool IsIntegerKind(std::uint8_t kind) {
  return kind == static_cast<std::uint8_t>(ValueKind::kInt8) ||
         kind == static_cast<std::uint8_t>(ValueKind::kInt16) ||
         kind == static_cast<std::uint8_t>(ValueKind::kInt32);
}

// A recursive descent over one cursor, pos_. Each method starts at pos_ and moves it past what it
// consumed; on failure it returns false, and the callers return at once without undoing anything.
// The state is not reset, so one reader serves one stream.
class StreamReader {
 public:
  StreamReader(const std::uint8_t* data, std::size_t size, StreamError* error, BinaryStorage binary)
      : data_(data), size_(size), error_(error), binary_(binary) {}

  bool ReadStream(Object* root) {
    // This must come before the comparison, whose error message prints all four bytes even if the
    // first one already differs.
    if (Left() < sizeof kSignature) {
      return Fail(0, "truncated: the signature needs 4 bytes, " + ByteCount(Left()) + " left");
    }
    for (std::size_t i = 0; i < sizeof kSignature; ++i) {
      if (data_[i] != kSignature[i]) {
        return Fail(0, "bad signature: expected \"TPF0\", found " + Hex(data_[0], 2) + " " + Hex(data_[1], 2) +
                           " " + Hex(data_[2], 2) + " " + Hex(data_[3], 2));
      }
    }
    pos_ = sizeof kSignature;
    if (!ReadObject(root, 1)) return false;
    // Trailing bytes are an error because the tree has no place for them: writing it back would
    // lose them.
    if (pos_ != size_) {
      return Fail(pos_, ByteCount(Left()) + " after the end of the root object");
    }
    return true;
  }

 private:
  // The subtraction is unsigned and relies on pos_ never passing size_. That is why each advance
  // follows a check of the bytes left.
  std::size_t Left() const { return size_ - pos_; }

  // Joins the open elements with dots, except that an index attaches directly: "Form1", "Items",
  // "[1]" gives "Form1.Items[1]".
  std::string Path() const {
    std::string path;
    for (const std::string& part : path_) {
      if (!path.empty() && part[0] != '[') path += '.';
      path += part;
    }
    return path;
  }

  // Returns false so that a caller can report and leave in one statement. It must run while the
  // failing element is still on path_, since the path becomes part of the message. A null error_
  // just drops the details.
  bool Fail(std::size_t offset, const std::string& what) {
    if (error_ != nullptr) {
      error_->offset = offset;
      std::string path = Path();
      error_->message = path.empty() ? what : path + ": " + what;
    }
    return false;
  }

  // One more object, property or item, at offset; false past the limit.
  bool Element(std::size_t offset) {
    // The bytes left do not bound memory well: a nil item takes one byte of input but a whole
    // Value in the tree. This count, kept across the whole stream, does. Exactly
    // kMaxStreamElements pass; the next one fails.
    if (++elements_ <= kMaxStreamElements) return true;
    return Fail(offset, "more than " + std::to_string(kMaxStreamElements) +
                            " objects, properties and items in one stream");
  }

  // Call it before consuming anything, because the error is reported at the current pos_.
  bool Need(std::size_t count, const char* what) {
    if (Left() >= count) return true;
    return Fail(pos_,
                std::string("truncated: ") + what + " needs " + ByteCount(count) + ", " + ByteCount(Left()) + " left");
  }

  bool ReadByte(std::uint8_t* byte, const char* what) {
    if (!Need(1, what)) return false;
    *byte = data_[pos_++];
    return true;
  }

  // Leaves pos_ where it is, so that a nonzero byte can still be read as the start of the next
  // child, item or value.
  bool PeekByte(std::uint8_t* byte, const char* what) {
    if (!Need(1, what)) return false;
    *byte = data_[pos_];
    return true;
  }

  // Makes no check of its own: the caller must have passed Need for the same count, which may be
  // at most 4.
  std::uint32_t LittleEndian(std::size_t count) {
    const std::uint32_t value = ReadLittleEndian(data_ + pos_, count);
    pos_ += count;
    return value;
  }

  bool ReadShortString(std::string* text, const char* what) {
    std::size_t start = pos_;
    std::uint8_t length = 0;
    if (!ReadByte(&length, what)) return false;
    // The length byte is already consumed here, so Left() counts only the bytes that can belong to
    // the text. A length of 5 with 3 bytes left fails, and the error points at the length byte,
    // not behind it.
    if (length > Left()) {
      return Fail(start, std::string(what) + " length " + std::to_string(length) + " exceeds the " +
                             ByteCount(Left()) + " left");
    }
    text->assign(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return true;
  }

  // The 4-byte length and the bytes it counts; *bytes is where they stand.
  bool ReadLongBytes(ByteView* bytes, const char* what) {
    std::size_t start = pos_;
    if (!Need(4, what)) return false;
    std::int32_t length = static_cast<std::int32_t>(LittleEndian(4));
    // Tested while still signed: converted to size_t, -1 would become a huge number and be
    // reported as an excessive length instead of a negative one.
    if (length < 0) return Fail(start, std::string("negative ") + what + " length " + std::to_string(length));
    if (static_cast<std::size_t>(length) > Left()) {
      return Fail(start, std::string(what) + " length " + std::to_string(length) + " exceeds the " +
                             ByteCount(Left()) + " left");
    }
    *bytes = ByteView{data_ + pos_, static_cast<std::size_t>(length)};
    pos_ += static_cast<std::size_t>(length);
    return true;
  }

  // The copying form. The checks are those of the view form above; only the result is detached
  // from the input.
  bool ReadLongBytes(std::string* bytes, const char* what) {
    ByteView view;
    if (!ReadLongBytes(&view, what)) return false;
    bytes->assign(reinterpret_cast<const char*>(view.data), view.size);
    return true;
  }

  // Expects the type byte to be consumed already. The kind read is kept even when a narrower one
  // would do, so that a 5 stored in four bytes is written back in four.
  bool ReadInteger(std::uint8_t kind, Value* value) {
    std::size_t width = kind == static_cast<std::uint8_t>(ValueKind::kInt8)    ? 1
                        : kind == static_cast<std::uint8_t>(ValueKind::kInt16) ? 2
                                                                              : 4;
    if (!Need(width, KindName(kind))) return false;
    std::uint32_t raw = LittleEndian(width);
    value->kind = static_cast<ValueKind>(kind);
    if (width == 1) {
      // The narrowing cast restores the sign: the byte 0xFB arrives as 251 and becomes -5. The
      // two-byte case works the same way.
      value->integer = static_cast<std::int8_t>(raw);
    } else if (width == 2) {
      value->integer = static_cast<std::int16_t>(raw);
    } else {
      value->integer = static_cast<std::int32_t>(raw);
    }
    return true;
  }

  // The root has depth 1 and each child one more. The limit is tested before anything is read,
  // which bounds the recursion and so the stack.
  bool ReadObject(Object* object, std::size_t depth) {
    std::size_t start = pos_;
    if (depth > kMaxObjectDepth) {
      return Fail(start, "objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
    }
    if (!Element(start)) return false;
    *object = Object();
    std::uint8_t first = 0;
    if (!PeekByte(&first, "object header")) return false;
    // Masking leaves the low four bits as flags. Any other byte is left unconsumed, since it is
    // the length of the class name.
    if ((first & 0xF0) == kFlagsMarker) {
      ++pos_;
      object->flags = first & 0x0F;
      // The writer omits the flags byte when no flag is set, so a bare 0xF0 could not be written
      // back as it was read.
      if (object->flags == 0) return Fail(start, "object flags byte 0xF0 sets no flag");
      if ((object->flags & ~kKnownFlags) != 0) return Fail(start, "unknown object flags " + Hex(first, 2));
      if ((object->flags & kFlagChildPos) != 0) {
        std::size_t kind_offset = pos_;
        std::uint8_t kind = 0;
        if (!ReadByte(&kind, "child position type")) return false;
        if (!IsIntegerKind(kind)) {
          return Fail(kind_offset, "child position must be an integer, found value type " + Hex(kind, 2));
        }
        if (!ReadInteger(kind, &object->child_pos)) return false;
      }
    }
    std::size_t class_offset = pos_;
    if (!ReadShortString(&object->class_name, "class name")) return false;
    // A zero in this place ends a list of children, so an empty class name would be ambiguous in
    // the format.
    if (object->class_name.empty()) return Fail(class_offset, "empty class name");
    std::size_t name_offset = pos_;
    if (!ReadShortString(&object->name, "object name")) return false;
    if (object->name.empty()) return Fail(name_offset, "empty object name of class " + object->class_name);

    // Pushed only once the name is known. Errors in the header above are therefore reported under
    // the parent's path, and those in properties and children under this object's.
    path_.push_back(object->name);
    if (!ReadProperties(&object->properties, 0)) return false;
    for (;;) {
      std::uint8_t next = 0;
      if (!PeekByte(&next, "child object or end marker")) return false;
      if (next == 0) {
        ++pos_;
        break;
      }
      // The child is read directly into its final place. The reference stays valid because the
      // recursive call adds to the child's own vector, not to this one.
      object->children.emplace_back();
      if (!ReadObject(&object->children.back(), depth + 1)) return false;
    }
    path_.pop_back();
    return true;
  }

  // Properties until an empty name; value_depth counts the lists and
  // collections around them.
  bool ReadProperties(std::vector<Property>* properties, std::size_t value_depth) {
    // The zero that ends the properties is the same byte as the length of an empty name, so one
    // read serves both. The end is recognised before Element is called and does not count towards
    // the limit.
    for (;;) {
      Property property;
      const std::size_t start = pos_;
      if (!ReadShortString(&property.name, "property name")) return false;
      if (property.name.empty()) return true;
      if (!Element(start)) return false;
      path_.push_back(property.name);
      if (!ReadValue(&property.value, value_depth, false)) return false;
      path_.pop_back();
      properties->push_back(std::move(property));
    }
  }

  // value_depth is the number of lists and collections already open, so with a limit of N a
  // container opens at depth N - 1 and is refused at N. Each object starts again from 0 for its
  // own properties.
  bool EnterNested(std::size_t start, std::size_t value_depth) {
    if (value_depth + 1 > kMaxValueDepth) {
      return Fail(start, "lists and collections nested deeper than " + std::to_string(kMaxValueDepth) + " levels");
    }
    return true;
  }

  bool ReadValue(Value* value, std::size_t value_depth, bool in_list) {
    std::size_t start = pos_;
    std::uint8_t kind = 0;
    if (!ReadByte(&kind, "value type")) return false;
    *value = Value();
    switch (static_cast<ValueKind>(kind)) {
      case ValueKind::kNull:
        return Fail(start, in_list ? "null value inside a list" : "null value where a property value belongs");
      case ValueKind::kList:
        value->kind = ValueKind::kList;
        if (!EnterNested(start, value_depth)) return false;
        // The loop is left only by returning, so control does not run into the integer cases
        // below. The index serves the error path alone.
        for (std::size_t index = 0;; ++index) {
          std::uint8_t next = 0;
          if (!PeekByte(&next, "list item or end of list")) return false;
          if (next == 0) {
            ++pos_;
            return true;
          }
          if (!Element(pos_)) return false;
          path_.push_back("[" + std::to_string(index) + "]");
          value->items.emplace_back();
          if (!ReadValue(&value->items.back(), value_depth + 1, true)) return false;
          path_.pop_back();
        }
      case ValueKind::kInt8:
      case ValueKind::kInt16:
      case ValueKind::kInt32:
        return ReadInteger(kind, value);
      case ValueKind::kExtended:
        if (!Need(sizeof value->extended, "extended")) return false;
        // The ten bytes are kept as they stand and not converted to a double, which could not hold
        // every extended value exactly.
        for (std::uint8_t& byte : value->extended) byte = data_[pos_++];
        value->kind = ValueKind::kExtended;
        return true;
      case ValueKind::kString:
        value->kind = ValueKind::kString;
        return ReadShortString(&value->text, "string");
      case ValueKind::kIdent:
        value->kind = ValueKind::kIdent;
        if (!ReadShortString(&value->text, "identifier")) return false;
        // Only identifiers are refused when empty; an empty string is a valid value.
        if (value->text.empty()) return Fail(start, "empty identifier");
        return true;
      case ValueKind::kFalse:
      case ValueKind::kTrue:
      case ValueKind::kNil:
        value->kind = static_cast<ValueKind>(kind);
        return true;
      case ValueKind::kBinary:
        value->kind = ValueKind::kBinary;
        // In this mode the value points into the input, so the buffer must outlive the tree. Long
        // strings are copied in either mode.
        if (binary_ == BinaryStorage::kInPlace) return ReadLongBytes(&value->in_place, "binary");
        return ReadLongBytes(&value->text, "binary");
      case ValueKind::kLString:
        value->kind = ValueKind::kLString;
        return ReadLongBytes(&value->text, "long string");
      case ValueKind::kSet:
        value->kind = ValueKind::kSet;
        // As with properties, an empty name ends the set, and each real element counts towards the
        // limit.
        for (;;) {
          std::string name;
          const std::size_t element = pos_;
          if (!ReadShortString(&name, "set element")) return false;
          if (name.empty()) return true;
          if (!Element(element)) return false;
          value->names.push_back(std::move(name));
        }
      case ValueKind::kCollection:
        value->kind = ValueKind::kCollection;
        if (!EnterNested(start, value_depth)) return false;
        // Passes the depth raised by one, so that a list inside an item's properties counts this
        // collection as a level around it.
        return ReadCollectionItems(value, value_depth + 1);
    }
    // Reached only by type bytes without a case above. There is no default label, which lets a
    // compiler warn when a new kind is not handled.
    return Fail(start, "unknown value type " + Hex(kind, 2));
  }

  bool ReadCollectionItems(Value* value, std::size_t value_depth) {
    for (std::size_t index = 0;; ++index) {
      std::size_t item_offset = pos_;
      std::uint8_t next = 0;
      if (!PeekByte(&next, "collection item or end of collection")) return false;
      if (next == 0) {
        ++pos_;
        return true;
      }
      if (!Element(item_offset)) return false;
      path_.push_back("[" + std::to_string(index) + "]");
      // Starts as null, which below means that the item carried no order value.
      Value order;
      if (IsIntegerKind(next)) {
        ++pos_;
        if (!ReadInteger(next, &order)) return false;
        // Moves the offset on to the marker, so that an error about the marker does not point at
        // the order value before it.
        item_offset = pos_;
        if (!ReadByte(&next, "collection item list marker")) return false;
      } else {
        ++pos_;
      }
      if (next != static_cast<std::uint8_t>(ValueKind::kList)) {
        return Fail(item_offset, "collection item must start with a list marker (0x01), found " + Hex(next, 2));
      }
      if (order.kind != ValueKind::kNull) {
        // Keeps orders aligned with items: resize fills the gap left by earlier items without an
        // order. If only the third item has one, say 5, the result is null, null, 5. Later items
        // without an order add nothing, so item_orders may be shorter than collection.
        value->item_orders.resize(index);
        value->item_orders.push_back(order);
      }
      value->collection.emplace_back();
      if (!ReadProperties(&value->collection.back(), value_depth)) return false;
      path_.pop_back();
    }
  }

  // Borrowed from the caller, and kept alive by the caller for as long as in-place values are
  // used.
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  // May be null when the caller does not want the details.
  StreamError* error_;
  BinaryStorage binary_;
  // Names and indexes of the elements now being read, outermost first. Popped on success only;
  // after a failure the reader is finished.
  std::vector<std::string> path_;
  std::size_t elements_ = 0;  // objects, properties and items read so far
};

// Appends the tree to one buffer in the order the reader expects. It reports no errors: lengths
// beyond what a length field can hold are cut, and the caller answers for a tree whose names are
// not empty.
class StreamWriter {
 public:
  std::vector<std::uint8_t> Write(const Object& root) {
    out_.assign(std::begin(kSignature), std::end(kSignature));
    WriteObject(root);
    // out_ is a member, so without the move the whole buffer would be copied.
    return std::move(out_);
  }

 private:
  void Byte(std::uint8_t byte) { out_.push_back(byte); }

  void LittleEndian(std::uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // Cuts at 255 bytes so that the length byte agrees with the bytes after it. An empty text writes
  // a lone zero, which ends the list when it stands for a property name or set element.
  void ShortString(const std::string& text) {
    std::size_t length = text.size() < kMaxShortString ? text.size() : kMaxShortString;
    Byte(static_cast<std::uint8_t>(length));
    out_.insert(out_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  }

  void LongBytes(ByteView bytes) {
    constexpr std::size_t kMaxLong = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    std::size_t length = bytes.size < kMaxLong ? bytes.size : kMaxLong;
    LittleEndian(static_cast<std::uint32_t>(length), 4);
    if (length != 0) out_.insert(out_.end(), bytes.data, bytes.data + length);
  }

  void LongBytes(const std::string& bytes) {
    LongBytes(ByteView{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }

  // The width follows the kind, not the number, so the two must agree: 300 (0x012C) marked as int8
  // would be written as the single byte 0x2C. Value::Int picks a kind that fits.
  void Integer(const Value& value) {
    Byte(static_cast<std::uint8_t>(value.kind));
    std::uint32_t raw = static_cast<std::uint32_t>(value.integer);
    LittleEndian(raw, value.kind == ValueKind::kInt8 ? 1 : value.kind == ValueKind::kInt16 ? 2 : 4);
  }

  void WriteObject(const Object& object) {
    if (object.flags != 0) {
      Byte(static_cast<std::uint8_t>(kFlagsMarker | (object.flags & 0x0F)));
      if ((object.flags & kFlagChildPos) != 0) {
        // The reader accepts only an integer kind here. A child_pos of another kind is rebuilt
        // from its integer field, which gives it a proper type byte.
        Integer(object.child_pos.IsInteger() ? object.child_pos : Value::Int(object.child_pos.integer));
      }
    }
    ShortString(object.class_name);
    ShortString(object.name);
    WriteProperties(object.properties);
    // Children follow the zero that ends the properties; the zero after them closes this object.
    for (const Object& child : object.children) WriteObject(child);
    Byte(0);
  }

  void WriteProperties(const std::vector<Property>& properties) {
    for (const Property& property : properties) {
      ShortString(property.name);
      WriteValue(property.value);
    }
    Byte(0);
  }

  void WriteValue(const Value& value) {
    switch (value.kind) {
      case ValueKind::kNull:
      case ValueKind::kFalse:
      case ValueKind::kTrue:
      case ValueKind::kNil:
        Byte(static_cast<std::uint8_t>(value.kind));
        return;
      case ValueKind::kList:
        Byte(static_cast<std::uint8_t>(value.kind));
        for (const Value& item : value.items) WriteValue(item);
        Byte(0);
        return;
      case ValueKind::kInt8:
      case ValueKind::kInt16:
      case ValueKind::kInt32:
        Integer(value);
        return;
      case ValueKind::kExtended:
        Byte(static_cast<std::uint8_t>(value.kind));
        out_.insert(out_.end(), std::begin(value.extended), std::end(value.extended));
        return;
      case ValueKind::kString:
      case ValueKind::kIdent:
        Byte(static_cast<std::uint8_t>(value.kind));
        ShortString(value.text);
        return;
      case ValueKind::kBinary:
        Byte(static_cast<std::uint8_t>(value.kind));
        // Takes the bytes from wherever the value keeps them, so both ways of reading write the
        // same stream.
        LongBytes(value.BinaryBytes());
        return;
      case ValueKind::kLString:
        Byte(static_cast<std::uint8_t>(value.kind));
        LongBytes(value.text);
        return;
      case ValueKind::kSet:
        Byte(static_cast<std::uint8_t>(value.kind));
        for (const std::string& name : value.names) ShortString(name);
        Byte(0);
        return;
      case ValueKind::kCollection:
        Byte(static_cast<std::uint8_t>(value.kind));
        for (std::size_t i = 0; i < value.collection.size(); ++i) {
          // An order that is missing, because item_orders is shorter, or null is simply left out;
          // the item then starts with its marker.
          if (i < value.item_orders.size() && value.item_orders[i].IsInteger()) Integer(value.item_orders[i]);
          Byte(static_cast<std::uint8_t>(ValueKind::kList));
          WriteProperties(value.collection[i]);
        }
        Byte(0);
        return;
    }
  }

  std::vector<std::uint8_t> out_;
};

// A missing entry equals a null one, as both are written as no order at all. With two items, the
// orders {5} and {5, null} are the same.
bool SameOrders(const std::vector<Value>& a, const std::vector<Value>& b, std::size_t count) {
  static const Value kNone;
  for (std::size_t i = 0; i < count; ++i) {
    const Value& x = i < a.size() ? a[i] : kNone;
    const Value& y = i < b.size() ? b[i] : kNone;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Chooses the narrowest kind that holds the number: -5 becomes int8, 200 int16 because int8 ends
// at 127, and -70000 int32.
Value Value::Int(std::int32_t v) {
  Value value;
  if (v >= std::numeric_limits<std::int8_t>::min() && v <= std::numeric_limits<std::int8_t>::max()) {
    value.kind = ValueKind::kInt8;
  } else if (v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max()) {
    value.kind = ValueKind::kInt16;
  } else {
    value.kind = ValueKind::kInt32;
  }
  value.integer = v;
  return value;
}

Value Value::String(std::string s) {
  Value value;
  // 255 bytes still fit the one-byte length; from 256 on the long form with its four-byte length
  // is needed.
  value.kind = s.size() <= kMaxShortString ? ValueKind::kString : ValueKind::kLString;
  value.text = std::move(s);
  return value;
}

Value Value::Ident(std::string s) {
  Value value;
  value.kind = ValueKind::kIdent;
  value.text = std::move(s);
  return value;
}

Value Value::Bool(bool b) {
  Value value;
  // The truth value is the kind itself; there is no payload.
  value.kind = b ? ValueKind::kTrue : ValueKind::kFalse;
  return value;
}

Value Value::Binary(std::string bytes) {
  Value value;
  value.kind = ValueKind::kBinary;
  value.text = std::move(bytes);
  return value;
}

Value Value::Set(std::vector<std::string> names) {
  Value value;
  value.kind = ValueKind::kSet;
  value.names = std::move(names);
  return value;
}

bool Value::IsInteger() const {
  return kind == ValueKind::kInt8 || kind == ValueKind::kInt16 || kind == ValueKind::kInt32;
}

bool Value::IsText() const { return kind == ValueKind::kString || kind == ValueKind::kLString; }

ByteView Value::BinaryBytes() const {
  // The pointer decides, not the size, so an empty in-place value is recognised too. The view
  // returned is valid only while the input buffer, or otherwise this value's unchanged text,
  // exists.
  if (in_place.data != nullptr) return in_place;
  return ByteView{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Exact, case-sensitive comparison; the first of several equal names wins, and null means none.
// The pointer refers into properties and may dangle once that vector changes.
const Property* Object::Find(const std::string& property_name) const {
  for (const Property& property : properties) {
    if (property.name == property_name) return &property;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  // Equal numbers of different width count as different, because they are written as different
  // bytes.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::kNull:
    case ValueKind::kFalse:
    case ValueKind::kTrue:
    case ValueKind::kNil:
      return true;
    case ValueKind::kList:
      return a.items == b.items;
    case ValueKind::kInt8:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
      return a.integer == b.integer;
    case ValueKind::kExtended:
      for (std::size_t i = 0; i < sizeof a.extended; ++i) {
        if (a.extended[i] != b.extended[i]) return false;
      }
      return true;
    case ValueKind::kString:
    case ValueKind::kIdent:
    case ValueKind::kLString:
      return a.text == b.text;
    case ValueKind::kBinary: {
      // Compares contents wherever they are stored, so a tree read in place can equal a copied
      // one. The size test keeps possibly null pointers of empty values away from memcmp.
      const ByteView x = a.BinaryBytes();
      const ByteView y = b.BinaryBytes();
      return x.size == y.size && (x.size == 0 || std::memcmp(x.data, y.data, x.size) == 0);
    }
    case ValueKind::kSet:
      return a.names == b.names;
    case ValueKind::kCollection:
      return a.collection == b.collection && SameOrders(a.item_orders, b.item_orders, a.collection.size());
  }
  return false;
}

bool operator!=(const Value& a, const Value& b) { return !(a == b); }

bool operator==(const Property& a, const Property& b) { return a.name == b.name && a.value == b.value; }

bool operator!=(const Property& a, const Property& b) { return !(a == b); }

bool operator==(const Object& a, const Object& b) {
  if (a.flags != b.flags || a.class_name != b.class_name || a.name != b.name) return false;
  // Without the flag the position is neither read nor written, so a difference in it does not
  // matter.
  if ((a.flags & kFlagChildPos) != 0 && a.child_pos != b.child_pos) return false;
  return a.properties == b.properties && a.children == b.children;
}

bool operator!=(const Object& a, const Object& b) { return !(a == b); }

std::string StreamError::ToString() const { return "offset " + std::to_string(offset) + ": " + message; }

bool ReadFormStream(const std::uint8_t* data, std::size_t size, Object* root, StreamError* error,
                    BinaryStorage binary) {
  // Null with size 0 is let through and fails in the reader as a truncated signature.
  if (data == nullptr && size != 0) {
    if (error != nullptr) *error = StreamError{0, "no data"};
    return false;
  }
  StreamReader reader(data, size, error, binary);
  // Reading into a local tree leaves *root untouched on failure. On success *error is not written,
  // so callers must go by the return value.
  Object object;
  if (!reader.ReadStream(&object)) return false;
  *root = std::move(object);
  return true;
}

std::vector<std::uint8_t> WriteFormStream(const Object& root) { return StreamWriter().Write(root); }

}  // namespace core
