// The form of two_button_form.form, which the application builds from the
// program's resource as the launcher builds its setup window. What its
// buttons do is up to the program that shows it.
#pragma once

#include <cstddef>

#include "ui/forms.h"

class TTwoButtonForm : public ui::TForm {
 public:
  const char* ClassName() const override { return "TTwoButtonForm"; }
  const ui::PublishedField* PublishedFields(std::size_t* count) const override;
  const ui::PublishedMethod* PublishedMethods(std::size_t* count) const override;

  ui::TControl* Button1 = nullptr;  // &Open
  ui::TControl* Button2 = nullptr;  // &Quit
  // What a click on each button does; nothing when null.
  void (*OnOpen)() = nullptr;
  void (*OnQuit)() = nullptr;
};
