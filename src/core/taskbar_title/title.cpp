#include "core/taskbar_title/title.h"

#include "core/text.h"

namespace core {

namespace {

bool NoLeadBytes(unsigned char) { return false; }

void LowerAsciiText(char* text, unsigned length) {
  for (unsigned i = 0; i < length; ++i) text[i] = LowerAscii(text[i]);
}

}  // namespace

const CodePage kAsciiCodePage = {NoLeadBytes, LowerAsciiText};

std::string ApplicationTitle(const std::string& module_file_name, const CodePage& code_page) {
  // One pass over the characters. A trail byte is never taken for a
  // separator or a dot.
  const std::string::size_type size = module_file_name.size();
  std::string::size_type name = 0;       // where the file's name starts
  std::string::size_type dot = size;     // its first dot
  std::string::size_type second = size;  // its second character
  std::string::size_type next = 0;
  for (std::string::size_type i = 0; i < size; i = next) {
    const char c = module_file_name[i];
    next = code_page.is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < size ? i + 2 : i + 1;
    if (c == '\\' || c == '/' || c == ':') {
      // A folder ends here: the name starts over after it.
      name = next;
      dot = second = size;
    } else if (dot == size) {
      if (c == '.') dot = i;
      else if (i == name) second = next;
    }
  }
  std::string title = module_file_name.substr(name, dot - name);
  if (second < dot) code_page.lower(&title[second - name], static_cast<unsigned>(dot - second));
  return title;
}

}  // namespace core
