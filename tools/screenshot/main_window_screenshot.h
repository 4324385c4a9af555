#pragma once

#include <QString>

namespace zorodi {

// Builds the main window with a realistic sample of accounts, queue, log, a month of sends and what mailbox
// reading found, and saves a picture of it to png_path, of the "Replies and bounces" window to replies_png
// and of its Dashboard tab to dashboard_png when they are given; add_form_png and edit_form_png, when given,
// get the whole screen with that account form open after its IMAP login test. Needs a QApplication. Returns
// the process exit status: 0 when the files were written.
int render_main_window_screenshot(const QString& png_path, const QString& dashboard_png = {},
                                  const QString& replies_png = {}, const QString& add_form_png = {},
                                  const QString& edit_form_png = {});

} // namespace zorodi
