// The default application title, the name on the program's taskbar button.
#pragma once

#include <string>

namespace core {

// The ANSI code page the program file's name is written in. A double-byte
// code page (932, 936, 949, 950) writes a character as one byte or as a lead
// byte and a trail byte, and a trail byte can look like '\' or an ASCII
// letter: the rule walks the name character by character, never byte by byte.
struct CodePage {
  // Whether byte starts a two-byte character.
  bool (*is_lead_byte)(unsigned char byte);
  // Lowers the length bytes at text in place, whole characters at a time.
  void (*lower)(char* text, unsigned length);
};

// A single-byte code page that lowers 'A'..'Z' alone.
extern const CodePage kAsciiCodePage;

// The program file's name without its folder and without everything from its
// first dot on, every character after the first lowered by the code page.
// '\', '/' and ':' end a folder; a lead byte at the very end stands alone.
std::string ApplicationTitle(const std::string& module_file_name, const CodePage& code_page = kAsciiCodePage);

}  // namespace core
