// Size and place of a message dialog: an icon at the top left, the message
// to its right, one centred row of equal buttons below both.
#pragma once

#include "core/geometry/geometry.h"

namespace core {

struct DialogMetrics {
  Size icon;          // 32 x 32
  Size text;          // the message as wrapped
  Size button;        // every button has this size
  int button_count = 0;
  int margin_x = 0;   // from the client edges, left and right
  int margin_y = 0;   // from the client edges, top and bottom
  int icon_gap = 0;   // between the icon and the message
  int button_gap = 0; // between two buttons
  int row_gap = 0;    // between the icon or message and the buttons
};

struct DialogLayout {
  Size client;
  Rect icon;
  Rect text;
  Rect first_button;  // the others follow to its right, button_gap apart
};

DialogLayout LayOutDialog(const DialogMetrics& m);

// The widest a message may be before it wraps: half the screen's width.
int MessageWrapWidth(int screen_width);

// Centred on a screen (or monitor) of the given size: integer division,
// and 0 where the dialog is larger than the screen.
Point CentreOnScreen(int screen_width, int screen_height, int width, int height);

}  // namespace core
