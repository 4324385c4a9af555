#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace zorodi {

// The palette of every window of the application.
inline constexpr const char* COLOR_BG = "#EEF1F7";
inline constexpr const char* COLOR_CARD = "#FFFFFF";
inline constexpr const char* COLOR_BORDER = "#D7DCE8";
inline constexpr const char* COLOR_ACCENT = "#2F6690";
inline constexpr const char* COLOR_ACCENT_DK = "#204C6E";
inline constexpr const char* COLOR_TEXT = "#222633";
inline constexpr const char* COLOR_SUBTEXT = "#6B7280";
// The attention line of the queue panel.
inline constexpr const char* COLOR_ATTENTION = "#B3261E";

// Name of the dynamic property that selects a named style in the application style sheet:
// frames "Card"; labels "Sub", "Card", "CardSub"; buttons "Accent".
inline constexpr const char* STYLE_PROPERTY = "zstyle";

// "Segoe UI" where it is installed, else the platform's sans-serif family.
QString ui_font_family();

// A font of ui_font_family() at the given size. Every size is used as written, whatever the family: a
// wider family makes the window wider, never the text smaller.
QFont ui_font(double points, bool bold = false);

// Horizontal padding of a table heading, on each side.
inline constexpr int HEADING_PADDING_X = 4;
// Horizontal padding of a table cell, on each side.
inline constexpr int CELL_PADDING_X = 4;

// FONT_BASE, FONT_BASE_BOLD, FONT_HEADING, FONT_SECTION and the two fonts of the main window only.
QFont font_base();
QFont font_base_bold();
QFont font_heading();
QFont font_section();
QFont font_counter_value();
QFont font_footer_link();
// The heading of the Health Check tab.
QFont font_page_heading();

// The one application style sheet that realises the palette, the fonts and the named styles.
QString application_style_sheet();

// Fusion (a flat theme that honours custom colours and padding) under the style sheet. When Fusion
// cannot be created the current style stays and the style sheet applies as far as it can.
void apply_application_theme(QApplication& app);

} // namespace zorodi
