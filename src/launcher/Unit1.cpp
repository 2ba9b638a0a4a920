#include "launcher/Unit1.h"

#include "layout/geometry.h"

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

void TForm1::Button2Click(ui::TControl*) {}

void TForm1::FormShow(ui::TControl*) { PositionForm(); }

void TForm1::LaunchSetup() {}

void TForm1::PositionForm() {
  // Both coordinates first, from the primary screen and the outer size; then
  // Left, then Top.
  const layout::Point place = layout::PositionForm(ui::Screen->Width(), ui::Screen->Height(), Width(), Height());
  SetLeft(place.x);
  SetTop(place.y);
}
