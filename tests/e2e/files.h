// Files a test makes or reads: copies of the launcher, whole files as bytes.
#pragma once

#include <string>

namespace e2e {

// A copy of the launcher under another file name, in folder dir (created).
std::string CopyLauncher(const std::string& dir, const std::string& file_name);
std::string ReadFileBytes(const std::string& path);

}  // namespace e2e
