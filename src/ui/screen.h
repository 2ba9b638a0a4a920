// The screen object.
#pragma once

namespace ui {

// The screen: the primary display's size, read afresh each time.
class TScreen {
 public:
  int Width() const;
  int Height() const;
};

extern TScreen* Screen;

}  // namespace ui
