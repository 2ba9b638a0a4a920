/*
 * Builds the button, panel and picture controls of a window as a tree in which a parent owns its
 * children, and runs them. SetProperty reads stored values into fields: a class takes its own
 * names and passes the rest to TControl. ScaleBy and AlignControls work on the stored bounds, and
 * CreateHandle then makes the windows, parent before child, with IDs from one shared counter.
 * Panel and picture windows send their messages through ControlWindowProc to the object's
 * WindowProc; buttons use the system's BUTTON class. Properties set after CreateHandle change the
 * fields alone, so loading and layout belong before it.
 */
#include "ui/controls.h"

#include <cstring>

#include "core/form_file/picture_data.h"
#include "core/pictures/dib.h"

namespace ui {

namespace {

const char kPanelClass[] = "TPanel";
const char kImageClass[] = "TImage";

HINSTANCE ModuleInstance() { return GetModuleHandleA(nullptr); }

// The letter that follows the first single '&' of a caption, or 0.
char MnemonicOf(const std::string& caption) {
  // Stops one short of the end, since a trailing '&' has no letter after it. For "A&&B &C" the
  // pair at 1 and 2 is skipped and the '&' at 5 gives 'C'.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return caption[i + 1];
    ++i;  // "&&" stands for a plain ampersand
  }
  return 0;
}

// The cast to unsigned char matters: a char above 0x7F may be negative, and sign extension would
// fill the high bits, so that CharUpperA would take the value for a string pointer.
char UpperAnsi(char c) {
  // CharUpperA takes a single character in the low word of its argument.
  return static_cast<char>(reinterpret_cast<UINT_PTR>(
      CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(c))))));
}

// The match is case-sensitive, and an unknown name leaves *out as it was.
bool ParseBevel(const std::string& ident, TBevelCut* out) {
  if (ident == "bvNone") *out = TBevelCut::bvNone;
  else if (ident == "bvLowered") *out = TBevelCut::bvLowered;
  else if (ident == "bvRaised") *out = TBevelCut::bvRaised;
  else return false;
  return true;
}

}  // namespace

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  TControl* self = nullptr;
  if (message == WM_NCCREATE) {
    // The control travels in lpCreateParams; keep it with the window.
    self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->BindWindow(hwnd);
    // Set before creation goes on, because the messages sent inside CreateWindowExA already reach
    // WindowProc, whose default path uses handle_.
    self->handle_ = hwnd;
  } else {
    self = reinterpret_cast<TControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO) and after WM_NCDESTROY
  // have no control to go to.
  if (!self) return DefWindowProcA(hwnd, message, wparam, lparam);
  // The last message of the window: the links between window and object are cut in both directions
  // first, then the default procedure gets hwnd directly, as handle_ is already null.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    TWindowBase::UnbindWindow(hwnd);
    self->handle_ = nullptr;
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  return self->WindowProc(message, wparam, lparam);
}

bool RegisterControlClasses(HINSTANCE instance) {
  static bool registered = false;
  // A second RegisterClassExA with the same name would fail, so later calls return here.
  if (registered) return true;
  for (const char* name : {kPanelClass, kImageClass}) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    if (!RegisterClassExA(&wc)) return false;
  }
  registered = true;
  return true;
}

// ---------------------------------------------------------------- TControl

TControl::~TControl() = default;

// Takes ownership of the child. The returned pointer stays good while the list grows, since only
// the owning pointers move. The order of adding is also the order of alignment and of window
// creation.
TControl* TControl::AddControl(std::unique_ptr<TControl> child) {
  child->parent_ = this;
  controls_.push_back(std::move(child));
  return controls_.back().get();
}

void TControl::SetBoundsRect(const core::Rect& bounds) {
  bounds_ = bounds;
  // Without a window the bounds are just stored, and CreateControlWindow uses them later.
  if (handle_) MoveWindow(handle_, bounds.left, bounds.top, bounds.width, bounds.height, TRUE);
}

// Like the three readers below, writes *out only on success; on a wrong kind of value it sets the
// message and returns false, so the field keeps its former value.
bool TControl::IntegerProperty(const core::Value& value, int* out, PropertyError* error) {
  if (!value.IsInteger()) {
    error->message = "expected an integer";
    return false;
  }
  *out = value.integer;
  return true;
}

bool TControl::BoolProperty(const core::Value& value, bool* out, PropertyError* error) {
  if (value.kind != core::ValueKind::kFalse && value.kind != core::ValueKind::kTrue) {
    error->message = "expected True or False";
    return false;
  }
  *out = value.kind == core::ValueKind::kTrue;
  return true;
}

bool TControl::TextProperty(const core::Value& value, std::string* out, PropertyError* error) {
  if (!value.IsText()) {
    error->message = "expected a string";
    return false;
  }
  // Captions reach Windows as zero-terminated strings, so a zero byte inside would silently cut
  // the text short.
  if (value.text.find('\0') != std::string::npos) {
    error->message = "string holds a zero byte";
    return false;
  }
  *out = value.text;
  return true;
}

bool TControl::IdentProperty(const core::Value& value, std::string* out, PropertyError* error) {
  if (value.kind != core::ValueKind::kIdent) {
    error->message = "expected an identifier";
    return false;
  }
  *out = value.text;
  return true;
}

// End of the chain of SetProperty calls: a name that no derived class took and that is not found
// here is an error, not skipped.
bool TControl::SetProperty(const std::string& name, const core::Value& value, LoadContext*,
                           PropertyError* error) {
  if (name == "Left") return IntegerProperty(value, &bounds_.left, error);
  if (name == "Top") return IntegerProperty(value, &bounds_.top, error);
  if (name == "Width") return IntegerProperty(value, &bounds_.width, error);
  if (name == "Height") return IntegerProperty(value, &bounds_.height, error);
  if (name == "TabOrder") return IntegerProperty(value, &tab_order_, error);
  if (name == "Visible") return BoolProperty(value, &visible_, error);
  if (name == "Enabled") return BoolProperty(value, &enabled_, error);
  if (name == "Align") {
    std::string ident;
    if (!IdentProperty(value, &ident, error)) return false;
    if (ident == "alNone") align_ = TAlign::alNone;
    else if (ident == "alTop") align_ = TAlign::alTop;
    else if (ident == "alClient") align_ = TAlign::alClient;
    else {
      error->message = "unsupported alignment " + ident;
      return false;
    }
    return true;
  }
  error->message = "unknown property";
  return false;
}

// Changes the stored bounds of the whole subtree but moves no window, so a window shows the new
// size only if it is created afterwards or moved with SetBoundsRect.
void TControl::ScaleBy(int measured, int designed) {
  bounds_ = core::ScaleRect(bounds_, measured, designed);
  for (auto& child : controls_) child->ScaleBy(measured, designed);
}

// Stacks the alTop children downwards in list order and gives an alClient child what is left. If
// two alTop children come out 40 and 30 high, the second moves down by 40, and an alClient child
// after them starts 70 lower and is 70 shorter. Children with alNone keep their bounds.
void TControl::AlignControls() {
  const int frame = FrameWidth();
  core::Size client{bounds_.width, bounds_.height};
  int top_used = 0;
  for (auto& child : controls_) {
    if (child->align_ == TAlign::alTop) {
      core::Rect r = core::AlignTop(client, child->bounds_.height);
      r.top += top_used;
      top_used += r.height;
      child->bounds_ = r;
    } else if (child->align_ == TAlign::alClient) {
      core::Rect r = core::AlignClient(client, frame);
      r.top += top_used;
      r.height -= top_used;
      child->bounds_ = r;
    }
    // Comes after the child's own bounds are final, because they are the client size its children
    // are aligned in.
    child->AlignControls();
  }
}

// Makes no window for the control itself, only for its children. The derived versions create their
// own window first and pass it on as the parent. With the counter at 3, a panel takes ID 3 and its
// first child 4. The first failure ends the walk.
bool TControl::CreateHandle(HWND parent_window, HFONT font, int* next_id) {
  for (auto& child : controls_) {
    if (!child->CreateHandle(parent_window, font, next_id)) return false;
  }
  return true;
}

// Passes this as the creation parameter, from which ControlWindowProc binds panels and pictures.
// For a child window the menu argument carries the control ID.
HWND TControl::CreateControlWindow(const char* class_name, DWORD style, DWORD ex_style, const char* text,
                                   HWND parent_window, int id) {
  if (visible_) style |= WS_VISIBLE;
  if (!enabled_) style |= WS_DISABLED;
  HWND hwnd = CreateWindowExA(ex_style, class_name, text, style, bounds_.left, bounds_.top, bounds_.width,
                              bounds_.height, parent_window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ModuleInstance(), this);
  if (hwnd && !handle_) handle_ = hwnd;  // system classes never saw our WM_NCCREATE
  return hwnd;
}

LRESULT TControl::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefaultProc(message, wparam, lparam);
}

LRESULT TControl::DefaultProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(handle_, message, wparam, lparam);
}

// ---------------------------------------------------------------- TButton

bool TButton::SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                          PropertyError* error) {
  if (name == "Caption") return TextProperty(value, &caption_, error);
  // The stored value is a method name; the load context turns it into a callable handler, and a
  // name it cannot resolve fails the load.
  if (name == "OnClick") {
    std::string handler;
    if (!IdentProperty(value, &handler, error)) return false;
    if (!context->ResolveHandler(handler, &OnClick)) {
      error->message = "no published method " + handler;
      return false;
    }
    return true;
  }
  return TControl::SetProperty(name, value, context, error);
}

bool TButton::CreateHandle(HWND parent_window, HFONT font, int* next_id) {
  // Control IDs start above IDOK (1) and IDCANCEL (2): the dialog manager
  // sends those IDs for Enter and Esc, and they must never match a button.
  const DWORD style = WS_CHILD | WS_TABSTOP | (default_look_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY |
                      (TabOrder() == 0 ? WS_GROUP : 0);
  if (!CreateControlWindow("BUTTON", style, 0, caption_.c_str(), parent_window, (*next_id)++)) return false;
  // A new control starts with the system font, whatever its parent uses. No redraw is asked for.
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return TControl::CreateHandle(handle_, font, next_id);
}

// Before the window exists the choice is kept for CreateHandle; afterwards the window's own style
// is what counts, and default_look_ is not updated.
void TButton::SetDefaultLook(bool on) {
  if (!handle_) {
    default_look_ = on;  // the style it is created with
    return;
  }
  const LONG style = GetWindowLongA(handle_, GWL_STYLE);
  const LONG type = on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  if ((style & BS_TYPEMASK) == type) return;
  // BM_SETSTYLE takes the low word of the style, so the other button bits must be sent along:
  // 0x4000 (BS_NOTIFY) with the default type becomes 0x4001. The test above avoids a needless
  // redraw.
  SendMessageA(handle_, BM_SETSTYLE, static_cast<WPARAM>((style & 0xFFFF & ~BS_TYPEMASK) | type), TRUE);
}

// Returns true only if the character was this button's and it was clicked, ignoring case: "E&xit"
// answers to both x and X. A caption without a mnemonic never matches.
bool TButton::DialogChar(char c) {
  const char mnemonic = MnemonicOf(caption_);
  if (!mnemonic || UpperAnsi(mnemonic) != UpperAnsi(c)) return false;
  // A hidden or disabled button must not act on its key; IsWindowVisible also takes hidden parents
  // into account.
  if (!handle_ || !IsWindowVisible(handle_) || !IsWindowEnabled(handle_)) return false;
  Click();
  return true;
}

void TButton::Click() { OnClick(this); }

// ---------------------------------------------------------------- TPanel

bool TPanel::SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                         PropertyError* error) {
  if (name == "Caption") return TextProperty(value, &caption_, error);
  if (name == "BevelInner" || name == "BevelOuter") {
    std::string ident;
    if (!IdentProperty(value, &ident, error)) return false;
    // Both bevels share one parser; the property name picks the field.
    if (!ParseBevel(ident, name == "BevelInner" ? &bevel_inner_ : &bevel_outer_)) {
      error->message = "unknown bevel " + ident;
      return false;
    }
    return true;
  }
  if (name == "BevelWidth") return IntegerProperty(value, &bevel_width_, error);
  if (name == "BorderWidth") return IntegerProperty(value, &border_width_, error);
  return TControl::SetProperty(name, value, context, error);
}

// The inset AlignControls gives an alClient child, so that it does not cover the bevels; it has to
// agree with what Paint draws.
int TPanel::FrameWidth() const {
  return core::PanelFrameWidth(border_width_, bevel_width_, bevel_outer_ != TBevelCut::bvNone,
                                 bevel_inner_ != TBevelCut::bvNone);
}

bool TPanel::CreateHandle(HWND parent_window, HFONT font, int* next_id) {
  const DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_GROUP;
  // The stored caption is never drawn, so its window has no text: a screen
  // reader, which announces a window by its text, would read out a name that
  // no one sees.
  if (!CreateControlWindow(kPanelClass, style, 0, "", parent_window, (*next_id)++)) return false;
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return TControl::CreateHandle(handle_, font, next_id);
}

LRESULT TPanel::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCPAINT:
      return 0;  // no frame, caption or scroll bar: nothing outside the client area
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also validates the update region; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(handle_, &ps);
      Paint(dc);
      EndPaint(handle_, &ps);
      return 0;
    }
    // The panel draws no text and keeps no font; CreateHandle hands the font to the children
    // itself.
    case WM_SETFONT:
      return 0;
    default:
      return TControl::WindowProc(message, wparam, lparam);
  }
}

namespace {

void FillLine(HDC dc, int left, int top, int right, int bottom, int color_index) {
  // FillRect leaves out the right and bottom edges, so a line one pixel wide runs from x to x + 1.
  // The system colour brushes belong to Windows and must not be deleted.
  RECT r{left, top, right, bottom};
  FillRect(dc, &r, GetSysColorBrush(color_index));
}

// One bevel of width 1 around r: top and left lines in top_color, right and
// bottom lines (with the top-right and bottom-left corners) in bottom_color.
void Bevel(HDC dc, RECT* r, TBevelCut cut) {
  // An absent bevel leaves r unchanged and so takes up no space.
  if (cut == TBevelCut::bvNone) return;
  const int top_color = cut == TBevelCut::bvRaised ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
  const int bottom_color = cut == TBevelCut::bvRaised ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
  // For r = (0, 0, 10, 10) the top line covers x 0 to 8, the right line is x = 9 and the bottom
  // line y = 9; r then becomes (1, 1, 9, 9).
  FillLine(dc, r->left, r->top, r->right - 1, r->top + 1, top_color);
  FillLine(dc, r->left, r->top, r->left + 1, r->bottom - 1, top_color);
  FillLine(dc, r->right - 1, r->top, r->right, r->bottom, bottom_color);
  FillLine(dc, r->left, r->bottom - 1, r->right, r->bottom, bottom_color);
  InflateRect(r, -1, -1);
}

}  // namespace

void TPanel::Paint(HDC dc) const {
  RECT r;
  GetClientRect(handle_, &r);
  // Each pass draws a ring one pixel wide and shrinks r, so the next ring falls just inside it.
  for (int i = 0; i < bevel_width_; ++i) Bevel(dc, &r, bevel_outer_);
  InflateRect(&r, -border_width_, -border_width_);
  for (int i = 0; i < bevel_width_; ++i) Bevel(dc, &r, bevel_inner_);
  // The face; the caption is left out, the picture child covers it all.
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
}

// ---------------------------------------------------------------- TImage

bool TImage::SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                         PropertyError* error) {
  if (name == "Picture.Data") {
    if (value.kind != core::ValueKind::kBinary) {
      error->message = "expected binary data";
      return false;
    }
    return LoadPicture(value.BinaryBytes(), error);
  }
  if (name == "Stretch") return BoolProperty(value, &stretch_, error);
  // The value must still be a Boolean, so a malformed layout is reported even for these names.
  bool ignored = false;
  // No effect on a picture that fills its area opaquely.
  if (name == "AutoSize" || name == "Center" || name == "Proportional" || name == "Transparent")
    return BoolProperty(value, &ignored, error);
  return TControl::SetProperty(name, value, context, error);
}

// Unwraps the bitmap file from the stored data, then locates header and pixels in it. No field
// changes until both steps succeed, so a rejected picture leaves the object as it was.
bool TImage::LoadPicture(core::ByteView data, PropertyError* error) {
  core::ByteView file;
  if (!core::FileInBitmapPictureData(data, &file, &error->message)) return false;
  core::DibView view;
  std::string problem;
  if (!core::LocateDib(file.data, file.size, &view, &problem)) {
    error->message = "bitmap: " + problem;
    return false;
  }
  // Whole 32-bit words, rounded up: 54 bytes take (54 + 3) / 4 = 14 words. The copy gives Paint an
  // aligned header, which the position in the file does not guarantee.
  info_.assign((view.info_size + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t), 0);
  std::memcpy(info_.data(), file.data + view.info_offset, view.info_size);
  // The pixels are not copied: the bytes behind the view must stay in place for as long as the
  // image can paint.
  bits_ = file.data + view.bits_offset;
  picture_width_ = view.width;
  picture_height_ = view.height;
  return true;
}

bool TImage::CreateHandle(HWND parent_window, HFONT font, int* next_id) {
  // A picture has no text of its own. Its window takes the caption of the
  // window it stands in, which is what a screen reader announces for it (the
  // system's accessibility proxy names a window by its text): the picture is
  // that window's own, as a banner is. The text is never drawn.
  HWND top = GetAncestor(parent_window, GA_ROOT);
  // One more than the length, for the terminating zero that GetWindowTextA writes; its result
  // leaves the zero out, so "Setup" needs 6 bytes and is cut back to 5. The top window must have
  // its caption by now.
  std::string caption(static_cast<std::size_t>(GetWindowTextLengthA(top)) + 1, '\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextA(top, &caption[0], static_cast<int>(caption.size()))));
  if (!CreateControlWindow(kImageClass, WS_CHILD | WS_CLIPSIBLINGS, 0, caption.c_str(), parent_window, (*next_id)++))
    return false;
  return TControl::CreateHandle(handle_, font, next_id);
}

LRESULT TImage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCPAINT:
      return 0;  // no frame, caption or scroll bar: nothing outside the client area
    case WM_ERASEBKGND:
      return 1;  // the picture is opaque and covers the whole area
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(handle_, &ps);
      Paint(dc);
      EndPaint(handle_, &ps);
      return 0;
    }
    default:
      return TControl::WindowProc(message, wparam, lparam);
  }
}

void TImage::Paint(HDC dc) const {
  RECT r;
  GetClientRect(handle_, &r);
  // An empty header means that no picture was loaded, so bits_ must not be used.
  if (info_.empty()) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  const int width = stretch_ ? r.right : picture_width_;
  const int height = stretch_ ? r.bottom : picture_height_;
  // Up to 256 colours, as with 8 bits on 1 plane, HALFTONE blends pixels; deeper displays use
  // COLORONCOLOR, which simply drops lines when shrinking.
  if (GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) <= 8) {
    SetStretchBltMode(dc, HALFTONE);
    // Windows requires the brush origin to be set after HALFTONE is chosen, or the dither pattern
    // may be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
  } else {
    SetStretchBltMode(dc, COLORONCOLOR);
  }
  StretchDIBits(dc, 0, 0, width, height, 0, 0, picture_width_, picture_height_, bits_,
                reinterpret_cast<const BITMAPINFO*>(info_.data()), DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace ui
