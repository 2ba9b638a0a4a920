/*
 * Publishes the form's two controls and two click handlers as tables that pair names with
 * captureless lambdas, each of which casts the ui::TForm it is given back to TTwoButtonForm before
 * touching a member.
 */
#include "two_button_form.h"

const ui::PublishedField* TTwoButtonForm::PublishedFields(std::size_t* count) const {
  static const ui::PublishedField kFields[] = {
      {"Button1", "TButton", [](ui::TForm* f, ui::TControl* c) { static_cast<TTwoButtonForm*>(f)->Button1 = c; },
       [](const ui::TForm* f) { return static_cast<const TTwoButtonForm*>(f)->Button1; }},
      {"Button2", "TButton", [](ui::TForm* f, ui::TControl* c) { static_cast<TTwoButtonForm*>(f)->Button2 = c; },
       [](const ui::TForm* f) { return static_cast<const TTwoButtonForm*>(f)->Button2; }},
  };
  *count = sizeof(kFields) / sizeof(kFields[0]);
  return kFields;
}

const ui::PublishedMethod* TTwoButtonForm::PublishedMethods(std::size_t* count) const {
  static const ui::PublishedMethod kMethods[] = {
      {"Button1Click",
       [](ui::TForm* f, ui::TControl*) {
         // The pointer is read at the click, so it may be set or replaced after the form is built.
         if (auto open = static_cast<TTwoButtonForm*>(f)->OnOpen) open();
       }},
      {"Button2Click",
       [](ui::TForm* f, ui::TControl*) {
         if (auto quit = static_cast<TTwoButtonForm*>(f)->OnQuit) quit();
       }},
  };
  *count = sizeof(kMethods) / sizeof(kMethods[0]);
  return kMethods;
}
