// formc: compiles the text layout of a window into the binary form stream and
// makes the icon resources, after checking the two pictures.
//
//   formc --layout FILE.form --banner BANNER.bmp --icon ICON.ico
//         --out-form OUT.bin --out-icon-image OUT_ICON.bin --out-icon-group OUT_GROUP.bin
//
// Exit status: 0 done, 1 an input is wrong or an output could not be written,
// 2 the command line is wrong. Every error is one line on stderr:
//   formc: error: <file>: <what>
// Outputs are written to a temporary file beside each one and put in place
// only when all three are complete; when one of them cannot take its place,
// the others are put back as they were: all three outputs or none.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/pictures/picture_checks.h"
#include "core/form_file/form_stream.h"
#include "core/form_file/text_layout.h"

namespace {

constexpr std::uint16_t kMainIconId = 1;

const char kUsage[] =
    "usage: formc --layout FILE.form --banner BANNER.bmp --icon ICON.ico\n"
    "             --out-form OUT.bin --out-icon-image OUT_ICON.bin --out-icon-group OUT_GROUP.bin\n";

const char* const kOptions[] = {"--layout",   "--banner",         "--icon",
                                "--out-form", "--out-icon-image", "--out-icon-group"};

int Error(const std::string& where, const std::string& what) {
  std::cerr << "formc: error: " << where << ": " << what << "\n";
  return 1;
}

int UsageError(const std::string& what) {
  std::cerr << "formc: error: " << what << "\n" << kUsage;
  return 2;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read";
    return false;
  }
  *bytes = content.str();
  return true;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct Output {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

std::string TempPath(const std::string& path) { return path + ".tmp"; }

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = std::string("cannot create: ") + std::strerror(errno);
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int saved = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) *error = std::string("cannot write: ") + std::strerror(saved);
  return ok;
}

// The earlier file at an output's path, kept under a second name while the
// outputs are put in place, so that a failure can bring it back.
std::string KeptPath(const std::string& path) { return path + ".old"; }

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// All temporaries first. Then each output in turn takes its place: a rename,
// after the earlier file at its path has been kept as a second hard link to
// it. When one cannot take its place, those before it are undone (their
// earlier files linked back, or the new ones removed), so a failed run
// leaves every output as it was.
int WriteOutputs(const std::vector<Output>& outputs) {
  std::vector<std::string> temps;
  for (const Output& output : outputs) {
    std::string error;
    const std::string temp = TempPath(output.path);
    if (!WriteFile(temp, output.bytes, &error)) {
      std::remove(temp.c_str());
      for (const std::string& done : temps) std::remove(done.c_str());
      return Error(output.path, error);
    }
    temps.push_back(temp);
  }
  std::vector<bool> kept(outputs.size(), false);
  auto undo = [&](std::size_t failed) {
    for (std::size_t i = 0; i < failed; ++i) {
      const std::string& path = outputs[i].path;
      if (kept[i]) std::rename(KeptPath(path).c_str(), path.c_str());
      else std::remove(path.c_str());
    }
    if (kept[failed]) std::remove(KeptPath(outputs[failed].path).c_str());
    for (std::size_t i = failed; i < outputs.size(); ++i) std::remove(temps[i].c_str());
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& path = outputs[i].path;
    if (IsRegularFile(path)) {
      std::remove(KeptPath(path).c_str());
      if (::link(path.c_str(), KeptPath(path).c_str()) != 0) {
        const int saved = errno;
        undo(i);
        return Error(path, std::string("cannot keep the earlier file: ") + std::strerror(saved));
      }
      kept[i] = true;
    }
    if (std::rename(temps[i].c_str(), path.c_str()) != 0) {
      const int saved = errno;
      undo(i);
      return Error(path, std::string("cannot replace: ") + std::strerror(saved));
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (kept[i]) std::remove(KeptPath(outputs[i].path).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    bool known = false;
    for (const char* name : kOptions) known = known || option == name;
    if (!known) return UsageError("unknown option " + option);
    if (i + 1 >= argc) return UsageError("missing value after " + option);
    if (args.count(option) != 0) return UsageError(option + " given twice");
    args[option] = argv[++i];
  }
  for (const char* name : kOptions) {
    if (args.count(name) == 0) return UsageError(std::string("missing ") + name);
  }
  if (args["--out-form"] == args["--out-icon-image"] || args["--out-form"] == args["--out-icon-group"] ||
      args["--out-icon-image"] == args["--out-icon-group"]) {
    return UsageError("the three outputs must be different files");
  }
  const std::string& layout_path = args["--layout"];
  const std::string& banner_path = args["--banner"];
  const std::string& icon_path = args["--icon"];

  std::string layout_text;
  std::string banner;
  std::string icon;
  std::string error;
  if (!ReadWholeFile(layout_path, &layout_text, &error)) return Error(layout_path, error);
  if (!ReadWholeFile(banner_path, &banner, &error)) return Error(banner_path, error);
  if (!ReadWholeFile(icon_path, &icon, &error)) return Error(icon_path, error);

  core::AssetProblem problem;
  if (!core::CheckBanner(Bytes(banner), banner.size(), &problem)) return Error(banner_path, problem.ToString());
  if (!core::CheckIcon(Bytes(icon), icon.size(), &problem)) return Error(icon_path, problem.ToString());

  core::AssetLookup lookup = [&](const std::string& name, std::string* bytes, std::string* lookup_error) {
    if (name == "banner") {
      *bytes = banner;
    } else if (name == "icon") {
      *bytes = icon;
    } else {
      *lookup_error = "no asset of that name (known: banner, icon)";
      return false;
    }
    return true;
  };
  core::Object form;
  core::TextError text_error;
  if (!core::ParseTextLayout(layout_text, lookup, &form, &text_error)) {
    return Error(layout_path + ":" + std::to_string(text_error.line), text_error.message);
  }

  // The stream must carry the layout exactly: read it back and compare, both
  // as objects and as bytes.
  std::vector<std::uint8_t> stream = core::WriteFormStream(form);
  core::Object read_back;
  core::StreamError stream_error;
  if (!core::ReadFormStream(stream.data(), stream.size(), &read_back, &stream_error)) {
    return Error(layout_path, "the compiled form stream does not read back: " + stream_error.ToString());
  }
  if (read_back != form) {
    return Error(layout_path, "the compiled form stream reads back as a different layout");
  }
  if (core::WriteFormStream(read_back) != stream) {
    return Error(layout_path, "the compiled form stream does not write back to the same bytes");
  }

  std::vector<std::uint8_t> icon_image = core::IconImage(Bytes(icon), icon.size());
  std::vector<std::uint8_t> icon_group = core::IconGroup(Bytes(icon), icon.size(), kMainIconId);
  if (icon_image.empty() || icon_group.empty()) return Error(icon_path, "no icon image to take");

  return WriteOutputs({{args["--out-form"], stream},
                       {args["--out-icon-image"], icon_image},
                       {args["--out-icon-group"], icon_group}});
}
