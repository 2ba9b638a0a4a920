// The controls of a window layout: the base class every component shares, and
// the push button, the framed panel and the picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/form_file/form_stream.h"
#include "core/geometry/geometry.h"
#include "ui/window.h"

namespace ui {

class TButton;
class TControl;
class TForm;

// An event handler: a method of a form, reached through a plain function.
struct TNotifyEvent {
  TForm* target = nullptr;
  void (*code)(TForm* target, TControl* sender) = nullptr;
  explicit operator bool() const { return code != nullptr; }
  void operator()(TControl* sender) const {
    if (code) code(target, sender);
  }
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A property value from a layout that did not fit where it was stored.
struct PropertyError {
  std::string message;
};

// What a control needs from the form that loads it: handler names resolved to
// handlers.
class LoadContext {
 public:
  virtual ~LoadContext() = default;
  virtual bool ResolveHandler(const std::string& name, TNotifyEvent* handler) = 0;
};

// A component of a window layout; one with a window class of ours (the form,
// the panel, the picture) is bound to its window from WM_NCCREATE to
// WM_NCDESTROY.
class TControl : public TWindowBase {
 public:
  TControl() = default;
  ~TControl() override;

  virtual const char* ClassName() const = 0;
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  // Applies one stored property; false with *error filled when the name is
  // unknown to this class or the value has the wrong type.
  virtual bool SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                           PropertyError* error);

  TControl* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  TControl* AddControl(std::unique_ptr<TControl> child);

  // Bounds relative to the parent's client area.
  const core::Rect& Bounds() const { return bounds_; }
  void SetBoundsRect(const core::Rect& bounds);
  TAlign Align() const { return align_; }
  int TabOrder() const { return tab_order_; }
  virtual bool TabStop() const { return false; }
  bool Visible() const { return visible_; }
  bool Enabled() const { return enabled_; }

  HWND Handle() const { return handle_; }
  // Creates the control's window and then its children's, in stored order.
  virtual bool CreateHandle(HWND parent_window, HFONT font, int* next_id);

  // Rescales the stored coordinates by measured / designed text height.
  virtual void ScaleBy(int measured, int designed);
  // Places aligned children inside this control's client area.
  void AlignControls();
  virtual int FrameWidth() const { return 0; }

  // Keyboard mnemonic: true when this control answered the character.
  virtual bool DialogChar(char) { return false; }

  // The control as a push button, or null when it is none.
  virtual TButton* AsButton() { return nullptr; }

 protected:
  // Creates one window of a class that routes its messages to WindowProc.
  HWND CreateControlWindow(const char* class_name, DWORD style, DWORD ex_style, const char* text,
                           HWND parent_window, int id);
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT DefaultProc(UINT message, WPARAM wparam, LPARAM lparam);
  void StoreBounds(const core::Rect& bounds) { bounds_ = bounds; }
  static bool IntegerProperty(const core::Value& value, int* out, PropertyError* error);
  static bool BoolProperty(const core::Value& value, bool* out, PropertyError* error);
  static bool TextProperty(const core::Value& value, std::string* out, PropertyError* error);
  static bool IdentProperty(const core::Value& value, std::string* out, PropertyError* error);

  HWND handle_ = nullptr;

 private:
  friend LRESULT CALLBACK ControlWindowProc(HWND, UINT, WPARAM, LPARAM);

  std::string name_;
  TControl* parent_ = nullptr;
  std::vector<std::unique_ptr<TControl>> controls_;
  core::Rect bounds_;
  TAlign align_ = TAlign::alNone;
  int tab_order_ = -1;
  bool visible_ = true;
  bool enabled_ = true;
};

// The system's push button. Its caption marks the mnemonic with '&'.
class TButton : public TControl {
 public:
  const char* ClassName() const override { return "TButton"; }
  bool SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                   PropertyError* error) override;
  bool CreateHandle(HWND parent_window, HFONT font, int* next_id) override;
  bool TabStop() const override { return true; }
  bool DialogChar(char c) override;
  TButton* AsButton() override { return this; }

  const std::string& Caption() const { return caption_; }
  // The default-button look: the heavier frame, and Enter presses it. Before
  // the window exists, the style it is created with.
  void SetDefaultLook(bool on);
  void Click();

  TNotifyEvent OnClick;

 private:
  std::string caption_;
  bool default_look_ = false;
};

// A panel with a raised outer and a lowered inner bevel. Its caption is never
// drawn (the picture it holds covers its whole inside), nor is it its
// window's text.
class TPanel : public TControl {
 public:
  const char* ClassName() const override { return "TPanel"; }
  bool SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                   PropertyError* error) override;
  bool CreateHandle(HWND parent_window, HFONT font, int* next_id) override;
  int FrameWidth() const override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint(HDC dc) const;

  std::string caption_;
  TBevelCut bevel_outer_ = TBevelCut::bvRaised;
  TBevelCut bevel_inner_ = TBevelCut::bvNone;
  int bevel_width_ = 1;
  int border_width_ = 0;
};

// A picture stretched over the control's whole area. Its window's text, for
// screen readers, is the caption of the top-level window it stands in.
class TImage : public TControl {
 public:
  TImage() = default;
  const char* ClassName() const override { return "TImage"; }
  bool SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                   PropertyError* error) override;
  bool CreateHandle(HWND parent_window, HFONT font, int* next_id) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  // Keeps pointers into data: the layout stream's bytes, which outlive the form.
  bool LoadPicture(core::ByteView data, PropertyError* error);
  void Paint(HDC dc) const;

  // The DIB of the BMP file inside the layout stream: the pixel rows read in
  // place, the info header and colour table copied out (in the stream they
  // start at any address, and BITMAPINFO is read as 4-byte fields).
  std::vector<std::uint32_t> info_;
  const void* bits_ = nullptr;
  int picture_width_ = 0;
  int picture_height_ = 0;
  bool stretch_ = false;
};

// The window procedure of every window class of ours: it finds the control
// kept with the window and hands it the message.
LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Registers the window classes of the controls once per process.
bool RegisterControlClasses(HINSTANCE instance);

}  // namespace ui
