#include "zizedide_zorodi/ui/window_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace zorodi {

void close_on_escape(QWidget* window) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // Only while this window is the active one: Escape in the main window closes nothing.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

void show_with_focus(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    if (window->focusWidget())
        return;
    for (QWidget* next = window->nextInFocusChain(); next && next != window;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(window)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace zorodi
