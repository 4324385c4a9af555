#pragma once
// What every window of the application does with the keyboard, whatever else it holds.

class QWidget;

namespace zorodi {

// Escape closes a tool window, as its "Close" button does. Dialogs have it from Qt already.
void close_on_escape(QWidget* window);

// Shows a window in front and active, so the keyboard goes to it at once: to the control the window gave
// the focus, or to its first one.
void show_with_focus(QWidget* window);

} // namespace zorodi
