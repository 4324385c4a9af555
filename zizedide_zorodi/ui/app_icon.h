#pragma once

#include <QString>

class QWidget;

namespace zorodi {

// Where an icon file of icons/ is found: beside the executable first (an installed copy), then in
// the source tree of this build. Empty when neither holds it.
QString find_icon_file(const QString& file_name);

// The ICO becomes the icon of the window and its taskbar entry; the PNG joins it and becomes the
// default icon of every window opened later. A missing or unreadable file changes nothing and says
// nothing; the other file still applies.
void apply_window_icons(QWidget* window, const QString& ico_path, const QString& png_path);

} // namespace zorodi
