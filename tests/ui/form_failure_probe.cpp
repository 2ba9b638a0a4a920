// A program of the class layer alone whose main form does not fit its
// stored layout: the form class declares Button1 but not Button2 of the
// two-button layout, so the build fails once Button1 is made. The form
// writes "freed" into record.txt in the working directory when it is
// deleted; the failed start then ends the process with code 1.
#include <windows.h>

#include <cstddef>

#include "ui/application.h"

namespace {

class TOneButtonForm : public ui::TForm {
 public:
  ~TOneButtonForm() override {
    HANDLE file = CreateFileA("record.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, "freed\r\n", 7, &written, nullptr);
    CloseHandle(file);
  }
  // The two-button form's layout, read with a class that lacks a field.
  const char* ClassName() const override { return "TTwoButtonForm"; }
  const ui::PublishedField* PublishedFields(std::size_t* count) const override {
    static const ui::PublishedField kFields[] = {
        {"Button1", "TButton", [](ui::TForm* f, ui::TControl* c) { static_cast<TOneButtonForm*>(f)->Button1 = c; },
         [](const ui::TForm* f) { return static_cast<const TOneButtonForm*>(f)->Button1; }},
    };
    *count = 1;
    return kFields;
  }
  const ui::PublishedMethod* PublishedMethods(std::size_t* count) const override {
    static const ui::PublishedMethod kMethods[] = {
        {"Button1Click", [](ui::TForm*, ui::TControl*) {}},
        {"Button2Click", [](ui::TForm*, ui::TControl*) {}},
    };
    *count = 2;
    return kMethods;
  }

  ui::TControl* Button1 = nullptr;
};

TOneButtonForm* Form = nullptr;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::StartUp();
  ui::Application->Initialize();
  ui::Application->CreateForm(&Form);
  ui::Application->Run();
  ui::Finish();
}
