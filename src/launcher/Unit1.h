// The setup window.
#pragma once

#include "ui/forms.h"

class TForm1 : public ui::TForm {
 public:
  const char* ClassName() const override { return "TForm1"; }
  const ui::PublishedField* PublishedFields(std::size_t* count) const override;
  const ui::PublishedMethod* PublishedMethods(std::size_t* count) const override;

  // published: filled and bound by name from the stored layout
  ui::TButton* Button1 = nullptr;
  ui::TButton* Button2 = nullptr;
  ui::TPanel* Panel1 = nullptr;
  ui::TImage* Image1 = nullptr;
  void Button1Click(ui::TControl* Sender);
  void Button2Click(ui::TControl* Sender);
  void FormShow(ui::TControl* Sender);

 private:
  void LaunchSetup();
  void PositionForm();
};

extern TForm1* Form1;
