// Parser of the text layout: tokens first (with line numbers), then a
// recursive descent over `object NAME: CLASS ... end`.
#include "core/form_file/text_layout.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "core/form_file/picture_data.h"
#include "core/text.h"

namespace core {

namespace {

constexpr std::size_t kMaxName = 255;       // names are short strings in the stream
constexpr std::size_t kMaxClassName = 239;  // a longer one would read back as an object flags byte
constexpr std::uint64_t kIntegerCap = 0x100000000ull;  // beyond any 32-bit magnitude

// Keywords such as object and end have no kind of their own: they arrive as kName and the parser
// picks them out by text.
enum class TokenKind { kEnd, kName, kInteger, kString, kSymbol };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  int line = 0;
  std::string text;          // kName: the (possibly dotted) name; kInteger: the digits; kString: the bytes;
                             // kSymbol: the character
  std::uint64_t number = 0;  // kInteger: the magnitude, capped at kIntegerCap
};

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The caller must have checked the character with IsHexDigit or IsDigit; anything else falls
// through to the last return and gives a meaningless number.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}


// Words a token for the "found ..." part of an error message. The content of a string is left out,
// as it may be long or hold unprintable bytes.
std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::kEnd: return "end of file";
    case TokenKind::kName: return "'" + token.text + "'";
    case TokenKind::kInteger: return "number " + token.text;
    case TokenKind::kString: return "a string";
    case TokenKind::kSymbol: return "'" + token.text + "'";
  }
  return "?";
}

// Cuts the text into tokens in one pass, with pos_ as the cursor. Each Lex method starts on the
// first character of its token and leaves pos_ just behind the last one.
class Lexer {
 public:
  Lexer(const std::string& text, TextError* error) : text_(text), error_(error) {}

  // Stops at the first error, and tokens then holds only what came before it. On success the list
  // ends with a kEnd token, so it is never empty, and the parser depends on that to know where to
  // stop.
  bool Run(std::vector<Token>* tokens) {
    for (;;) {
      SkipBlanks();
      Token token;
      token.line = line_;
      if (pos_ >= text_.size()) {
        tokens->push_back(token);
        return true;
      }
      char c = text_[pos_];
      bool ok = true;
      if (IsNameStart(c)) {
        ok = LexName(&token);
      } else if (IsDigit(c)) {
        ok = LexInteger(&token);
      } else if (c == '\'' || c == '#') {
        ok = LexString(&token);
      } else if (c == '=' || c == ':' || c == '[' || c == ']' || c == ',' || c == '<' || c == '>' || c == '+' ||
                 c == '-') {
        token.kind = TokenKind::kSymbol;
        token.text.assign(1, c);
        ++pos_;
      } else {
        ok = Fail(line_, "unknown character " + Printable(c));
      }
      if (!ok) return false;
      tokens->push_back(std::move(token));
    }
  }

 private:
  static std::string Printable(char c) {
    // Going through unsigned char keeps bytes from 0x80 up out of the negative range where char is
    // signed, so byte 0xC3 is reported as #195.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) return "'" + std::string(1, c) + "'";
    return "#" + std::to_string(byte);
  }

  bool Fail(int line, std::string message) {
    if (error_ != nullptr) {
      error_->line = line;
      error_->message = std::move(message);
    }
    return false;
  }

  // The only place where line_ advances. That is enough because no token spans a line break: a
  // string that meets one is an error.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // A name, with dots between its parts: Font.Height.
  bool LexName(Token* token) {
    token->kind = TokenKind::kName;
    std::size_t start = pos_;
    for (;;) {
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      // A dot joins the name only when another part starts right behind it. Font.Height becomes
      // one token, while "Font." or "Font.1" stops at the dot and is rejected below.
      if (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsNameStart(text_[pos_ + 1])) {
        ++pos_;
        continue;
      }
      break;
    }
    token->text = text_.substr(start, pos_ - start);
    if (pos_ < text_.size() && text_[pos_] == '.') {
      return Fail(line_, "malformed name '" + token->text + ".'");
    }
    return true;
  }

  bool LexInteger(Token* token) {
    token->kind = TokenKind::kInteger;
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      // Growth stops once the cap is reached, so the product stays far below 64 bits however many
      // digits follow. 99999999999 stops growing at 9999999999 and is then set to kIntegerCap; the
      // remaining digits are still consumed and kept in text for the error message.
      if (token->number < kIntegerCap) token->number = token->number * 10 + static_cast<unsigned>(text_[pos_] - '0');
      ++pos_;
    }
    if (token->number > kIntegerCap) token->number = kIntegerCap;
    token->text = text_.substr(start, pos_ - start);
    if (pos_ < text_.size() && text_[pos_] == '.') {
      return Fail(line_, "floating-point numbers are not supported (after " + token->text + ")");
    }
    // Without this test 12ab would pass as the number 12 followed by the name ab. The whole run is
    // collected so that the message shows it complete.
    if (pos_ < text_.size() && IsNameChar(text_[pos_])) {
      std::size_t end = pos_;
      while (end < text_.size() && IsNameChar(text_[end])) ++end;
      return Fail(line_, "malformed number '" + text_.substr(start, end - start) + "'");
    }
    return true;
  }

  // Quoted pieces and #NN character codes written together: 'a'#13'b'.
  bool LexString(Token* token) {
    token->kind = TokenKind::kString;
    // Each turn takes one quoted piece or one character code and appends to the same text, so
    // 'a'#13'b' gives three bytes. A blank ends the token; separate strings need a '+', which the
    // parser handles.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '\'') {
        int opened = line_;
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
            return Fail(opened, "unterminated string");
          }
          if (text_[pos_] == '\'') {
            // A doubled quote inside a piece stands for one quote and does not close it: 'it''s'
            // gives it's. The empty string '' is not affected, since its first quote was consumed
            // before this loop.
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              token->text += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          token->text += text_[pos_++];
        }
      } else {
        ++pos_;
        unsigned code = 0;
        std::size_t digits = 0;
        // '#' takes decimal digits, '#$' hexadecimal ones, so #13 and #$0D give the same byte.
        bool hex = pos_ < text_.size() && text_[pos_] == '$';
        if (hex) ++pos_;
        while (pos_ < text_.size() && (hex ? IsHexDigit(text_[pos_]) : IsDigit(text_[pos_]))) {
          // The code is no longer extended once it is above 0xFFFF, which keeps it from
          // overflowing and wrapping back into 0..255. The digits are still skipped and counted.
          if (code <= 0xFFFF) code = code * (hex ? 16u : 10u) + static_cast<unsigned>(HexValue(text_[pos_]));
          ++pos_;
          ++digits;
        }
        if (digits == 0) return Fail(line_, "'#' must be followed by a character code");
        if (code > 0xFF) return Fail(line_, "character code #" + std::to_string(code) + " is out of range 0..255");
        token->text += static_cast<char>(code);
      }
    }
    return true;
  }

  // Held by reference, so the text must outlive the lexer.
  const std::string& text_;
  TextError* error_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// A name already used and the line of its first use, which the messages about duplicates quote.
struct NameSeen {
  std::string name;
  int line;
};

// Recursive descent with one token of lookahead. Each Parse method consumes exactly its own
// construct on success; on failure it records the error and returns false, and the callers pass
// that straight up, so the first error is the one reported.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const AssetLookup& lookup, TextError* error)
      : tokens_(tokens), lookup_(lookup), error_(error) {}

  bool Run(Object* root) {
    if (!IsKeyword(Peek(), "object")) return Fail(Peek().line, "expected 'object', found " + Describe(Peek()));
    if (!ParseObject(root, 1)) return false;
    // A layout has a single root, so a second object or a surplus 'end' after it is an error and
    // is not silently ignored.
    if (Peek().kind != TokenKind::kEnd) {
      return Fail(Peek().line, "text after the end of the root object: " + Describe(Peek()));
    }
    return true;
  }

 private:
  // Keywords match in any case. The whole text is compared, so a dotted name such as Form.End is
  // not taken for a keyword.
  static bool IsKeyword(const Token& token, const char* keyword) {
    return token.kind == TokenKind::kName && SameIgnoringAsciiCase(token.text, keyword);
  }

  static bool IsSymbol(const Token& token, char symbol) {
    return token.kind == TokenKind::kSymbol && token.text[0] == symbol;
  }

  // No bounds check is needed: the token list ends with kEnd and Next never steps past it.
  const Token& Peek() const { return tokens_[pos_]; }

  // The returned reference stays valid after further calls because the token list does not change
  // during parsing. ParseValue relies on this when it still uses its first token after reading
  // more.
  const Token& Next() {
    const Token& token = tokens_[pos_];
    if (token.kind != TokenKind::kEnd) ++pos_;
    return token;
  }

  bool Fail(int line, std::string message) {
    if (error_ != nullptr) {
      error_->line = line;
      error_->message = std::move(message);
    }
    return false;
  }

  // The token is consumed even when it does not match, which does no harm as parsing ends with the
  // error.
  bool ExpectSymbol(char symbol, const char* after) {
    const Token& token = Next();
    if (IsSymbol(token, symbol)) return true;
    return Fail(token.line, std::string("expected '") + symbol + "' " + after + ", found " + Describe(token));
  }

  // A plain (undotted) name of at most max_length bytes.
  bool ExpectName(const char* what, std::size_t max_length, std::string* name) {
    const Token& token = Next();
    // The keywords are refused here so that a forgotten name is reported at once. Otherwise
    // "object end" would create an object called end.
    if (token.kind != TokenKind::kName || token.text.find('.') != std::string::npos || IsKeyword(token, "object") ||
        IsKeyword(token, "end")) {
      return Fail(token.line, std::string("expected ") + what + ", found " + Describe(token));
    }
    if (token.text.size() > max_length) {
      return Fail(token.line, std::string("too long for ") + what + ": " + std::to_string(token.text.size()) +
                                  " characters, at most " + std::to_string(max_length));
    }
    *name = token.text;
    return true;
  }

  // Fills object from its name to its matching 'end', calling itself for child objects. The caller
  // has only peeked at the keyword, so it is consumed here. The root has depth 1.
  bool ParseObject(Object* object, std::size_t depth) {
    const Token& keyword = Next();  // "object", checked by the caller
    int opened = keyword.line;
    // Checked before anything else is parsed, so the input cannot drive the recursion deeper than
    // kMaxObjectDepth.
    if (depth > kMaxObjectDepth) {
      return Fail(opened, "objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
    }
    if (!ExpectName("an object name", kMaxName, &object->name)) return false;
    // Object names must be unique in the whole layout, not just among siblings, and Button1
    // clashes with BUTTON1. The name is recorded before the children are parsed, so a child cannot
    // reuse its parent's name either.
    for (const NameSeen& seen : object_names_) {
      if (SameIgnoringAsciiCase(seen.name, object->name)) {
        return Fail(opened, "duplicate object name " + object->name + " (first on line " +
                                std::to_string(seen.line) + ")");
      }
    }
    object_names_.push_back({object->name, opened});
    if (!ExpectSymbol(':', "after the object name")) return false;
    if (!ExpectName("a class name", kMaxClassName, &object->class_name)) return false;

    std::vector<NameSeen> properties_seen;
    for (;;) {
      const Token& token = Peek();
      if (token.kind == TokenKind::kEnd) {
        return Fail(token.line, "missing 'end' of object " + object->name + " (opened on line " +
                                    std::to_string(opened) + ")");
      }
      if (IsKeyword(token, "end")) {
        Next();
        return true;
      }
      if (IsKeyword(token, "object")) {
        object->children.emplace_back();
        // The reference to the new child stays valid during the call, because the recursion adds
        // only to the child's own vectors and not to the one that holds it.
        if (!ParseObject(&object->children.back(), depth + 1)) return false;
        continue;
      }
      if (token.kind != TokenKind::kName) {
        return Fail(token.line, "expected a property name, 'object' or 'end', found " + Describe(token));
      }
      int line = token.line;
      Property property;
      property.name = Next().text;
      if (property.name.size() > kMaxName) {
        return Fail(line, "property name longer than " + std::to_string(kMaxName) + " characters");
      }
      // Object keeps properties and children in two separate lists, so a mixed order in the text
      // could not be preserved.
      if (!object->children.empty()) {
        return Fail(line, "property " + property.name + " of object " + object->name +
                              " comes after a child object; properties come first");
      }
      // Dotted names are compared as a whole: Font.Height and Font.Name may stand together,
      // Font.Height and font.height may not. The list is local to this call, so other objects may
      // use the same property names.
      for (const NameSeen& seen : properties_seen) {
        if (SameIgnoringAsciiCase(seen.name, property.name)) {
          return Fail(line, "duplicate property " + property.name + " in object " + object->name +
                                " (first set on line " + std::to_string(seen.line) + ")");
        }
      }
      properties_seen.push_back({property.name, line});
      if (!ExpectSymbol('=', ("after " + property.name).c_str())) return false;
      if (!ParseValue(&property.value)) return false;
      object->properties.push_back(std::move(property));
    }
  }

  // The first token decides the kind of value. A case that breaks out of the switch ends in the
  // common "expected a value" error at the bottom.
  bool ParseValue(Value* value) {
    const Token& token = Next();
    // The lexer delivers the minus as a symbol of its own, so the sign is joined to the number
    // here, and a blank between them is accepted.
    if (IsSymbol(token, '-')) {
      const Token& digits = Next();
      if (digits.kind != TokenKind::kInteger) {
        return Fail(digits.line, "expected a number after '-', found " + Describe(digits));
      }
      return MakeInteger(digits, true, value);
    }
    switch (token.kind) {
      case TokenKind::kInteger:
        return MakeInteger(token, false, value);
      case TokenKind::kString: {
        std::string bytes = token.text;
        // Line breaks are skipped between tokens, so '+' lets a long string continue on the next
        // line. 'ab' + 'cd' gives the single value abcd.
        while (IsSymbol(Peek(), '+')) {
          Next();
          const Token& more = Next();
          if (more.kind != TokenKind::kString) {
            return Fail(more.line, "expected a string after '+', found " + Describe(more));
          }
          bytes += more.text;
        }
        *value = Value::String(std::move(bytes));
        return true;
      }
      case TokenKind::kName:
        // Catches a property whose value was forgotten: in "Caption = end" the keyword must not
        // become an identifier.
        if (IsKeyword(token, "end") || IsKeyword(token, "object")) break;
        if (token.text.find('.') != std::string::npos) {
          return Fail(token.line, "expected a value, found the dotted name '" + token.text + "'");
        }
        if (token.text.size() > kMaxName) {
          return Fail(token.line, "identifier longer than " + std::to_string(kMaxName) + " characters");
        }
        if (SameIgnoringAsciiCase(token.text, "True") || SameIgnoringAsciiCase(token.text, "False")) {
          *value = Value::Bool(SameIgnoringAsciiCase(token.text, "True"));
        } else {
          *value = Value::Ident(token.text);
        }
        return true;
      case TokenKind::kSymbol:
        if (token.text[0] == '[') return ParseSet(value);
        if (token.text[0] == '<') return ParseBinary(token.line, value);
        break;
      case TokenKind::kEnd:
        break;
    }
    return Fail(token.line, "expected a value, found " + Describe(token));
  }

  bool MakeInteger(const Token& token, bool negative, Value* value) {
    // The negative side reaches one further than the positive: -2147483648 is accepted, 2147483648
    // is not. A number capped by the lexer is 4294967296 and exceeds both limits, so overlong
    // digits are refused too.
    std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (token.number > limit) {
      return Fail(token.line, std::string("integer ") + (negative ? "-" : "") + token.text +
                                  " is out of the 32-bit range");
    }
    // The sign is applied in 64 bits because the magnitude 2147483648 does not fit a signed 32-bit
    // integer; the negated value does.
    std::int64_t number = negative ? -static_cast<std::int64_t>(token.number) : static_cast<std::int64_t>(token.number);
    *value = Value::Int(static_cast<std::int32_t>(number));
    return true;
  }

  // After '[': names separated by commas, then ']'.
  bool ParseSet(Value* value) {
    std::vector<std::string> names;
    // The empty set is handled on its own because the loop below demands a name on every turn. For
    // the same reason a trailing comma, as in [a,], is an error.
    if (IsSymbol(Peek(), ']')) {
      Next();
      *value = Value::Set(std::move(names));
      return true;
    }
    for (;;) {
      int line = Peek().line;
      std::string name;
      if (!ExpectName("a set element", kMaxName, &name)) return false;
      for (const std::string& seen : names) {
        if (SameIgnoringAsciiCase(seen, name)) return Fail(line, "set element " + name + " given twice");
      }
      names.push_back(std::move(name));
      const Token& token = Next();
      if (IsSymbol(token, ']')) break;
      if (!IsSymbol(token, ',')) return Fail(token.line, "expected ',' or ']' in a set, found " + Describe(token));
    }
    *value = Value::Set(std::move(names));
    return true;
  }

  // After '<': an asset name, or a picture class and an asset name, then '>'.
  bool ParseBinary(int line, Value* value) {
    std::string first;
    if (!ExpectName("an asset name", kMaxName, &first)) return false;
    std::string picture_class;
    // With one name, as in <icon>, that name is the asset. If a second name follows, as in
    // <TBitmap banner>, the first turns out to be the picture class and asset is overwritten by
    // the second.
    std::string asset = first;
    if (Peek().kind == TokenKind::kName && !IsKeyword(Peek(), "end") && !IsKeyword(Peek(), "object")) {
      picture_class = first;
      if (!ExpectName("an asset name", kMaxName, &asset)) return false;
      // Unlike the keywords, the class must match in exact case, since BitmapPictureData writes
      // this spelling and FileInBitmapPictureData compares with it.
      if (picture_class != "TBitmap") {
        return Fail(line, "unknown picture class " + picture_class + " (only TBitmap is known)");
      }
    }
    if (!ExpectSymbol('>', "after the asset name")) return false;
    std::string bytes;
    std::string lookup_error;
    // Calling an empty std::function would throw, so a missing lookup is tested first and reported
    // as an asset that is not available.
    if (!lookup_ || !lookup_(asset, &bytes, &lookup_error)) {
      return Fail(line, "asset " + asset + ": " + (lookup_error.empty() ? "not available" : lookup_error));
    }
    *value = Value::Binary(picture_class.empty() ? std::move(bytes) : BitmapPictureData(bytes));
    return true;
  }

  const std::vector<Token>& tokens_;
  const AssetLookup& lookup_;
  TextError* error_;
  std::size_t pos_ = 0;
  // Shared by all levels of the recursion, so a parser object is good for one layout only.
  std::vector<NameSeen> object_names_;
};

}  // namespace

std::string TextError::ToString() const { return "line " + std::to_string(line) + ": " + message; }

// On failure *root keeps its former content, because the tree is built in a local object and moved
// out only at the end. A null error is allowed and merely loses the message.
bool ParseTextLayout(const std::string& text, const AssetLookup& lookup, Object* root, TextError* error) {
  std::vector<Token> tokens;
  // The whole text is tokenized before parsing starts, so a bad character near the end is reported
  // ahead of a syntax error on an earlier line.
  if (!Lexer(text, error).Run(&tokens)) return false;
  Object object;
  if (!Parser(tokens, lookup, error).Run(&object)) return false;
  *root = std::move(object);
  return true;
}

}  // namespace core
