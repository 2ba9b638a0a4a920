// libFuzzer target of the form stream reader, which reads the layout resource
// of the program file as untrusted bytes. Besides the sanitizers' findings
// (a read past the input, a leak, undefined behaviour), two properties abort:
//   - a rejected input has an error message and an offset inside the input;
//   - an accepted input is written back by WriteFormStream byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layout/form_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  layout::Object root;
  layout::StreamError error;
  if (!layout::ReadFormStream(data, size, &root, &error)) {
    if (error.message.empty() || error.offset > size) {
      std::fprintf(stderr, "rejected with offset %zu of %zu and message '%s'\n", error.offset, size,
                   error.message.c_str());
      std::abort();
    }
    return 0;
  }
  const std::vector<std::uint8_t> written = layout::WriteFormStream(root);
  if (written.size() != size || (size && std::memcmp(written.data(), data, size) != 0)) {
    std::fprintf(stderr, "accepted input of %zu bytes is written back as %zu different bytes\n", size,
                 written.size());
    std::abort();
  }
  return 0;
}
