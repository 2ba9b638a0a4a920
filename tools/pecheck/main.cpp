// pecheck: checks a launcher program file as it is shipped (see pe_checks.h
// for the list). One line per check:
//   pecheck: ok   imports: GDI32.dll, KERNEL32.dll, msvcrt.dll, USER32.dll
//   pecheck: FAIL aslr: DYNAMIC_BASE (0x0040) not set: DllCharacteristics 0x0100
// Exit status 0 when every check passes, 1 when one fails, 2 when the command
// line or a file cannot be used.
#include <cstdio>
#include <string>
#include <vector>

#include "pe_checks.h"
#include "pe_image.h"

namespace {

const char kUsage[] =
    "usage: pecheck --arch i386|amd64 [--banner BMP] [--icon ICO] [--allow-dll NAME]...\n"
    "               [--version-info FILE] [--check NAME]... PROGRAM.exe\n"
    "  Runs every check, or only those named with --check. form-pictures needs\n"
    "  --banner and --icon; imports needs the allowlist (--allow-dll);\n"
    "  version-info needs the version strings given to the build (--version-info,\n"
    "  one Name=Value a line).\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "pecheck: error: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (!pecheck::ParseImage(file, &image, &error)) {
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
