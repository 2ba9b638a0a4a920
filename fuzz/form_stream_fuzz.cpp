// libFuzzer target of the form stream reader, which reads the layout resource
// of the program file as untrusted bytes. Besides the sanitizers' findings
// (a read past the input, a leak, undefined behaviour), two properties abort:
//   - a rejected input has an error message and an offset inside the input;
//   - an accepted input is written back by WriteFormStream byte for byte;
//   - reading binary values in place (as the program reads its own layout)
//     accepts and rejects alike and gives an equal result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/form_file/form_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  core::Object root;
  core::StreamError error;
  core::Object in_place;
  core::StreamError in_place_error;
  const bool accepted = core::ReadFormStream(data, size, &root, &error);
  const bool accepted_in_place =
      core::ReadFormStream(data, size, &in_place, &in_place_error, core::BinaryStorage::kInPlace);
  if (accepted != accepted_in_place || (accepted && in_place != root) ||
      (!accepted && (in_place_error.offset != error.offset || in_place_error.message != error.message))) {
    std::fprintf(stderr, "reading in place differs from reading a copy\n");
    std::abort();
  }
  if (!accepted) {
    if (error.message.empty() || error.offset > size) {
      std::fprintf(stderr, "rejected with offset %zu of %zu and message '%s'\n", error.offset, size,
                   error.message.c_str());
      std::abort();
    }
    return 0;
  }
  const std::vector<std::uint8_t> written = core::WriteFormStream(root);
  if (written.size() != size || (size && std::memcmp(written.data(), data, size) != 0)) {
    std::fprintf(stderr, "accepted input of %zu bytes is written back as %zu different bytes\n", size,
                 written.size());
    std::abort();
  }
  return 0;
}
