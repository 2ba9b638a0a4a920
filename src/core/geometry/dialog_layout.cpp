/*
 * Works out a dialog's geometry by plain arithmetic: the icon and message ask for one width, the
 * button row for another, and the client area takes the larger.
 */
#include "core/geometry/dialog_layout.h"

namespace core {

DialogLayout LayOutDialog(const DialogMetrics& m) {
  DialogLayout out;
  out.icon = Rect{m.margin_x, m.margin_y, m.icon.width, m.icon.height};
  out.text = Rect{m.margin_x + m.icon.width + m.icon_gap, m.margin_y, m.text.width, m.text.height};
  const int content_height = m.icon.height > m.text.height ? m.icon.height : m.text.height;
  // There is one gap fewer than buttons: three of width 75 with gaps of 6 take 237. The test keeps
  // zero buttons from counting a gap of -1.
  const int row_width = m.button_count * m.button.width + (m.button_count > 0 ? (m.button_count - 1) * m.button_gap : 0);
  const int content_width = out.text.right() + m.margin_x;
  const int row_outer = row_width + 2 * m.margin_x;
  out.client.width = content_width > row_outer ? content_width : row_outer;
  const int row_top = m.margin_y + content_height + m.row_gap;
  out.client.height = row_top + m.button.height + m.margin_y;
  out.first_button = Rect{(out.client.width - row_width) / 2, row_top, m.button.width, m.button.height};
  return out;
}

int MessageWrapWidth(int screen_width) { return screen_width / 2; }

Point CentreOnScreen(int screen_width, int screen_height, int width, int height) {
  Point p{(screen_width - width) / 2, (screen_height - height) / 2};
  // A width of 1000 on a screen of 800 gives -100; 0 keeps the left edge visible.
  if (p.x < 0) p.x = 0;
  if (p.y < 0) p.y = 0;
  return p;
}

}  // namespace core
