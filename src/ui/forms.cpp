#include "ui/forms.h"

#include <algorithm>
#include <cstring>

#include "core/pictures/picture_checks.h"
#include "ui/metrics.h"

namespace ui {

namespace {

// The first control id handed out; below it lie IDOK and IDCANCEL.
constexpr int kFirstControlId = 100;

std::unique_ptr<TControl> NewComponent(const std::string& class_name) {
  if (class_name == "TButton") return std::make_unique<TButton>();
  if (class_name == "TPanel") return std::make_unique<TPanel>();
  if (class_name == "TImage") return std::make_unique<TImage>();
  return nullptr;
}

bool ParseSystemColor(const std::string& ident, int* index) {
  static const struct {
    const char* name;
    int index;
  } kColors[] = {
      {"clBtnFace", COLOR_BTNFACE},         {"clBtnHighlight", COLOR_BTNHIGHLIGHT},
      {"clBtnShadow", COLOR_BTNSHADOW},     {"clWindowText", COLOR_WINDOWTEXT},
      {"clWindow", COLOR_WINDOW},           {"clBtnText", COLOR_BTNTEXT},
  };
  for (const auto& c : kColors) {
    if (ident == c.name) {
      *index = c.index;
      return true;
    }
  }
  return false;
}

bool ParseCharset(const std::string& ident, BYTE* charset) {
  if (ident == "DEFAULT_CHARSET") *charset = DEFAULT_CHARSET;
  else if (ident == "ANSI_CHARSET") *charset = ANSI_CHARSET;
  else return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TForm

TForm::TForm() {
  font_.lfCharSet = DEFAULT_CHARSET;
  font_.lfWeight = FW_NORMAL;
  std::strcpy(font_.lfFaceName, "MS Sans Serif");
  font_.lfHeight = -11;
}

TForm::~TForm() {
  // The derived form is gone by now: the window is taken from this object
  // (its procedure's pointer and the message loop's binding) before it is
  // destroyed, so the messages of its destruction (under Wine nine of them
  // for a shown form, from WM_WINDOWPOSCHANGING to WM_NCDESTROY) go to the
  // default procedure, never to a half-destroyed form. The controls are
  // still whole: their windows, the form window's children, go with it.
  if (handle_) {
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    UnbindWindow(handle_);
    DestroyWindow(handle_);
    handle_ = nullptr;
  }
  if (font_handle_) DeleteObject(font_handle_);
  if (icon_) DestroyIcon(icon_);
}

bool TForm::SetProperty(const std::string& name, const core::Value& value, LoadContext* context,
                        PropertyError* error) {
  if (name == "Left") return IntegerProperty(value, &stored_left_, error);
  if (name == "Top") return IntegerProperty(value, &stored_top_, error);
  if (name == "Caption") return TextProperty(value, &caption_, error);
  if (name == "ClientWidth") return IntegerProperty(value, &client_width_, error);
  if (name == "ClientHeight") return IntegerProperty(value, &client_height_, error);
  if (name == "PixelsPerInch") return IntegerProperty(value, &designed_pixels_per_inch_, error);
  if (name == "TextHeight") return IntegerProperty(value, &designed_text_height_, error);
  if (name == "BorderIcons") {
    if (value.kind != core::ValueKind::kSet) {
      error->message = "expected a set";
      return false;
    }
    system_menu_ = false;
    for (const auto& icon : value.names) {
      if (icon == "biSystemMenu") {
        system_menu_ = true;
      } else {
        error->message = "unsupported border icon " + icon;
        return false;
      }
    }
    return true;
  }
  if (name == "BorderStyle") {
    std::string ident;
    if (!IdentProperty(value, &ident, error)) return false;
    if (ident == "bsSingle") border_style_ = TBorderStyle::bsSingle;
    else if (ident == "bsSizeable") border_style_ = TBorderStyle::bsSizeable;
    else {
      error->message = "unsupported border style " + ident;
      return false;
    }
    return true;
  }
  if (name == "Color" || name == "Font.Color") {
    std::string ident;
    int index = 0;
    if (!IdentProperty(value, &ident, error)) return false;
    if (!ParseSystemColor(ident, &index)) {
      error->message = "unknown colour " + ident;
      return false;
    }
    if (name == "Color") color_ = index;
    return true;
  }
  if (name == "Font.Charset") {
    std::string ident;
    if (!IdentProperty(value, &ident, error)) return false;
    if (!ParseCharset(ident, &font_.lfCharSet)) {
      error->message = "unknown charset " + ident;
      return false;
    }
    return true;
  }
  if (name == "Font.Height") {
    int height = 0;
    if (!IntegerProperty(value, &height, error)) return false;
    font_.lfHeight = height;
    return true;
  }
  if (name == "Font.Name") {
    std::string face;
    if (!TextProperty(value, &face, error)) return false;
    if (face.size() >= LF_FACESIZE) {
      error->message = "face name too long";
      return false;
    }
    std::memset(font_.lfFaceName, 0, sizeof(font_.lfFaceName));
    std::memcpy(font_.lfFaceName, face.data(), face.size());
    return true;
  }
  if (name == "Font.Style") {
    if (value.kind != core::ValueKind::kSet) {
      error->message = "expected a set";
      return false;
    }
    font_.lfWeight = FW_NORMAL;
    font_.lfItalic = font_.lfUnderline = font_.lfStrikeOut = 0;
    for (const auto& style : value.names) {
      if (style == "fsBold") font_.lfWeight = FW_BOLD;
      else if (style == "fsItalic") font_.lfItalic = 1;
      else if (style == "fsUnderline") font_.lfUnderline = 1;
      else if (style == "fsStrikeOut") font_.lfStrikeOut = 1;
      else {
        error->message = "unknown font style " + style;
        return false;
      }
    }
    return true;
  }
  if (name == "Icon.Data") {
    if (value.kind != core::ValueKind::kBinary) {
      error->message = "expected binary data";
      return false;
    }
    const core::ByteView bytes = value.BinaryBytes();
    core::AssetProblem problem;
    if (!core::CheckIcon(bytes.data, bytes.size, &problem)) {
      error->message = "icon: " + problem.ToString();
      return false;
    }
    icon_file_.assign(reinterpret_cast<const char*>(bytes.data), bytes.size);
    return true;
  }
  if (name == "OnShow") {
    std::string handler;
    if (!IdentProperty(value, &handler, error)) return false;
    if (!context->ResolveHandler(handler, &OnShow)) {
      error->message = "no published method " + handler;
      return false;
    }
    return true;
  }
  if (name == "OldCreateOrder") {
    bool ignored = false;  // no create or destroy event is ever bound
    return BoolProperty(value, &ignored, error);
  }
  return TControl::SetProperty(name, value, context, error);
}

bool TForm::ResolveHandler(const std::string& name, TNotifyEvent* handler) {
  std::size_t count = 0;
  const PublishedMethod* methods = PublishedMethods(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (name == methods[i].name) {
      handler->target = this;
      handler->code = methods[i].code;
      return true;
    }
  }
  return false;
}

bool TForm::ApplyProperties(TControl* control, const core::Object& object, LoadError* error) {
  for (const auto& property : object.properties) {
    PropertyError problem;
    if (!control->SetProperty(property.name, property.value, this, &problem)) {
      error->message = object.name + "." + property.name + ": " + problem.message;
      return false;
    }
  }
  return true;
}

bool TForm::BindField(TControl* component, LoadError* error) {
  std::size_t count = 0;
  const PublishedField* fields = PublishedFields(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (component->Name() != fields[i].name) continue;
    if (std::strcmp(component->ClassName(), fields[i].class_name) != 0) {
      error->message = component->Name() + ": stored as " + component->ClassName() + ", declared as " +
                       fields[i].class_name;
      return false;
    }
    if (fields[i].get(this)) {
      error->message = component->Name() + ": stored twice";
      return false;
    }
    fields[i].assign(this, component);
    return true;
  }
  error->message = component->Name() + ": no published field of that name in " + ClassName();
  return false;
}

bool TForm::LoadChildren(const core::Object& object, TControl* parent, LoadError* error) {
  for (const auto& child : object.children) {
    std::unique_ptr<TControl> component = NewComponent(child.class_name);
    if (!component) {
      error->message = child.name + ": unknown class " + child.class_name;
      return false;
    }
    component->SetName(child.name);
    if (!ApplyProperties(component.get(), child, error)) return false;
    TControl* added = parent->AddControl(std::move(component));
    if (!BindField(added, error)) return false;
    if (!LoadChildren(child, added, error)) return false;
  }
  return true;
}

bool TForm::Load(const std::uint8_t* stream, std::size_t size, TFormHost* host, LoadError* error) {
  host_ = host;
  core::Object root;
  core::StreamError stream_error;
  // The pictures stay where they are in the stream: no copy of the banner.
  if (!core::ReadFormStream(stream, size, &root, &stream_error, core::BinaryStorage::kInPlace)) {
    error->message = stream_error.ToString();
    return false;
  }
  if (root.class_name != ClassName()) {
    error->message = "stored class " + root.class_name + " is not " + ClassName();
    return false;
  }
  SetName(root.name);
  if (!ApplyProperties(this, root, error)) return false;
  if (!LoadChildren(root, this, error)) return false;
  std::size_t count = 0;
  const PublishedField* fields = PublishedFields(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!fields[i].get(this)) {
      error->message = std::string(fields[i].name) + ": missing from the stored layout";
      return false;
    }
  }
  Rescale();
  return CreateWindows(error);
}

void TForm::Rescale() {
  font_.lfHeight = core::FontHeightAt(font_.lfHeight, designed_pixels_per_inch_, ScreenPixelsPerInch());
  font_handle_ = CreateFontIndirectA(&font_);
  const int measured = TextHeightOf(font_handle_);
  if (designed_text_height_ > 0 && measured > 0 && measured != designed_text_height_) {
    const core::Size client =
        core::ScaleSize(core::Size{client_width_, client_height_}, measured, designed_text_height_);
    client_width_ = client.width;
    client_height_ = client.height;
    for (const auto& child : Controls()) child->ScaleBy(measured, designed_text_height_);
  }
}

namespace {

// What FindFocusable asks of a window, asked of a control before its window
// exists: enabled itself, and visible with every parent up to the form.
bool CanTakeFocusOnceShown(const TControl* control) {
  if (!control->Enabled()) return false;
  for (const TControl* c = control; c && c->Parent(); c = c->Parent()) {
    if (!c->Visible()) return false;
  }
  return true;
}

}  // namespace

bool TForm::CreateWindows(LoadError* error) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!RegisterControlClasses(instance)) {
    error->message = "cannot register the control classes";
    return false;
  }
  // The window icon goes into the window class: the window then has it from
  // its creation on, and no WM_SETICON round through the window manager
  // follows (two of them cost some milliseconds of the start under Wine).
  // That icon belongs to the class, which lives as long as the process: no
  // form destroys it, so a later window of the class never shows a destroyed
  // icon. A form of a class registered before (by an earlier form) makes an
  // icon of its own, which it gives to its window and destroys with it.
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  const bool class_known = GetClassInfoExA(instance, ClassName(), &wc) != FALSE;
  HICON icon = nullptr;
  if (!icon_file_.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon_file_.data());
    std::vector<std::uint8_t> image = core::IconImage(bytes, icon_file_.size());
    icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, 32, 32,
                                    LR_DEFAULTCOLOR);
  }
  if (class_known) {
    icon_ = icon;
  } else {
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = ClassName();
    if (!RegisterClassExA(&wc)) {
      if (icon) DestroyIcon(icon);
      error->message = "cannot register the window class";
      return false;
    }
  }
  // The form's bounds, for the alignment of its children, are its client area.
  StoreBounds(core::Rect{0, 0, client_width_, client_height_});
  DWORD style = WS_CLIPCHILDREN | WS_CAPTION;
  if (border_style_ == TBorderStyle::bsSizeable) style |= WS_THICKFRAME;
  if (system_menu_) style |= WS_SYSMENU;
  HWND owner = host_ ? host_->OwnerWindow() : nullptr;
  // Created hidden, at the stored place, with the outer size that the client
  // size and the frame the system draws for this style give.
  RECT outer{0, 0, client_width_, client_height_};
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  if (!CreateWindowExA(0, ClassName(), caption_.c_str(), style, stored_left_, stored_top_, outer.right - outer.left,
                       outer.bottom - outer.top, owner, nullptr, instance, static_cast<TControl*>(this))) {
    error->message = "cannot create the window";
    return false;
  }
  // The system may add styles of its own at creation; where they change the
  // frame, the size follows them.
  RECT framed{0, 0, client_width_, client_height_};
  AdjustWindowRectEx(&framed, static_cast<DWORD>(GetWindowLongA(handle_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(handle_, GWL_EXSTYLE)));
  if (framed.right - framed.left != outer.right - outer.left || framed.bottom - framed.top != outer.bottom - outer.top)
    SetWindowPos(handle_, nullptr, 0, 0, framed.right - framed.left, framed.bottom - framed.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A class registered before (by an earlier form of this class) has another
  // form's icon, or none: this window's own goes in directly.
  if (class_known && icon_) {
    SendMessageA(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageA(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  AlignControls();
  // The first activation gives the focus to the first tab stop that can take
  // it, and the default look follows the focus. That button is created with
  // the look already: a button's style changed later costs a round through
  // the window system during the first activation.
  std::vector<TControl*> stops;
  CollectTabStops(this, &stops);
  for (TControl* stop : stops) {
    if (!CanTakeFocusOnceShown(stop)) continue;
    if (TButton* button = stop->AsButton()) button->SetDefaultLook(true);
    break;
  }
  int next_id = kFirstControlId;
  if (!TControl::CreateHandle(handle_, font_handle_, &next_id)) {
    error->message = "cannot create the controls";
    return false;
  }
  return true;
}

int TForm::Left() const {
  RECT r;
  GetWindowRect(handle_, &r);
  return r.left;
}

int TForm::Top() const {
  RECT r;
  GetWindowRect(handle_, &r);
  return r.top;
}

int TForm::Width() const {
  RECT r;
  GetWindowRect(handle_, &r);
  return r.right - r.left;
}

int TForm::Height() const {
  RECT r;
  GetWindowRect(handle_, &r);
  return r.bottom - r.top;
}

void TForm::SetLeft(int left) {
  if (left == Left()) return;
  SetWindowPos(handle_, nullptr, left, Top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetTop(int top) {
  if (top == Top()) return;
  SetWindowPos(handle_, nullptr, Left(), top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show() {
  if (shown_) return;
  if (host_) host_->FormShowing(this, true);
  // Runs while the window is still invisible, after it has its final size.
  OnShow(this);
  int command = SW_SHOWNORMAL;
  if (window_state_ == TWindowState::wsMaximized) command = SW_SHOWMAXIMIZED;
  else if (window_state_ == TWindowState::wsMinimized) command = SW_SHOWMINNOACTIVE;
  shown_ = true;
  ShowWindow(handle_, command);
}

void TForm::Hide() {
  if (!shown_) return;
  shown_ = false;
  ShowWindow(handle_, SW_HIDE);
  if (host_) host_->FormShowing(this, false);
}

void TForm::Close() {
  // No handler may refuse or change a close. The window stays as it is
  // until the message loop takes the quit request.
  if (!host_ || !host_->CloseForm(this)) Hide();
}

void TForm::CollectTabStops(TControl* control, std::vector<TControl*>* out) const {
  std::vector<TControl*> children;
  for (const auto& child : control->Controls()) children.push_back(child.get());
  std::stable_sort(children.begin(), children.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TControl* child : children) {
    if (child->TabStop()) out->push_back(child);
    CollectTabStops(child, out);
  }
}

// The next control in tab order after `from` (or the first, when from is
// null) that is a visible, enabled tab stop, wrapping around.
TControl* TForm::FindFocusable(TControl* from, bool forward) const {
  std::vector<TControl*> stops;
  CollectTabStops(const_cast<TForm*>(this), &stops);
  if (stops.empty()) return nullptr;
  const std::size_t n = stops.size();
  std::size_t start = forward ? n - 1 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (stops[i] == from) start = i;
  }
  for (std::size_t step = 1; step <= n; ++step) {
    TControl* candidate = stops[forward ? (start + step) % n : (start + n - step) % n];
    if (candidate->Handle() && IsWindowVisible(candidate->Handle()) && IsWindowEnabled(candidate->Handle()))
      return candidate;
  }
  return nullptr;
}

void TForm::FocusControl(TControl* control) {
  if (control && control->Handle()) SetFocus(control->Handle());
}

namespace {

TControl* FindByHandle(TControl* control, HWND hwnd) {
  if (!hwnd) return nullptr;
  if (control->Handle() == hwnd) return control;
  for (const auto& child : control->Controls()) {
    if (TControl* found = FindByHandle(child.get(), hwnd)) return found;
  }
  return nullptr;
}

void SetDefaultLooks(TControl* control, HWND focused) {
  for (const auto& child : control->Controls()) {
    if (TButton* button = child->AsButton()) button->SetDefaultLook(button->Handle() == focused);
    SetDefaultLooks(child.get(), focused);
  }
}

bool DialogCharIn(TControl* control, char c) {
  for (const auto& child : control->Controls()) {
    if (child->DialogChar(c) || DialogCharIn(child.get(), c)) return true;
  }
  return false;
}

}  // namespace

void TForm::UpdateDefaultLook(HWND focused) {
  // Neither button is a default button by itself: the heavier frame, and
  // with it Enter, follow the focus.
  SetDefaultLooks(this, focused);
}

bool TForm::RouteCommand(WPARAM wparam, LPARAM lparam) {
  // Only notifications from our own controls count. The dialog manager
  // sends IDOK and IDCANCEL for Enter and Esc with no control: ignored.
  TControl* control = FindByHandle(this, reinterpret_cast<HWND>(lparam));
  TButton* button = control ? control->AsButton() : nullptr;
  if (!button) return false;
  switch (HIWORD(wparam)) {
    case BN_CLICKED:
      button->Click();
      return true;
    case BN_SETFOCUS:
      UpdateDefaultLook(button->Handle());
      return true;
    default:
      return false;
  }
}

bool TForm::PreTranslateMessage(MSG& msg) {
  // Asked for an owned window's message too: only the form's own are taken.
  if (!handle_ || (msg.hwnd != handle_ && !IsChild(handle_, msg.hwnd))) return false;
  if (double_byte_.IsHalf(msg)) {
    DispatchMessageA(&msg);
    return true;
  }
  if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
    // A letter with or without Alt presses the button it marks: no control
    // of ours takes character input.
    if (DialogCharIn(this, static_cast<char>(msg.wParam))) return true;
  }
  return IsDialogMessageA(handle_, &msg) != FALSE;
}

LRESULT TForm::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(handle_, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, GetSysColorBrush(color_));
      return 1;
    }
    case WM_COMMAND:
      if (RouteCommand(wparam, lparam)) return 0;
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(handle_, focus)) saved_focus_ = focus;
      } else if (!HIWORD(wparam)) {
        // Activated and not minimised: the focus goes back where it was, or
        // to the first tab stop.
        TControl* target = FindByHandle(this, saved_focus_);
        if (!target) target = FindFocusable(nullptr, true);
        FocusControl(target);
      }
      return 0;
    case WM_SETFOCUS: {
      TControl* target = FindByHandle(this, saved_focus_);
      if (!target) target = FindFocusable(nullptr, true);
      FocusControl(target);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // The dialog manager asks for the next control on Tab, Shift+Tab and
      // the arrow keys.
      TControl* target = nullptr;
      if (LOWORD(lparam)) {
        target = FindByHandle(this, reinterpret_cast<HWND>(wparam));
      } else {
        target = FindFocusable(FindByHandle(this, GetFocus()), wparam == 0);
      }
      FocusControl(target);
      return 0;
    }
    case DM_GETDEFID: {
      // The default button is the one with the focus. The dialog manager
      // asks after it moves the focus: under Wine, IsDialogMessage on Tab in
      // a window that is no dialog sets the focus, takes the default look off
      // every button, and gives it back only to the button named here.
      TControl* focused = FindByHandle(this, GetFocus());
      if (focused && focused->AsButton()) return MAKELRESULT(GetDlgCtrlID(focused->Handle()), DC_HASDEFID);
      return 0;
    }
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      break;
  }
  return TControl::WindowProc(message, wparam, lparam);
}

}  // namespace ui
