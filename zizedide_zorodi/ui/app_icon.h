#pragma once

#include <QString>

class QWidget;

namespace zorodi {

// Folder below an installation prefix that holds the icons (<prefix>/share/corvane-zizedide-zorodi).
inline constexpr const char* SHARE_FOLDER_NAME = "corvane-zizedide-zorodi";

// The first of these folders that holds icons/corvane_app.ico: app_dir (icons beside the executable),
// app_dir/../share/corvane-zizedide-zorodi (an installed tree) and source_dir (a development build);
// app_dir when none does.
QString resource_base_for(const QString& app_dir, const QString& source_dir);

// The resource base of this run joined with relative_path ("icons/icon_256.png"); does not check that the
// file exists.
QString resource_path(const QString& relative_path);

// resource_path() of an icon file of icons/; empty when that is not a file.
QString find_icon_file(const QString& file_name);

// The ICO becomes the icon of the window and its taskbar entry; the PNG joins it and becomes the
// default icon of every window opened later. A missing or unreadable file changes nothing and says
// nothing; the other file still applies.
void apply_window_icons(QWidget* window, const QString& ico_path, const QString& png_path);

} // namespace zorodi
