// The message loop, one for the application and for a modal dialog: each
// message is offered first to the window it is for and to its parents
// (PreTranslateUpTheParents: the form's keys, a modal dialog's); one that
// none took is translated and dispatched.
#pragma once

namespace ui {

// Runs until done(data) is true (checked before each message; a null done
// never is) or a quit request comes. True when done ended it; false for a
// quit request, which a nested loop (one with done) posts again for the
// loop outside it.
bool RunMessageLoop(bool (*done)(void* data), void* data);

}  // namespace ui
