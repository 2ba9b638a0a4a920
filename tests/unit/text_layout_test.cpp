// The text layout parser: every value form, the launcher's own layout file,
// and an error with its line for each kind of mistake.
#include "core/form_file/text_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/form_file/form_stream.h"
#include "core/form_file/picture_data.h"
#include "layout_printers.h"

#ifndef LAUNCHER_LAYOUT_FILE
#error "LAUNCHER_LAYOUT_FILE must name src/launcher/Unit1.form"
#endif

namespace {

using core::Object;
using core::Property;
using core::TextError;
using core::Value;
using core::ValueKind;

// Parses layout text into Object trees and compares them with trees built by hand, or compares the
// reported line and message when the text is wrong. Asset names in the text are answered by
// StubAssets with short stub bytes, so no picture files are needed. Parse and ParseOneValue wrap
// the parser for tests that care about one result or one literal. The last tests read the
// launcher's real layout file, whose path the build supplies as a macro, and also send its tree
// through the binary stream and back.
const std::string kIconStub = std::string("ICO\0\x01", 5);
const std::string kBannerStub = "BM-banner-stub";

// Stub assets; remembers which names were asked for.
struct StubAssets {
  // Names in the order the parser asked for them, including unknown ones, since a name is recorded
  // before it is matched.
  std::vector<std::string> asked;
  core::AssetLookup Lookup() {
    // The function keeps a pointer to this object, so the object must live, and stay where it is,
    // until parsing ends.
    return [this](const std::string& name, std::string* bytes, std::string* error) {
      asked.push_back(name);
      if (name == "icon") {
        *bytes = kIconStub;
      } else if (name == "banner") {
        *bytes = kBannerStub;
      } else {
        *error = "no such asset";
        // The error text set here comes back in the parser's message behind the asset's name, as
        // in "asset logo: no such asset".
        return false;
      }
      return true;
    };
  }
};

// The stub lives only for this call, so tests that check which assets were asked for create their
// own and call the parser directly.
bool Parse(const std::string& text, Object* root, TextError* error) {
  StubAssets assets;
  return core::ParseTextLayout(text, assets.Lookup(), root, error);
}

Value ParseOneValue(const std::string& literal) {
  Object root;
  TextError error;
  // EXPECT is needed here because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(Parse("object A: TA\n  V = " + literal + "\nend\n", &root, &error))
      << literal << ": " << error.ToString();
  // After a failed parse there may be no property to index; a default Value goes back instead, and
  // the failure is already recorded above.
  if (root.properties.size() != 1) return Value();
  return root.properties[0].value;
}

// Reads in binary mode so that the parser sees the line endings exactly as stored. A file that
// cannot be opened yields an empty string and no error.
std::string ReadLayoutFile() {
  std::ifstream in(LAUNCHER_LAYOUT_FILE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TextLayout, ParsesObjectsPropertiesAndEveryValueForm) {
  const std::string kText =
      "// a window\n"
      "object Form1: TForm1\n"
      "  Left = 105   // trailing comment\n"
      "  Font.Height = -11\n"
      "  Caption = 'It''s'#13#10'done'\n"
      "  Color = clBtnFace\n"
      "  Visible = False\n"
      "  Enabled = True\n"
      "  BorderIcons = [biSystemMenu, biMinimize]\n"
      "  Font.Style = []\n"
      "  Icon.Data = <icon>\n"
      "  object Panel1: TPanel\n"
      "    object Image1: TImage\n"
      "      Picture.Data = <TBitmap banner>\n"
      "    end\n"
      "  end\n"
      "  object Button1: TButton\n"
      "  end\n"
      "end\n";
  // The expected tree is built from the inside out: the braces copy image into panel and panel
  // into expected, so each object must be complete before it is placed in its parent.
  Object expected;
  expected.name = "Form1";
  expected.class_name = "TForm1";
  // A dotted name such as Font.Height stays one property name and opens no nested object. The
  // quoted pieces and the codes #13#10 of the caption join into a single string.
  expected.properties = {
      {"Left", Value::Int(105)},
      {"Font.Height", Value::Int(-11)},
      {"Caption", Value::String("It's\r\ndone")},
      {"Color", Value::Ident("clBtnFace")},
      {"Visible", Value::Bool(false)},
      {"Enabled", Value::Bool(true)},
      {"BorderIcons", Value::Set({"biSystemMenu", "biMinimize"})},
      {"Font.Style", Value::Set({})},
      {"Icon.Data", Value::Binary(kIconStub)},
  };
  Object image;
  image.name = "Image1";
  image.class_name = "TImage";
  // The form with a class name wraps the asset in the picture header, while <icon> above gives the
  // asset's bytes unchanged.
  image.properties = {{"Picture.Data", Value::Binary(core::BitmapPictureData(kBannerStub))}};
  Object panel;
  panel.name = "Panel1";
  panel.class_name = "TPanel";
  panel.children = {image};
  Object button;
  button.name = "Button1";
  button.class_name = "TButton";
  expected.children = {panel, button};

  StubAssets assets;
  Object root;
  TextError error;
  ASSERT_TRUE(core::ParseTextLayout(kText, assets.Lookup(), &root, &error)) << error.ToString();
  EXPECT_EQ(root, expected);
  // Assets are looked up once each, in the order of the text. The extra parentheses keep the
  // preprocessor from splitting the braced list at its comma.
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"icon", "banner"}));
}

TEST(TextLayout, StringForms) {
  // The expected bytes are a std::string so that #0 can stand for one real zero byte. Four quotes
  // in a row are a string holding one quote: the outer pair delimits it and the inner pair is the
  // escape. The $ marks a hexadecimal code, so #$41 is 'A'. A plus sign joins strings even across
  // a line break, and // inside quotes does not start a comment.
  const struct {
    const char* literal;
    std::string bytes;
  } kCases[] = {
      {"''", ""},
      {"'abc'", "abc"},
      {"''''", "'"},
      {"'it''s'", "it's"},
      {"'a'#13'b'", "a\rb"},
      {"#65#66", "AB"},
      {"#$41#$6a", "Aj"},
      {"#0", std::string(1, '\0')},
      {"#255", "\xFF"},
      {"'x'#10", "x\n"},
      {"'a' + 'b'", "ab"},
      {"'a' +\n    'b'#33", "ab!"},
      {"'// not a comment'", "// not a comment"},
      {"'(&N)Next->'", "(&N)Next->"},
  };
  for (const auto& c : kCases) {
    Value v = ParseOneValue(c.literal);
    EXPECT_EQ(v, Value::String(c.bytes)) << c.literal;
    EXPECT_EQ(v.kind, ValueKind::kString) << c.literal;
  }
}

TEST(TextLayout, StringsOver255BytesBecomeLongStrings) {
  // 255 bytes is the longest text that keeps the short kind.
  EXPECT_EQ(ParseOneValue("'" + std::string(255, 'a') + "'").kind, ValueKind::kString);
  // The two pieces are 200 and 56 bytes, each short on its own, and 256 together. The kind must
  // therefore be chosen after joining.
  Value long_one = ParseOneValue("'" + std::string(200, 'a') + "' + '" + std::string(56, 'b') + "'");
  EXPECT_EQ(long_one.kind, ValueKind::kLString);
  EXPECT_EQ(long_one.text, std::string(200, 'a') + std::string(56, 'b'));
}

TEST(TextLayout, IntegersTakeTheSmallestKind) {
  // The rows sit on both sides of the limits: 127 is still 8-bit and 128 is not, and -32769 is one
  // below the 16-bit range. The magnitude 2147483648 is valid only with a minus sign, so the
  // parser cannot reject it before it takes the sign into account. Leading zeros do not change the
  // base, so 00042 is 42.
  const struct {
    const char* literal;
    std::int32_t value;
    ValueKind kind;
  } kCases[] = {
      {"0", 0, ValueKind::kInt8},
      {"-0", 0, ValueKind::kInt8},
      {"127", 127, ValueKind::kInt8},
      {"-128", -128, ValueKind::kInt8},
      {"128", 128, ValueKind::kInt16},
      {"- 11", -11, ValueKind::kInt8},
      {"00042", 42, ValueKind::kInt8},
      {"32767", 32767, ValueKind::kInt16},
      {"-32769", -32769, ValueKind::kInt32},
      {"2147483647", 2147483647, ValueKind::kInt32},
      {"-2147483648", INT32_MIN, ValueKind::kInt32},
  };
  for (const auto& c : kCases) {
    Value v = ParseOneValue(c.literal);
    EXPECT_EQ(v.kind, c.kind) << c.literal;
    EXPECT_EQ(v.integer, c.value) << c.literal;
  }
}

TEST(TextLayout, BooleansAndIdentifiers) {
  EXPECT_EQ(ParseOneValue("True"), Value::Bool(true));
  // The boolean words are matched without regard to case.
  EXPECT_EQ(ParseOneValue("false"), Value::Bool(false));
  // Only the whole word counts: a name that merely starts with True stays an identifier.
  EXPECT_EQ(ParseOneValue("Truely"), Value::Ident("Truely"));
  EXPECT_EQ(ParseOneValue("DEFAULT_CHARSET"), Value::Ident("DEFAULT_CHARSET"));
  EXPECT_EQ(ParseOneValue("_x1"), Value::Ident("_x1"));
}

// One faulty layout and the error it must give. The line counts from 1 and is where the parser
// notices the mistake, which may come after the line that holds it. The message excludes the "line
// N: " prefix. The text is a std::string because some rows are assembled from long repeated names.
struct BadText {
  const char* what;
  std::string text;
  int line;
  std::string message;
};

TEST(TextLayout, ErrorsNameTheLineAndTheMistake) {
  const BadText kCases[] = {
      {"empty file", "", 1, "expected 'object', found end of file"},
      {"only a comment", "// nothing\n", 2, "expected 'object', found end of file"},
      {"not an object", "Left = 1\n", 1, "expected 'object', found 'Left'"},
      {"not an object after blank lines", "\n\r\n  \n\tLeft = 1\n", 4, "expected 'object', found 'Left'"},
      {"missing end", "object A: TA\n  Left = 1\n", 3, "missing 'end' of object A (opened on line 1)"},
      {"missing inner end", "object A: TA\n  object B: TB\n    Left = 1\nend\n", 5,
       "missing 'end' of object A (opened on line 1)"},
      {"missing colon", "object A TA\nend\n", 1, "expected ':' after the object name, found 'TA'"},
      {"missing class", "object A:\nend\n", 2, "expected a class name, found 'end'"},
      {"dotted object name", "object A.B: TA\nend\n", 1, "expected an object name, found 'A.B'"},
      {"missing equals", "object A: TA\n  Left 1\nend\n", 2, "expected '=' after Left, found number 1"},
      {"missing value", "object A: TA\n  Left =\nend\n", 3, "expected a value, found 'end'"},
      {"two values", "object A: TA\n  Left = 1 2\nend\n", 2,
       "expected a property name, 'object' or 'end', found number 2"},
      {"unknown character", "object A: TA\n  Left = 1;\nend\n", 2, "unknown character ';'"},
      {"control character", "object A: TA\n  Left = \x01\nend\n", 2, "unknown character #1"},
      {"unterminated string", "object A: TA\n  Caption = 'abc\nend\n", 2, "unterminated string"},
      {"string ends the file", "object A: TA\n  Caption = 'abc", 2, "unterminated string"},
      {"hash without a code", "object A: TA\n  Caption = 'a'#\nend\n", 2, "'#' must be followed by a character code"},
      {"code too large", "object A: TA\n  Caption = #256\nend\n", 2, "character code #256 is out of range 0..255"},
      {"plus without a string", "object A: TA\n  Caption = 'a' + 1\nend\n", 2,
       "expected a string after '+', found number 1"},
      {"integer too large", "object A: TA\n  Left = 2147483648\nend\n", 2,
       "integer 2147483648 is out of the 32-bit range"},
      {"integer too small", "object A: TA\n  Left = -2147483649\nend\n", 2,
       "integer -2147483649 is out of the 32-bit range"},
      {"huge integer", "object A: TA\n  Left = 99999999999999999999999\nend\n", 2,
       "integer 99999999999999999999999 is out of the 32-bit range"},
      {"minus without digits", "object A: TA\n  Left = -x\nend\n", 2, "expected a number after '-', found 'x'"},
      {"floating point", "object A: TA\n  Left = 1.5\nend\n", 2,
       "floating-point numbers are not supported (after 1)"},
      {"number glued to a name", "object A: TA\n  Left = 12px\nend\n", 2, "malformed number '12px'"},
      {"dotted value", "object A: TA\n  Color = cl.Red\nend\n", 2,
       "expected a value, found the dotted name 'cl.Red'"},
      {"name ending in a dot", "object A: TA\n  Font. = 1\nend\n", 2, "malformed name 'Font.'"},
      {"duplicate property", "object A: TA\n  Left = 1\n  Top = 2\n  Left = 3\nend\n", 4,
       "duplicate property Left in object A (first set on line 2)"},
      {"duplicate property in other case", "object A: TA\n  Left = 1\n  LEFT = 3\nend\n", 3,
       "duplicate property LEFT in object A (first set on line 2)"},
      {"duplicate object name", "object A: TA\n  object B: TB\n  end\n  object B: TC\n  end\nend\n", 4,
       "duplicate object name B (first on line 2)"},
      {"property after a child", "object A: TA\n  object B: TB\n  end\n  Left = 1\nend\n", 4,
       "property Left of object A comes after a child object; properties come first"},
      {"text after the root", "object A: TA\nend\nobject B: TB\nend\n", 3,
       "text after the end of the root object: 'object'"},
      {"set without its end", "object A: TA\n  S = [a, b\nend\n", 3, "expected ',' or ']' in a set, found 'end'"},
      {"set with a trailing comma", "object A: TA\n  S = [a,]\nend\n", 2, "expected a set element, found ']'"},
      {"set of numbers", "object A: TA\n  S = [1]\nend\n", 2, "expected a set element, found number 1"},
      {"set element twice", "object A: TA\n  S = [a, b, A]\nend\n", 2, "set element A given twice"},
      {"unknown asset", "object A: TA\n  Icon.Data = <logo>\nend\n", 2, "asset logo: no such asset"},
      {"unknown picture class", "object A: TA\n  Picture.Data = <TJPEGImage banner>\nend\n", 2,
       "unknown picture class TJPEGImage (only TBitmap is known)"},
      {"binary without its end", "object A: TA\n  Icon.Data = <icon\nend\n", 3,
       "expected '>' after the asset name, found 'end'"},
      {"empty binary", "object A: TA\n  Icon.Data = <>\nend\n", 2, "expected an asset name, found '>'"},
      {"class name too long", "object A: T" + std::string(239, 'x') + "\nend\n", 1,
       "too long for a class name: 240 characters, at most 239"},
      {"property name too long", "object A: TA\n  " + std::string(256, 'p') + " = 1\nend\n", 2,
       "property name longer than 255 characters"},
  };
  for (const BadText& c : kCases) {
    SCOPED_TRACE(c.what);
    Object root;
    // A marker to show that a failed parse leaves the caller's object alone; it is checked again
    // at the end of the loop.
    root.name = "untouched";
    TextError error;
    // ASSERT ends the whole test at the first text that is wrongly accepted, so the rows after it
    // do not run.
    ASSERT_FALSE(Parse(c.text, &root, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.ToString(), "line " + std::to_string(c.line) + ": " + c.message);
    EXPECT_EQ(root.name, "untouched");
  }
}

TEST(TextLayout, ANameOfExactly255AndAClassOf239CharactersFit) {
  Object root;
  TextError error;
  // The longest names that still parse. The table of errors above holds the other side of both
  // limits, with a property name of 256 characters and a class name of 240.
  const std::string name(255, 'n');
  const std::string class_name = "T" + std::string(238, 'x');
  ASSERT_TRUE(Parse("object " + name + ": " + class_name + "\n  " + name + " = 1\nend\n", &root, &error))
      << error.ToString();
  // Accepting the names is not enough: they must also come through the binary stream unchanged, so
  // the parser's limits may not be wider than what the stream can hold.
  std::vector<std::uint8_t> bytes = core::WriteFormStream(root);
  Object read;
  core::StreamError stream_error;
  ASSERT_TRUE(core::ReadFormStream(bytes.data(), bytes.size(), &read, &stream_error)) << stream_error.ToString();
  EXPECT_EQ(read, root);
}

TEST(TextLayout, ObjectNestingIsLimitedLikeTheStream) {
  // Builds a chain of objects, each inside the one before, with all the 'end' lines last. The
  // numbered names keep the rule against duplicate names out of the test, and with one object per
  // line, object n opens on line n.
  auto chain = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 1; i <= depth; ++i) text += "object O" + std::to_string(i) + ": TO\n";
    for (std::size_t i = 1; i <= depth; ++i) text += "end\n";
    return text;
  };
  Object root;
  TextError error;
  EXPECT_TRUE(Parse(chain(core::kMaxObjectDepth), &root, &error)) << error.ToString();
  ASSERT_FALSE(Parse(chain(core::kMaxObjectDepth + 1), &root, &error));
  EXPECT_EQ(error.line, 17);
  EXPECT_EQ(error.message, "objects nested deeper than 16 levels");
}

TEST(TextLayout, NoLookupMeansNoAssets) {
  Object root;
  TextError error;
  // A null lookup is a permitted argument: the parser must notice it before calling, and fail at
  // the asset's line with a message of its own.
  ASSERT_FALSE(core::ParseTextLayout("object A: TA\n Icon.Data = <icon>\nend\n", nullptr, &root, &error));
  EXPECT_EQ(error.ToString(), "line 2: asset icon: not available");
}

// --- the launcher's own layout -----------------------------------------------

struct ExpectedObject {
  const char* name;
  const char* class_name;
  // Listed in stored order. Child objects have no place here, so the test checks the nesting
  // separately by index.
  std::vector<Property> properties;
};

TEST(LauncherLayout, Unit1FormHoldsTheStoredPropertiesInOrder) {
  const std::string text = ReadLayoutFile();
  // An unreadable file arrives as empty text. Stopping here names the path, where the parser would
  // only complain about a missing 'object'.
  ASSERT_FALSE(text.empty()) << "cannot read " << LAUNCHER_LAYOUT_FILE;
  StubAssets assets;
  Object form;
  TextError error;
  ASSERT_TRUE(core::ParseTextLayout(text, assets.Lookup(), &form, &error)) << error.ToString();
  // The form's icon is a property and properties precede children, so it is looked up before the
  // banner of the nested image.
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"icon", "banner"}));

  // These tables repeat the layout file value by value, so an edit to a property there, even a
  // change of order, needs the same edit here.
  const ExpectedObject kForm1 = {
      "Form1", "TForm1",
      {
          {"Left", Value::Int(105)},
          {"Top", Value::Int(172)},
          {"BorderIcons", Value::Set({"biSystemMenu"})},
          {"BorderStyle", Value::Ident("bsSingle")},
          {"Caption", Value::String("Quorvane Driver")},
          {"ClientHeight", Value::Int(202)},
          {"ClientWidth", Value::Int(542)},
          {"Color", Value::Ident("clBtnFace")},
          {"Font.Charset", Value::Ident("DEFAULT_CHARSET")},
          {"Font.Color", Value::Ident("clWindowText")},
          {"Font.Height", Value::Int(-11)},
          {"Font.Name", Value::String("MS Sans Serif")},
          {"Font.Style", Value::Set({})},
          {"Icon.Data", Value::Binary(kIconStub)},
          {"OldCreateOrder", Value::Bool(false)},
          {"OnShow", Value::Ident("FormShow")},
          {"PixelsPerInch", Value::Int(96)},
          {"TextHeight", Value::Int(13)},
      }};
  const ExpectedObject kButton1 = {"Button1", "TButton",
                                   {
                                       {"Left", Value::Int(374)},
                                       {"Top", Value::Int(165)},
                                       {"Width", Value::Int(75)},
                                       {"Height", Value::Int(25)},
                                       {"Caption", Value::String("(&N)Next->")},
                                       {"TabOrder", Value::Int(0)},
                                       {"OnClick", Value::Ident("Button1Click")},
                                   }};
  const ExpectedObject kButton2 = {"Button2", "TButton",
                                   {
                                       {"Left", Value::Int(456)},
                                       {"Top", Value::Int(165)},
                                       {"Width", Value::Int(75)},
                                       {"Height", Value::Int(25)},
                                       {"Caption", Value::String("(&E)Exit Setup")},
                                       {"TabOrder", Value::Int(1)},
                                       {"OnClick", Value::Ident("Button2Click")},
                                   }};
  const ExpectedObject kPanel1 = {"Panel1", "TPanel",
                                  {
                                      {"Left", Value::Int(0)},
                                      {"Top", Value::Int(0)},
                                      {"Width", Value::Int(542)},
                                      {"Height", Value::Int(153)},
                                      {"Align", Value::Ident("alTop")},
                                      {"BevelInner", Value::Ident("bvLowered")},
                                      {"Caption", Value::String("Panel1")},
                                      {"TabOrder", Value::Int(2)},
                                  }};
  // The numbers fit the panel around it: 2 + 538 + 2 = 542 and 2 + 149 + 2 = 153, a margin of 2 on
  // each side. The picture data is the banner stub behind the bitmap header, as the stub lookup
  // supplies it.
  const ExpectedObject kImage1 = {"Image1", "TImage",
                                  {
                                      {"Left", Value::Int(2)},
                                      {"Top", Value::Int(2)},
                                      {"Width", Value::Int(538)},
                                      {"Height", Value::Int(149)},
                                      {"Align", Value::Ident("alClient")},
                                      {"AutoSize", Value::Bool(true)},
                                      {"Picture.Data", Value::Binary(core::BitmapPictureData(kBannerStub))},
                                      {"Stretch", Value::Bool(true)},
                                  }};

  // Compares one object without its children. The lists of names are compared first, so a missing
  // or moved property shows up as a short difference before the longer one of the full properties.
  auto check = [](const Object& object, const ExpectedObject& expected) {
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(object.name, expected.name);
    EXPECT_EQ(object.class_name, expected.class_name);
    // The tables have no column for flags; an object read from this layout must have none set.
    EXPECT_EQ(object.flags, 0);
    std::vector<std::string> names;
    std::vector<std::string> expected_names;
    for (const Property& p : object.properties) names.push_back(p.name);
    for (const Property& p : expected.properties) expected_names.push_back(p.name);
    EXPECT_EQ(names, expected_names);  // the stored order
    EXPECT_EQ(object.properties, expected.properties);
  };
  check(form, kForm1);
  // ASSERT guards the indexing below, since a missing child would otherwise be read past the end
  // of the vector.
  ASSERT_EQ(form.children.size(), 3u);
  check(form.children[0], kButton1);
  check(form.children[1], kButton2);
  check(form.children[2], kPanel1);
  // Checks that the buttons hold no objects, since the comparison above does not look at children.
  EXPECT_TRUE(form.children[0].children.empty());
  EXPECT_TRUE(form.children[1].children.empty());
  ASSERT_EQ(form.children[2].children.size(), 1u);
  check(form.children[2].children[0], kImage1);
  EXPECT_TRUE(form.children[2].children[0].children.empty());
}

TEST(LauncherLayout, Unit1FormSurvivesTheBinaryStream) {
  StubAssets assets;
  Object form;
  TextError error;
  // An unreadable file fails here too, because empty text is reported as "expected 'object', found
  // end of file".
  ASSERT_TRUE(core::ParseTextLayout(ReadLayoutFile(), assets.Lookup(), &form, &error)) << error.ToString();
  std::vector<std::uint8_t> bytes = core::WriteFormStream(form);
  Object read;
  core::StreamError stream_error;
  ASSERT_TRUE(core::ReadFormStream(bytes.data(), bytes.size(), &read, &stream_error)) << stream_error.ToString();
  // Equality covers the whole tree, so names, values and nesting must come back from the stream as
  // they were parsed.
  EXPECT_EQ(read, form);
  // Writing the tree that was read must give the same bytes again, which also catches a difference
  // in encoding that comparing the two objects would not show.
  EXPECT_EQ(core::WriteFormStream(read), bytes);
}

}  // namespace
