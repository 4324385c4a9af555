#pragma once

#include <QString>

namespace zorodi {

// Builds the main window with a realistic sample of accounts, queue, log and a month of sends, and saves
// a picture of it to png_path, and of its Dashboard tab to dashboard_png when one is given. Needs a
// QApplication. Returns the process exit status: 0 when the files were written.
int render_main_window_screenshot(const QString& png_path, const QString& dashboard_png = {});

} // namespace zorodi
