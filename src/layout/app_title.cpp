#include "layout/app_title.h"

namespace layout {

namespace {

bool NoLeadBytes(unsigned char) { return false; }

void LowerAscii(char* text, unsigned length) {
  for (unsigned i = 0; i < length; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

}  // namespace

const CodePage kAsciiCodePage = {NoLeadBytes, LowerAscii};

std::string ApplicationTitle(const std::string& module_file_name, const CodePage& code_page) {
  // One pass over the characters: where the name starts (after the last
  // separator), where the first dot after that is, and where its second
  // character starts. A trail byte is never taken for a separator or a dot.
  const std::string::size_type size = module_file_name.size();
  std::string::size_type start = 0, end = size, second = size;
  bool first = true;
  for (std::string::size_type i = 0; i < size;) {
    const char c = module_file_name[i];
    const std::string::size_type next =
        code_page.is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < size ? i + 2 : i + 1;
    if (c == '\\' || c == '/' || c == ':') {
      start = i + 1;
      end = second = size;
      first = true;
    } else if (end == size) {
      if (c == '.') end = i;
      else if (first) second = next;
      first = false;
    }
    i = next;
  }
  std::string title = module_file_name.substr(start, end - start);
  if (second < end) code_page.lower(&title[second - start], static_cast<unsigned>(end - second));
  return title;
}

}  // namespace layout
