/*
 * Walks the nested blocks of a version resource and converts its text and version numbers.
 * ParseVersionInfo goes down from the root to the string tables and translations, reading each
 * block through one Reader, which checks a block against the end of its parent before anything in
 * it is used. Offsets count from the start of the resource at every level, and so does the 4-byte
 * alignment. A failure at any depth leaves its message in the caller's error string and ends the
 * parse.
 */
#include "version_info.h"

#include "core/bytes.h"
#include "core/text.h"

namespace pecheck {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kFixedFileInfoSize = 52;

// Rounds up to the next multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t Align4(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

struct Block {
  std::string key;
  std::uint16_t type = 0;
  // Offsets here are from the start of the resource, not of the block.
  std::size_t value_at = 0, value_length = 0;  // value_length as the header says
  std::size_t children_at = 0, end = 0;        // children run to end
};

class Reader {
 public:
  Reader(core::ByteView data, std::string* error) : data_(data), error_(error) {}

  // The block at offset at, which must end by limit.
  bool ReadBlock(std::size_t at, std::size_t limit, const std::string& where, Block* block) {
    // Callers pass the data size or a parent's end as limit, so a block that passes lies inside
    // the data. This test also makes limit - at below safe from wrapping, even when alignment has
    // moved at beyond limit.
    if (at + kHeaderSize > limit) return Fail(where + ": block header at " + std::to_string(at) + " runs past its parent");
    const std::size_t length = U16(at);
    // The lower bound also keeps the callers' loops moving: a block of length 0 would otherwise be
    // read again and again at the same offset.
    if (length < kHeaderSize || length > limit - at)
      return Fail(where + ": block at " + std::to_string(at) + " says " + std::to_string(length) + " bytes, " +
                  std::to_string(limit - at) + " are left");
    block->end = at + length;
    block->value_length = U16(at + 2);
    block->type = U16(at + 4);
    std::vector<std::uint16_t> key;
    std::size_t p = at + kHeaderSize;
    for (;; p += 2) {
      if (p + 2 > block->end) return Fail(where + ": key at " + std::to_string(at + kHeaderSize) + " is not terminated");
      const std::uint16_t unit = U16(p);
      if (!unit) break;
      key.push_back(unit);
    }
    block->key = Utf8FromUtf16(key);
    block->value_at = Align4(p + 2);
    // Right for blocks without a value, such as StringFileInfo and StringTable. The root has a
    // value, so ParseVersionInfo works out where its children start by itself.
    block->children_at = block->value_at;
    // A block may end right after its key, without padding. With a one-letter key at offset 0 the
    // key ends at 10 and aligns to 12; if the length is 10, both offsets go back to 10, leaving an
    // empty value and no children.
    if (block->value_at > block->end) block->value_at = block->children_at = block->end;
    return true;
  }

  // A text value: from value_at up to its terminating zero, within the block.
  bool TextValue(const Block& b, const std::string& where, std::string* text, std::size_t* after) {
    std::vector<std::uint16_t> units;
    std::size_t p = b.value_at;
    // The stated length only tells whether there is a value at all; its extent comes from the
    // terminating zero. Without this case, an empty value in a block that ends after its key would
    // fail as unterminated.
    if (b.value_length == 0) {
      *text = "";
      *after = b.value_at;
      return true;
    }
    for (;; p += 2) {
      if (p + 2 > b.end) return Fail(where + ": value is not terminated inside its block");
      const std::uint16_t unit = U16(p);
      if (!unit) break;
      units.push_back(unit);
    }
    *text = Utf8FromUtf16(units);
    *after = p + 2;
    return true;
  }

  // Neither read checks its offset, so the caller must have made sure that the bytes are there.
  std::uint16_t U16(std::size_t at) const { return core::ReadU16(data_.data + at); }
  std::uint32_t U32(std::size_t at) const { return core::ReadU32(data_.data + at); }

  // Returns false so that a caller can report and leave in one statement.
  bool Fail(const std::string& message) {
    *error_ = message;
    return false;
  }

 private:
  core::ByteView data_;
  std::string* error_;
};

}  // namespace

std::string Utf8FromUtf16(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, written as F0 9F 98 80. The extra step of i skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool ParseVersionInfo(core::ByteView data, VersionInfo* info, std::string* error) {
  Reader r(data, error);
  Block root;
  if (!r.ReadBlock(0, data.size, "VS_VERSION_INFO", &root)) return false;
  if (root.key != "VS_VERSION_INFO") return r.Fail("the root block is \"" + root.key + "\", not VS_VERSION_INFO");
  // Both tests are needed before the fixed fields are read: the first checks the stated size, the
  // second that the bytes are inside the block.
  if (root.value_length != kFixedFileInfoSize || root.value_at + kFixedFileInfoSize > root.end)
    return r.Fail("VS_FIXEDFILEINFO is " + std::to_string(root.value_length) + " bytes, expected 52");
  const std::size_t f = root.value_at;
  if (r.U32(f) != kFixedFileInfoSignature)
    return r.Fail("VS_FIXEDFILEINFO signature is " + core::Hex(r.U32(f), 8) + ", expected " +
                  core::Hex(kFixedFileInfoSignature, 8));
  info->file_version_ms = r.U32(f + 8);
  info->file_version_ls = r.U32(f + 12);
  info->product_version_ms = r.U32(f + 16);
  info->product_version_ls = r.U32(f + 20);

  // The root's key with its zero ends at 38, so the value starts at 40 and the first child at 40 +
  // 52 = 92. Tables and translations are appended to info, so it should start out empty.
  for (std::size_t at = Align4(f + kFixedFileInfoSize); at < root.end;) {
    Block child;
    if (!r.ReadBlock(at, root.end, "VS_VERSION_INFO child", &child)) return false;
    if (child.key == "StringFileInfo") {
      for (std::size_t t = child.children_at; t < child.end;) {
        Block table;
        if (!r.ReadBlock(t, child.end, "StringFileInfo", &table)) return false;
        StringTable st;
        st.key = table.key;
        for (std::size_t s = table.children_at; s < table.end;) {
          Block str;
          const std::string where = "StringTable " + table.key;
          if (!r.ReadBlock(s, table.end, where, &str)) return false;
          std::string value;
          std::size_t after = 0;
          if (!r.TextValue(str, where + " " + str.key, &value, &after)) return false;
          st.strings.emplace_back(str.key, value);
          // Siblings start on 4-byte boundaries, though a block's length may leave out the
          // padding. A string ending at 30 puts the next at 32; if the table ends at 30 too, the
          // loop stops.
          s = Align4(str.end);
        }
        info->tables.push_back(st);
        t = Align4(table.end);
      }
    } else if (child.key == "VarFileInfo") {
      for (std::size_t v = child.children_at; v < child.end;) {
        Block var;
        if (!r.ReadBlock(v, child.end, "VarFileInfo", &var)) return false;
        // Blocks with another key are passed over here, while an unknown key directly under the
        // root is an error.
        if (var.key == "Translation") {
          // Each translation takes 4 bytes, so a length that is not a multiple of 4 would make the
          // last read run past the value.
          if (var.value_length % 4 || var.value_at + var.value_length > var.end)
            return r.Fail("Translation value of " + std::to_string(var.value_length) + " bytes does not fit");
          for (std::size_t p = var.value_at; p < var.value_at + var.value_length; p += 4)
            info->translations.push_back(r.U32(p));
        }
        v = Align4(var.end);
      }
    } else {
      return r.Fail("unknown block \"" + child.key + "\" in VS_VERSION_INFO");
    }
    at = Align4(child.end);
  }
  return true;
}

bool ParseVersionNumbers(const std::string& text, std::uint32_t* ms, std::uint32_t* ls) {
  std::uint32_t parts[4] = {};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t digits = 0;
    std::uint32_t n = 0;
    // Six digits are enough to show a number above 65535 and cannot overflow n. A seventh is left
    // unread, so the check for a dot or for the end of the text fails on it.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      n = n * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (!digits || n > 65535) return false;
    parts[i] = n;
    if (i < 3) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  if (at != text.size()) return false;
  *ms = parts[0] << 16 | parts[1];
  *ls = parts[2] << 16 | parts[3];
  return true;
}

std::string VersionText(std::uint32_t ms, std::uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

}  // namespace pecheck
