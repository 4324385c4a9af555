/*
 * Sets the look of the application from one font family, one set of colours and a Qt style sheet
 * built from both. ui_font_family picks the family once and feeds two routes, QFont objects
 * through ui_font and style sheet text through font_rule, so a size used in both must be changed
 * in both. application_style_sheet only builds text; apply_application_theme installs it after the
 * style, the palette and the base font. A QApplication must exist before the first font is asked
 * for, because the font database needs it.
 */
#include "zizedide_zorodi/ui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace zorodi {

namespace {

QFont make_font(int points, bool bold) {
    return ui_font(points, bold);
}

// The style sheet twin of ui_font: font_rule(9, false) gives font-family: "Segoe UI"; font-size:
// 9pt; font-weight: normal; where that family is installed. The closing semicolon lets a rule add
// more declarations after it, as FooterLink does.
QString font_rule(int points, bool bold) {
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3;")
        .arg(ui_font_family())
        .arg(points)
        .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"));
}

// Returns a QString because the form of arg() that fills several markers in one call takes
// strings, not char pointers.
QString c(const char* color) {
    return QString::fromLatin1(color);
}

} // namespace

QString ui_font_family() {
    // Worked out on the first call and kept until the program ends, so a font installed later is
    // not noticed and the QFont and style sheet routes cannot disagree.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Segoe UI");
        if (QFontDatabase::families().contains(wanted, Qt::CaseInsensitive)) {
            return wanted;
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont ui_font(double points, bool bold) {
    QFont font(ui_font_family());
    // The size must be above zero; fractions are kept, which the integer setter would not allow.
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont font_base() {
    return make_font(9, false);
}
QFont font_base_bold() {
    return make_font(9, true);
}
QFont font_heading() {
    return make_font(10, true);
}
QFont font_section() {
    return make_font(8, true);
}
QFont font_counter_value() {
    return make_font(16, true);
}
QFont font_page_heading() {
    return make_font(13, true);
}

QFont font_footer_link() {
    QFont font = make_font(8, false);
    // ui_font has no underline setting. The FooterLink style states the same underline as
    // text-decoration, so the two change together.
    font.setUnderline(true);
    return font;
}

QString application_style_sheet() {
    const QString base = font_rule(9, false);
    const QString base_bold = font_rule(9, true);
    const QString heading = font_rule(10, true);
    const QString section = font_rule(8, true);

    // Named styles are chosen with the zstyle property; a widget without it gets its kind's default.
    QString sheet;
    // Each rule numbers its own markers from %1. Between rules of equal weight the later one wins,
    // so the order of the lines below matters.
    sheet += QStringLiteral("QMainWindow, QDialog { background: %1; }\n").arg(c(COLOR_BG));
    // A plain type selector also matches subclasses, so this reaches every widget. It sets no
    // background; the rules for each kind do that.
    sheet += QStringLiteral("QWidget { color: %1; %2 }\n").arg(c(COLOR_TEXT), base);

    // The leading dot limits the rule to QFrame itself. Without it labels and scroll areas, which
    // derive from QFrame, would match too.
    sheet += QStringLiteral(".QFrame { background: %1; }\n").arg(c(COLOR_BG));
    // Qt reads the property when it polishes the widget, so zstyle has to be set before that; a
    // later change shows only after the widget is polished again. The name repeats the value of
    // STYLE_PROPERTY.
    sheet += QStringLiteral(".QFrame[zstyle=\"Card\"] { background: %1; border: 1px solid %2; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_BORDER));
    sheet += QStringLiteral(".QFrame[zstyle=\"CardInner\"] { background: %1; border: none; }\n")
                 .arg(c(COLOR_CARD));
    sheet += QStringLiteral(".QFrame[zstyle=\"Separator\"] { background: %1; border: none; }\n")
                 .arg(c(COLOR_BORDER));

    // The background is the page colour, so a label placed on a card needs one of the card styles
    // or it shows as a grey box.
    sheet += QStringLiteral("QLabel { background: %1; color: %2; border: none; %3 }\n")
                 .arg(c(COLOR_BG), c(COLOR_TEXT), base);
    sheet += QStringLiteral("QLabel[zstyle=\"Sub\"] { background: %1; color: %2; }\n")
                 .arg(c(COLOR_BG), c(COLOR_SUBTEXT));
    sheet += QStringLiteral("QLabel[zstyle=\"Card\"] { background: %1; color: %2; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_TEXT));
    sheet += QStringLiteral("QLabel[zstyle=\"CardSub\"] { background: %1; color: %2; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_SUBTEXT));
    // Labels of the main window with their own colour and font on a card.
    sheet += QStringLiteral("QLabel[zstyle=\"Section\"] { background: %1; color: %2; %3 }\n")
                 .arg(c(COLOR_CARD), c(COLOR_SUBTEXT), section);
    sheet += QStringLiteral("QLabel[zstyle=\"Status\"] { background: %1; color: %2; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_ACCENT_DK));
    sheet += QStringLiteral("QLabel[zstyle=\"CounterValue\"] { background: %1; color: %2; %3 }\n")
                 .arg(c(COLOR_CARD), c(COLOR_ACCENT_DK), font_rule(16, true));
    sheet += QStringLiteral("QLabel[zstyle=\"Attention\"] { background: %1; color: %2; %3 }\n")
                 .arg(c(COLOR_CARD), c(COLOR_ATTENTION), base_bold);
    sheet += QStringLiteral("QLabel[zstyle=\"PageHeading\"] { background: %1; color: %2; %3 }\n")
                 .arg(c(COLOR_BG), c(COLOR_TEXT), font_rule(13, true));
    // The transparent border reserves the pixel that the dotted focus border takes, so the text
    // does not shift when the link gains focus. One argument fills both uses of %2.
    sheet += QStringLiteral("QLabel[zstyle=\"FooterLink\"] { background: %1; color: %2; "
                            "%3 text-decoration: underline; border: 1px solid transparent; }\n"
                            "QLabel[zstyle=\"FooterLink\"]:focus { border: 1px dotted %2; }\n")
                 .arg(c(COLOR_BG), c(COLOR_ACCENT), font_rule(8, false));

    sheet += QStringLiteral("QPushButton { background: #E4E8F0; color: %1; border: none; "
                            "padding: 6px 9px; %2 }\n")
                 .arg(c(COLOR_TEXT), base);
    sheet += QStringLiteral("QPushButton:hover { background: #D6DCEA; }\n");
    sheet += QStringLiteral("QPushButton:disabled { color: #A3A9B6; }\n");
    // This weighs the same as QPushButton:hover and QPushButton:disabled, one type plus one
    // condition, and wins over them by coming later. That is why Accent needs its own hover and
    // disabled rules below.
    sheet += QStringLiteral("QPushButton[zstyle=\"Accent\"] { background: %1; color: white; "
                            "padding: 7px 9px; %2 }\n")
                 .arg(c(COLOR_ACCENT), base_bold);
    sheet +=
        QStringLiteral("QPushButton[zstyle=\"Accent\"]:hover { background: %1; }\n").arg(c(COLOR_ACCENT_DK));
    sheet += QStringLiteral("QPushButton[zstyle=\"Accent\"]:disabled { background: #9FB5C8; "
                            "color: #EEF1F7; }\n");

    sheet += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; "
                            "border: 1px solid %3; selection-background-color: %4; "
                            "selection-color: white; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_TEXT), c(COLOR_BORDER), c(COLOR_ACCENT));
    sheet += QStringLiteral("QLineEdit { padding: 3px 4px; }\n");
    sheet += QStringLiteral("QLineEdit:read-only { color: %1; }\n").arg(c(COLOR_TEXT));
    // The drop-down list is a separate view inside the combo box, hence the descendant selector,
    // which outweighs the plain QListView rule further down.
    sheet += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; "
                            "selection-background-color: %3; selection-color: white; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_TEXT), c(COLOR_ACCENT));
    sheet += QStringLiteral("QCheckBox { background: %1; color: %2; }\n").arg(c(COLOR_CARD), c(COLOR_TEXT));

    // Labelled frames: a white card with a thin border and its title on the top edge.
    // The title sits in the top margin, above the panel's own inner padding.
    sheet += QStringLiteral("QGroupBox { background: %1; border: 1px solid %2; margin-top: 9px; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_BORDER));
    sheet += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
                            "left: 10px; padding: 0px 4px; background: %1; color: %2; %3 }\n")
                 .arg(c(COLOR_CARD), c(COLOR_TEXT), heading);

    sheet += QStringLiteral("QTreeView, QTableView, QListView { background: %1; color: %2; border: none; "
                            "selection-background-color: %3; selection-color: white; "
                            "outline: 0; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_TEXT), c(COLOR_ACCENT));
    // The 24px equals TextTable::ROW_HEIGHT but is written out here, so both must change together.
    // With a padding of 4 on each side, a text 50 pixels wide needs a cell of 58.
    sheet += QStringLiteral(
                 "QTreeView::item, QTableView::item { height: 24px; padding: 0px %1px; border: none; }\n")
                 .arg(CELL_PADDING_X);
    sheet += QStringLiteral(
                 "QTreeView::item:selected, QTableView::item:selected { background: %1; color: white; }\n")
                 .arg(c(COLOR_ACCENT));
    sheet += QStringLiteral("QHeaderView { background: #EEF0F6; border: none; }\n");
    // The arguments are chained because one is a number. Each arg() fills the lowest marker left,
    // so their order must stay colour, padding, font.
    sheet += QStringLiteral("QHeaderView::section { background: #EEF0F6; color: %1; border: none; "
                            "padding: 5px %2px; %3 }\n")
                 .arg(c(COLOR_SUBTEXT))
                 .arg(HEADING_PADDING_X)
                 .arg(section);
    sheet += QStringLiteral("QHeaderView::section:hover { background: #E4E8F2; }\n");

    // The single argument fills all four uses of %1. The handle's border has the colour of the
    // track, so a 12px bar shows a 10px handle. Lines of zero size remove the arrow buttons, and
    // the 24px minimum keeps the handle large enough to grab in a long list.
    sheet +=
        QStringLiteral("QScrollBar:vertical { background: %1; width: 12px; margin: 0px; border: none; }\n"
                       "QScrollBar:horizontal { background: %1; height: 12px; margin: 0px; "
                       "border: none; }\n"
                       "QScrollBar::handle { background: #DDE3EF; border: 1px solid %1; }\n"
                       "QScrollBar::handle:hover { background: #CCD4E4; }\n"
                       "QScrollBar::handle:vertical { min-height: 24px; }\n"
                       "QScrollBar::handle:horizontal { min-width: 24px; }\n"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; "
                       "border: none; }\n"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: %1; }\n")
            .arg(c(COLOR_BG));

    sheet += QStringLiteral("QTabWidget::pane { border: none; background: %1; }\n").arg(c(COLOR_BG));
    sheet += QStringLiteral("QTabWidget::tab-bar { left: 4px; }\n");
    sheet += QStringLiteral("QTabBar { background: %1; }\n").arg(c(COLOR_BG));
    // The selected tab stands taller than the others, as on a notebook.
    sheet += QStringLiteral("QTabBar::tab { background: #DDE3EF; color: %1; border: none; "
                            "padding: 9px 18px; margin-top: 9px; margin-right: 2px; %2 }\n")
                 .arg(c(COLOR_SUBTEXT), base);
    // Vertical padding of 12 + 12 against 9 + 9 makes this tab 6px taller, and the top margin of 6
    // against 9 takes back 3, so it needs 3px more in all, font aside.
    sheet += QStringLiteral("QTabBar::tab:selected { background: %1; color: %2; padding: 12px 24px; "
                            "margin-top: 6px; %3 }\n")
                 .arg(c(COLOR_CARD), c(COLOR_ACCENT_DK), base_bold);

    sheet += QStringLiteral("QScrollArea { background: %1; border: none; }\n").arg(c(COLOR_CARD));
    sheet += QStringLiteral("QScrollArea[zstyle=\"Plain\"] { background: %1; }\n").arg(c(COLOR_BG));
    // Overrides the page background that the QLabel rule gives, so the texts of a message box take
    // on whatever lies behind them.
    sheet += QStringLiteral("QMessageBox QLabel { background: transparent; }\n");
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; }\n")
                 .arg(c(COLOR_CARD), c(COLOR_TEXT), c(COLOR_BORDER));
    return sheet;
}

void apply_application_theme(QApplication& app) {
    // create() returns null for a style it cannot supply. setStyle takes ownership, so the pointer
    // is not deleted here.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    // Read after the style is set and then changed in place, so the roles not named below keep
    // their current colours.
    QPalette palette = app.palette();
    // setColor without a colour group sets the active, inactive and disabled groups alike, so
    // these colours hold for disabled widgets unless the style sheet says otherwise.
    palette.setColor(QPalette::Window, QColor(c(COLOR_BG)));
    palette.setColor(QPalette::WindowText, QColor(c(COLOR_TEXT)));
    palette.setColor(QPalette::Base, QColor(c(COLOR_CARD)));
    palette.setColor(QPalette::Text, QColor(c(COLOR_TEXT)));
    // The same grey as the QPushButton rule of the style sheet; change both together.
    palette.setColor(QPalette::Button, QColor(QStringLiteral("#E4E8F0")));
    palette.setColor(QPalette::ButtonText, QColor(c(COLOR_TEXT)));
    palette.setColor(QPalette::Highlight, QColor(c(COLOR_ACCENT)));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, QColor(c(COLOR_ACCENT)));
    palette.setColor(QPalette::PlaceholderText, QColor(c(COLOR_SUBTEXT)));
    app.setPalette(palette);
    app.setFont(font_base());
    app.setStyleSheet(application_style_sheet());
}

} // namespace zorodi
