#include "launcher/Unit1.h"

#include <cstring>
#include <string>

#include "core/geometry/geometry.h"
#include "ui/dialogs.h"
#include "ui/process.h"
#include "ui/screen.h"

TForm1* Form1 = nullptr;

namespace {

template <typename T, T* TForm1::*kField>
ui::PublishedField Field(const char* name, const char* class_name) {
  return ui::PublishedField{
      name, class_name,
      [](ui::TForm* form, ui::TControl* component) { static_cast<TForm1*>(form)->*kField = static_cast<T*>(component); },
      [](const ui::TForm* form) -> ui::TControl* { return static_cast<const TForm1*>(form)->*kField; }};
}

template <void (TForm1::*kMethod)(ui::TControl*)>
void Call(ui::TForm* form, ui::TControl* sender) {
  (static_cast<TForm1*>(form)->*kMethod)(sender);
}

}  // namespace

const ui::PublishedField* TForm1::PublishedFields(std::size_t* count) const {
  static const ui::PublishedField kFields[] = {
      Field<ui::TButton, &TForm1::Button1>("Button1", "TButton"),
      Field<ui::TButton, &TForm1::Button2>("Button2", "TButton"),
      Field<ui::TPanel, &TForm1::Panel1>("Panel1", "TPanel"),
      Field<ui::TImage, &TForm1::Image1>("Image1", "TImage"),
  };
  *count = sizeof(kFields) / sizeof(kFields[0]);
  return kFields;
}

const ui::PublishedMethod* TForm1::PublishedMethods(std::size_t* count) const {
  static const ui::PublishedMethod kMethods[] = {
      {"Button1Click", &Call<&TForm1::Button1Click>},
      {"Button2Click", &Call<&TForm1::Button2Click>},
      {"FormShow", &Call<&TForm1::FormShow>},
  };
  *count = sizeof(kMethods) / sizeof(kMethods[0]);
  return kMethods;
}

void TForm1::Button1Click(ui::TControl*) { LaunchSetup(); }

void TForm1::Button2Click(ui::TControl*) {
  static const char kConfirmation[] =
      "Setup is not complete,if you quit the Setup program now, The program will not be installed,To continue "
      "installing, Click Retry,To quit the Setup program ,Click Cancel";
  if (ui::MessageDlg(Handle(), kConfirmation, ui::TMsgDlgType::mtConfirmation, ui::mbRetry | ui::mbCancel, 0) ==
      ui::mrRetry)
    LaunchSetup();
  else
    Close();
}

void TForm1::FormShow(ui::TControl*) { PositionForm(); }

namespace {

// The directory's own text, as the system spells it in the ANSI code page, or
// false when there is no trustworthy one: it did not fit in the buffer, the
// read failed, or the code page cannot spell the directory's name (the ANSI
// text would then name another folder, or none).
bool ReadCurrentDirectory(std::string* directory) {
  char buffer[261];
  const DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  if (length == 0 || length >= sizeof(buffer)) return false;
  wchar_t wide[261];
  const DWORD wide_length = GetCurrentDirectoryW(261, wide);
  if (wide_length == 0 || wide_length >= 261) return false;
  wchar_t spelled[261];
  const int spelled_length =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer, static_cast<int>(length), spelled, 261);
  if (spelled_length != static_cast<int>(wide_length) ||
      std::memcmp(spelled, wide, wide_length * sizeof(wchar_t)) != 0)
    return false;
  directory->assign(buffer, length);
  return true;
}

}  // namespace

void TForm1::LaunchSetup() {
  std::string directory;
  const bool have_directory = ReadCurrentDirectory(&directory);
  Hide();
  if (have_directory) {
    // The whole path in quotation marks: a folder name with blanks never
    // lets a leading piece of the path name another program.
    const std::string command = "\"" + directory + "\\Start.Exe\"";
    WinExec(command.c_str(), SW_SHOW);
  }
  Close();
}

void TForm1::PositionForm() {
  // Both coordinates first, from the primary screen and the outer size, in
  // the extended arithmetic the rule is worked in; then Left, then Top.
  core::Point place;
  {
    const ui::ExtendedPrecision precision;
    place = core::PositionForm(ui::Screen->Width(), ui::Screen->Height(), Width(), Height());
  }
  SetLeft(place.x);
  SetTop(place.y);
}
