// The form: a top-level window built from its stored layout.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "ui/controls.h"

namespace ui {

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };

// A published member of a form class, found by the name the layout stores.
struct PublishedField {
  const char* name;
  const char* class_name;
  void (*assign)(TForm* form, TControl* component);
  TControl* (*get)(const TForm* form);
};

struct PublishedMethod {
  const char* name;
  void (*code)(TForm* form, TControl* sender);
};

struct LoadError {
  std::string message;
};

class TForm;

// What a form asks of the object that builds it (the application), passed
// in when it is built: the window that owns the form's window, and word of
// the form's showing and closing.
class TFormHost {
 public:
  virtual HWND OwnerWindow() const = 0;
  virtual void FormShowing(const TForm* form, bool showing) = 0;
  // Asked to close the form: true when the host took the request (for its
  // main form, the end of the application); the form hides itself otherwise.
  virtual bool CloseForm(const TForm* form) = 0;

 protected:
  virtual ~TFormHost() = default;
};

// A top-level window built from its stored layout.
class TForm : public TControl, private LoadContext {
 public:
  TForm();
  ~TForm() override;

  // The published members of the concrete form class.
  virtual const PublishedField* PublishedFields(std::size_t* count) const = 0;
  virtual const PublishedMethod* PublishedMethods(std::size_t* count) const = 0;

  bool SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                   PropertyError* error) override;

  // Builds the form from a layout stream: objects, properties, bindings by
  // name, rescaling, then the windows (hidden), owned by the host's window.
  // False with *error filled on any fault of the stream; nothing of the form
  // is usable then but its destructor. The stream's bytes must outlive the
  // form, which shows its pictures from them (a resource of the program file
  // does). The host, or null for none, must outlive the form too.
  bool Load(const std::uint8_t* stream, std::size_t size, TFormHost* host, LoadError* error);

  // Outer rectangle in screen coordinates, frame and caption bar included.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);

  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState state) { window_state_ = state; }
  bool IsShown() const { return shown_; }
  void Show();
  void Hide();
  // Asks the form to close: the host's to decide (for the main form, the end
  // of the application); without a host, or where the host leaves it, the
  // form hides.
  void Close();
  const std::string& Caption() const { return caption_; }

  TNotifyEvent OnShow;

  // The form's keys, for a message meant for the form or one of its
  // controls: either half of a double-byte character goes to the focused
  // control as it is; a mnemonic letter, with or without Alt, clicks its
  // button; Tab, the arrows, Enter and Esc go to the dialog manager. True
  // when the message was taken here.
  bool PreTranslateMessage(MSG& msg) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool ResolveHandler(const std::string& name, TNotifyEvent* handler) override;
  bool LoadChildren(const core::Object& object, TControl* parent, LoadError* error);
  bool ApplyProperties(TControl* control, const core::Object& object, LoadError* error);
  bool BindField(TControl* component, LoadError* error);
  void Rescale();
  bool CreateWindows(LoadError* error);
  void CollectTabStops(TControl* control, std::vector<TControl*>* out) const;
  TControl* FindFocusable(TControl* from, bool forward) const;
  void FocusControl(TControl* control);
  void UpdateDefaultLook(HWND focused);
  bool RouteCommand(WPARAM wparam, LPARAM lparam);

  std::string caption_;
  TBorderStyle border_style_ = TBorderStyle::bsSizeable;
  bool system_menu_ = true;
  int client_width_ = 0;
  int client_height_ = 0;
  int color_ = COLOR_BTNFACE;
  LOGFONTA font_{};
  int designed_pixels_per_inch_ = 96;
  int designed_text_height_ = 0;
  std::string icon_file_;
  // The form's own icon, given to its window where the window class has
  // another form's; the class's icon is the class's.
  HICON icon_ = nullptr;
  TFormHost* host_ = nullptr;
  HFONT font_handle_ = nullptr;
  TWindowState window_state_ = TWindowState::wsNormal;
  bool shown_ = false;
  HWND saved_focus_ = nullptr;
  DoubleByteInput double_byte_;
  int stored_left_ = 0;
  int stored_top_ = 0;
};

}  // namespace ui
