/*
 * Copies the launcher into a test's folder and reads whole files as bytes, in chunks of up to 64
 * KB.
 */
#include "files.h"

#include "test_run.h"

namespace e2e {

std::string CopyLauncher(const std::string& dir, const std::string& file_name) {
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string target = dir + "\\" + file_name;
  // FALSE lets the copy replace a file left there before.
  CopyFileA(LauncherPath().c_str(), target.c_str(), FALSE);
  return target;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened reads as empty, just like one with no bytes.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace e2e
