#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QWidget>

class QFont;
class QTextBrowser;
class QPushButton;

namespace zorodi {

class LiveTextLabel;

// "Consolas" where it is installed, else the system's fixed-width font; 9 points.
QFont help_fixed_font();

// One read-only help window, kept above the main window but not modal: heading, grey subtitle, the text
// (the troubleshooting guide's Markdown shown formatted, copied as it is written) and "Close" (with "Copy
// to clipboard" and its status for the troubleshooting guide). Every press of a help button opens a new
// one; it deletes itself when closed.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(QWidget* parent, HelpTopic topic, const QString& title, const QString& text);

    const QString& text() const { return text_; }

private:
    void copy_to_clipboard();

    QString text_;
    QTextBrowser* area_ = nullptr;
    LiveTextLabel* copy_status_ = nullptr;
};

} // namespace zorodi
