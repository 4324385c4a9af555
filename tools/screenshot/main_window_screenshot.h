#pragma once

#include <QString>

namespace zorodi {

// Builds the main window with a realistic sample of accounts, queue and log, and saves a picture of
// it to png_path. Needs a QApplication. Returns the process exit status: 0 when the file was written.
int render_main_window_screenshot(const QString& png_path);

} // namespace zorodi
