// pecheck: checks a launcher program file as it is shipped (see pe_checks.h
// for the list). One line per check:
//   pecheck: ok   imports: GDI32.dll, KERNEL32.dll, msvcrt.dll, USER32.dll
//   pecheck: FAIL aslr: DYNAMIC_BASE (0x0040) not set: DllCharacteristics 0x0100
// Exit status 0 when every check passes, 1 when one fails, 2 when the command
// line or a file cannot be used.
//
// Two more modes read a program file back (read_back.h):
//   --signature PROGRAM.exe   whether it is signed: 0 signed, 1 unsigned
//   --extract DIR PROGRAM.exe its banner.bmp, icon.ico and version-info.txt
//                             into DIR: 0 written, 1 one of them missing
// and exit with 2 when the command line or a file cannot be used.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pe_checks.h"
#include "pe_image.h"
#include "read_back.h"

namespace {

const char kUsage[] =
    "usage: pecheck --arch i386|amd64 [--banner BMP] [--icon ICO] [--allow-dll NAME]...\n"
    "               [--version-info FILE] [--check NAME]... PROGRAM.exe\n"
    "       pecheck --signature PROGRAM.exe\n"
    "       pecheck --extract DIR PROGRAM.exe\n"
    "  Runs every check, or only those named with --check. form-pictures needs\n"
    "  --banner and --icon; imports needs the allowlist (--allow-dll);\n"
    "  version-info needs the version strings given to the build (--version-info,\n"
    "  one Name=Value a line).\n"
    "  --signature says whether the program is signed (its security directory):\n"
    "  exit 0 signed, 1 unsigned.\n"
    "  --extract writes into the folder DIR what the program carries of its build:\n"
    "  banner.bmp and icon.ico, the files given to the build byte for byte, and\n"
    "  version-info.txt, the version strings one Name=Value a line, sorted by name;\n"
    "  exit 1 when the program lacks one of them.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "pecheck: error: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Error(const std::string& message) {
  std::fprintf(stderr, "pecheck: error: %s\n", message.c_str());
  return 2;
}

// Reads and parses a program file; false with the message printed.
bool Load(const std::string& program, pecheck::Image* image) {
  std::string error;
  std::vector<std::uint8_t> file;
  if (!pecheck::ReadFile(program, &file, &error)) {
    Error(error);
    return false;
  }
  if (!pecheck::ParseImage(std::move(file), image, &error)) {
    Error(program + ": not a program file this tool reads: " + error);
    return false;
  }
  return true;
}

int Signature(const std::string& program) {
  pecheck::Image image;
  if (!Load(program, &image)) return 2;
  pecheck::SecurityDirectory directory;
  std::string problem;
  if (!pecheck::ReadSecurityDirectory(image, image.file.size(), &directory, &problem))
    return Error(program + ": " + problem);
  if (!directory.size) {
    std::printf("pecheck: unsigned: %s\n", program.c_str());
    return 1;
  }
  std::printf("pecheck: signed: %s: security directory at file offset %lu, %lu bytes\n", program.c_str(),
              static_cast<unsigned long>(directory.offset), static_cast<unsigned long>(directory.size));
  return 0;
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int Extract(const std::string& dir, const std::string& program) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return Error(dir + ": not an existing folder");
  pecheck::Image image;
  if (!Load(program, &image)) return 2;
  // Everything is read before anything is written: a program that lacks one
  // of the three leaves the folder as it was.
  pecheck::StoredPicture banner, icon;
  pecheck::VersionStrings strings;
  std::string version_text;
  std::vector<std::string> missing;
  std::string problem;
  if (!pecheck::StoredBanner(image, &banner, &problem)) missing.push_back("no banner: " + problem);
  if (!pecheck::StoredIcon(image, &icon, &problem)) missing.push_back("no icon: " + problem);
  if (!pecheck::StoredVersionStrings(image, &strings, &problem) ||
      !pecheck::VersionInfoText(strings, &version_text, &problem))
    missing.push_back("no version information: " + problem);
  if (!missing.empty()) {
    for (const std::string& m : missing) std::fprintf(stderr, "pecheck: missing: %s: %s\n", program.c_str(), m.c_str());
    return 1;
  }
  const std::filesystem::path folder(dir);
  const std::pair<const char*, std::string> outputs[] = {
      {"banner.bmp", std::string(banner.file.begin(), banner.file.end())},
      {"icon.ico", std::string(icon.file.begin(), icon.file.end())},
      {"version-info.txt", version_text}};
  for (const auto& output : outputs)
    if (!WriteFile(folder / output.first, output.second)) return Error((folder / output.first).string() + ": cannot write");
  std::printf("pecheck: extracted: %s: banner.bmp (%zu bytes), icon.ico (%zu bytes), version-info.txt (%zu values) in %s\n",
              program.c_str(), banner.file.size(), icon.file.size(), strings.size(), dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The two modes that read a program back take nothing else.
  if (argc >= 2 && std::string(argv[1]) == "--signature") {
    if (argc != 3) return Usage("--signature takes one program file");
    return Signature(argv[2]);
  }
  if (argc >= 2 && std::string(argv[1]) == "--extract") {
    if (argc != 4) return Usage("--extract takes a folder and one program file");
    return Extract(argv[2], argv[3]);
  }
  pecheck::Expectations expected;
  std::vector<std::string> checks;
  std::string arch, banner_path, icon_path, version_path, program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--arch" && value(&arch)) continue;
    if (arg == "--banner" && value(&banner_path)) continue;
    if (arg == "--icon" && value(&icon_path)) continue;
    if (arg == "--version-info" && value(&version_path)) continue;
    if (arg == "--allow-dll" && value(&v)) {
      expected.allowed_dlls.push_back(v);
      continue;
    }
    if (arg == "--check" && value(&v)) {
      checks.push_back(v);
      continue;
    }
    if (arg == "--signature" || arg == "--extract") return Usage(arg + " comes first and takes no other option");
    if (arg.size() > 1 && arg[0] == '-') return Usage("unknown option or missing value: " + arg);
    if (!program.empty()) return Usage("more than one program file");
    program = arg;
  }
  if (program.empty()) return Usage("no program file");
  if (arch == "i386") expected.arch = pecheck::Arch::kI386;
  else if (arch == "amd64") expected.arch = pecheck::Arch::kAmd64;
  else return Usage("--arch must be i386 or amd64");
  if (checks.empty()) checks = pecheck::CheckNames();
  for (const std::string& c : checks) {
    bool known = false;
    for (const std::string& n : pecheck::CheckNames()) known = known || n == c;
    if (!known) return Usage("unknown check: " + c);
    if (c == "form-pictures" && (banner_path.empty() || icon_path.empty()))
      return Usage("form-pictures needs --banner and --icon");
    if (c == "imports" && expected.allowed_dlls.empty()) return Usage("imports needs --allow-dll");
    if (c == "version-info" && version_path.empty()) return Usage("version-info needs --version-info");
  }

  std::string error;
  if ((!banner_path.empty() && !pecheck::ReadFile(banner_path, &expected.banner, &error)) ||
      (!icon_path.empty() && !pecheck::ReadFile(icon_path, &expected.icon, &error)) ||
      (!version_path.empty() && !pecheck::ReadVersionStrings(version_path, &expected.version_strings, &error))) {
    std::fprintf(stderr, "pecheck: error: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::uint8_t> file;
  if (!pecheck::ReadFile(program, &file, &error)) {
    std::fprintf(stderr, "pecheck: error: %s\n", error.c_str());
    return 2;
  }
  pecheck::Image image;
  if (!pecheck::ParseImage(std::move(file), &image, &error)) {
    // Every check fails on a file that is not a program at all.
    for (const std::string& c : checks) std::printf("pecheck: FAIL %s: %s: %s\n", c.c_str(), program.c_str(), error.c_str());
    return 1;
  }
  bool all_ok = true;
  for (const std::string& c : checks) {
    const pecheck::CheckResult r = pecheck::RunCheck(c, image, expected);
    std::printf("pecheck: %s %s: %s\n", r.ok ? "ok  " : "FAIL", r.name.c_str(), r.detail.c_str());
    all_ok = all_ok && r.ok;
  }
  return all_ok ? 0 : 1;
}
