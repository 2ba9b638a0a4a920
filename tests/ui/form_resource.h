// A layout resource of the test program (RCDATA, named after its form class
// in capitals), as the application finds its forms' layouts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace ui_tests {

struct FormResource {
  const std::uint8_t* data = nullptr;  // null when there is none
  std::size_t size = 0;
};

inline FormResource FindFormResource(const char* name) {
  FormResource resource;
  HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  if (!loaded) return resource;
  resource.data = static_cast<const std::uint8_t*>(LockResource(loaded));
  resource.size = SizeofResource(nullptr, found);
  return resource;
}

}  // namespace ui_tests
