/*
 * Builds the application's main window, a command column beside the work area on one tab and the
 * health and dashboard panels on two more, and relays between its widgets and the rest of the
 * program. User actions leave as signals, while texts, rows and states come in through setters
 * that write to widgets kept in members. Those members are filled while the constructor builds the
 * tabs, before anything is measured or placed. The geometry methods work together on fitting the
 * content to the screen and the log to the space left, and the open methods create dialogs and
 * windows and mostly return handles to them.
 */
#include "zizedide_zorodi/ui/main_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/accounts/add_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/edit_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/import_progress_dialog.h"
#include "zizedide_zorodi/ui/app_icon.h"
#include "zizedide_zorodi/ui/campaigns/campaign_manager_dialog.h"
#include "zizedide_zorodi/ui/command_column.h"
#include "zizedide_zorodi/ui/content_scroll_area.h"
#include "zizedide_zorodi/ui/domain_caps/domain_caps_window.h"
#include "zizedide_zorodi/ui/flow_layout.h"
#include "zizedide_zorodi/ui/health/dns_panel.h"
#include "zizedide_zorodi/ui/health/health_panel.h"
#include "zizedide_zorodi/ui/help/help_window.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"
#include "zizedide_zorodi/ui/queue/add_message_dialog.h"
#include "zizedide_zorodi/ui/queue/message_window.h"
#include "zizedide_zorodi/ui/queue/resolve_window.h"
#include "zizedide_zorodi/ui/suppression/suppression_window.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/update/update_dialog.h"
#include "zizedide_zorodi/ui/widget_helpers.h"
#include "zizedide_zorodi/ui/window_keys.h"
#include "zizedide_zorodi/ui/window_requests.h"
#include "zizedide_zorodi/ui/dashboard/dashboard_panel.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace zorodi {

namespace {

// The window opens at least this large where the screen has room, and larger if its content asks
// for more. The minimum below wins even over a smaller screen.
constexpr int WINDOW_WIDTH = 1040;
constexpr int WINDOW_HEIGHT = 700;
constexpr int WINDOW_MIN_WIDTH = 880;
constexpr int WINDOW_MIN_HEIGHT = 600;
constexpr int COMMAND_COLUMN_WIDTH = 196;
constexpr int COLUMN_INSET = 12;
constexpr int TAB_MARGIN = 16;
// The log panel is fixed at a whole number of lines between these two: eight normally, fewer as
// the window gets shorter, and three at the least.
constexpr int LOG_LINES = 8;
constexpr int LOG_MIN_LINES = 3;
constexpr int ACCOUNT_BUTTONS_GAP = 10;

QLabel* styled_label(const QString& text, const char* style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    set_style(label, style);
    return label;
}

// The box is returned without a parent; the layout it is added to gives it one. Panel builders
// cast its layout back to QVBoxLayout with a static_cast, so the layout type created here must not
// change without them.
QGroupBox* card_panel(const QString& title, int padding, const QString& object_name) {
    auto* box = new QGroupBox(title);
    box->setObjectName(object_name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    return box;
}

// A wrapping label that keeps room for a number of lines instead of asking for height-for-width,
// which the column around it would otherwise trade against the fixed panels.
void reserve_lines(QLabel* label, int lines) {
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(false);
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    label->setSizePolicy(policy);
    // The style sheet can change the font, so it has to be applied before the font is measured.
    // With a line spacing of 18, two lines give a fixed height of 2 * 18 + 2 = 38.
    label->ensurePolished();
    label->setFixedHeight(lines * label->fontMetrics().lineSpacing() + 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Sizes a wrapping label from reserve_lines to the lines its text takes at its present width, so a
// line that fits once does not hold the room of two.
void fit_lines_to_text(QLabel* label) {
    // Before the first layout the label may have no width to wrap in, and the reserved height then
    // stands until a resize brings a usable one.
    const int width = label->contentsRect().width();
    if (width <= 0) {
        return;
    }
    const QFontMetrics metrics = label->fontMetrics();
    // The rectangle's height of 1 << 20 is only a bound no real text reaches, so the wrapping is
    // decided by the width alone.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, label->text());
    const int line = metrics.lineSpacing();
    // The first line is a font's height, every further one a line spacing.
    const int lines = 1 + std::max(0, (needed.height() - metrics.height() + line / 2) / line);
    const int height = lines * line + 2;
    // Setting the height resizes the label, which brings the event filter back here. Skipping the
    // call when nothing differs ends that round, because the second pass finds the same width and
    // so the same height.
    if (label->height() != height || label->minimumHeight() != height) {
        label->setFixedHeight(height);
    }
}

const QStringList QUEUE_HEADINGS{QStringLiteral("Name"),      QStringLiteral("Email"),
                                 QStringLiteral("Subject"),   QStringLiteral("Status"),
                                 QStringLiteral("Date Sent"), QStringLiteral("Preferred Account")};
// One width for each heading above, in the same order; a column added to one list needs its entry
// in the other.
const QList<int> QUEUE_WIDTHS{130, 190, 260, 80, 130, 160};

const QStringList ACCOUNT_HEADINGS{
    QStringLiteral("Account"),        QStringLiteral("Campaign"),      QStringLiteral("Daily cap"),
    QStringLiteral("Interval (hrs)"), QStringLiteral("Stagger (min)"), QStringLiteral("Sent today"),
    QStringLiteral("Enabled"),        QStringLiteral("Status"),        QStringLiteral("Next send")};
const QList<int> ACCOUNT_WIDTHS{200, 110, 75, 110, 100, 80, 65, 100, 110};
// Looked up by its text, which gives 7 with the present headings, so inserting a column does not
// shift the problem texts onto the wrong cells. The headings must be defined above this line, as
// these constants are initialised in order, and renaming "Status" there means renaming it here.
const int ACCOUNT_STATUS_COLUMN = int(ACCOUNT_HEADINGS.indexOf(QStringLiteral("Status")));
// The accounts panel picks these by position and pairs each with a command and a signal, so
// reordering the list alone would put a caption on another button's action.
const QStringList ACCOUNT_BUTTONS{QStringLiteral("Add account..."),
                                  QStringLiteral("Import accounts from CSV..."),
                                  QStringLiteral("Remove selected"), QStringLiteral("Toggle enabled"),
                                  QStringLiteral("Edit cap/interval/stagger...")};

// The widest fixed texts of the accounts table's state columns, which are cut before the addresses are.
const QStringList ACCOUNT_CELL_SAMPLES{QStringLiteral("Needs test"), QStringLiteral("Cap reached"),
                                       QStringLiteral("in 12h 30m")};

// A section label keeps its text as written; the capitals come from the font, so a screen reader
// reads a word rather than letters.
QLabel* section_label(const QString& text) {
    QLabel* label = styled_label(text, "Section");
    QFont font = font_section();
    font.setCapitalization(QFont::AllUppercase);
    label->setFont(font);
    return label;
}

} // namespace

// Placement comes last because it measures the tab bar, the content area and the log, which exist
// only once the tabs are built.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Corvane Zizedide Zorodi — by Tarrowind  (v%1)")
                       .arg(QString::fromUtf8(ZORODI_APP_VERSION)));
    setMinimumSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
    _apply_icon();
    _build_ui();
    place_on_screen();
}

void MainWindow::place_on_screen() {
    // Without a screen to ask, the default size at the origin serves as the available area.
    QRect available(QPoint(0, 0), QSize(WINDOW_WIDTH, WINDOW_HEIGHT));
    if (const QScreen* where = screen()) {
        available = where->availableGeometry();
        // The title bar is not known before the window is shown; leave room for a usual one.
        available.setTop(available.top() + style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
    QSize natural = natural_size();
    if (natural.height() > available.height()) {
        // The content will scroll; its bar takes width the columns were measured without.
        natural.rwidth() += content_scroll_->verticalScrollBar()->sizeHint().width();
    }
    setGeometry(opening_geometry(natural, available));
    // Remembered so that the first show can tell an untouched window from one the caller has
    // resized since.
    placed_size_ = size();
}

// Places the window a second time just before its first show, then leaves it alone: hiding and
// showing it again keeps whatever size and position it had.
void MainWindow::setVisible(bool visible) {
    // What the window holds by its first show (the accounts, above all) decides the width it needs; a
    // size given by the caller since it was built stands.
    if (visible && !shown_once_ && size() == placed_size_) {
        place_on_screen();
    }
    shown_once_ = shown_once_ || visible;
    QMainWindow::setVisible(visible);
}

QRect MainWindow::opening_geometry(const QSize& natural, const QRect& available) {
    // The order of the three steps decides which limit wins: the default size first, then the
    // screen, then the minimum. On an available area of 800 by 580, a natural 1200 by 650 becomes
    // 1200 by 700, then 800 by 580, and ends as 880 by 600.
    const QSize size = natural.expandedTo(QSize(WINDOW_WIDTH, WINDOW_HEIGHT))
                           .boundedTo(available.size())
                           .expandedTo(QSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT));
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(available.center());
    // A screen smaller than the least size shows the window from its top left corner.
    placed.moveTopLeft({std::max(placed.left(), available.left()), std::max(placed.top(), available.top())});
    return placed;
}

// Measures what the content would like right now. It refreshes the cached layout sizes first, so
// it is const towards the window but does touch the child widgets.
QSize MainWindow::natural_size() const {
    content_->ensurePolished();
    // Before the first show a change of a table's least width reaches no layout, and the layouts keep
    // the sizes they measured before.
    for (QWidget* widget : content_->findChildren<QWidget*>())
        widget->updateGeometry();
    for (QLayout* layout : content_->findChildren<QLayout*>())
        layout->invalidate();
    // Three margins, because the page has one on the left, one on the right and the same distance
    // as spacing between the command column and the content. With the fixed column that is 3 * 16
    // + 196 = 244 on top of the content's least width.
    const int width = 3 * TAB_MARGIN + COMMAND_COLUMN_WIDTH + content_->minimumSizeHint().width();
    return {width, natural_height()};
}

// Height of the tab bar, the page margins above and below, and the content with its log counted at
// full size. Taking out the log's present height first keeps the result the same however many
// lines the log shows at the moment.
int MainWindow::natural_height() const {
    content_->ensurePolished();
    const int tabs = notebook_->tabBar()->sizeHint().height();
    const int log_now = log_box_->height();
    // At its named eight lines, whatever a short window made of it.
    const int content = content_->sizeHint().height() - log_now + log_height_for_lines(LOG_LINES);
    return tabs + 2 * TAB_MARGIN + content;
}

// Converts a line count to the widget height that shows exactly that many lines, with the document
// margin and the frame on both sides. At a line spacing of 16, a document margin of 4 and no
// frame, eight lines give 128 + 8 = 136 and three give 56.
int MainWindow::log_height_for_lines(int lines) const {
    const int line = log_box_->fontMetrics().lineSpacing();
    const int margins = static_cast<int>(2 * log_box_->document()->documentMargin());
    return lines * line + margins + 2 * log_box_->frameWidth();
}

// Called by the scroll area with the height it has to offer, before it fits the content. The line
// count is worked out anew from the full eight lines each time, so the result depends on the
// available height and not on how the log was sized before.
void MainWindow::_fit_log_to_height(int available) {
    // The queue panel gives up rows first (down to its minimum, through the layout); only then the
    // log gives up lines, down to three; below that the content area scrolls. The least height counts
    // the log at its fixed height, not at the height the panel last laid it out at.
    const int current = log_box_->minimumHeight();
    const int with_full_log =
        content_->minimumSizeHint().height() - current + log_height_for_lines(LOG_LINES);
    int lines = LOG_LINES;
    if (available < with_full_log) {
        const int line = log_box_->fontMetrics().lineSpacing();
        const int short_by = with_full_log - available;
        // Rounds the missing height up to whole lines, since a part of a line gives up too little.
        // With a line spacing of 16, being 20 short takes 35 / 16 = 2 lines and leaves 6; being
        // 100 short would take 7, which the lower limit turns into 3 lines left.
        lines = std::max(LOG_MIN_LINES, LOG_LINES - (short_by + line - 1) / line);
    }
    const int wanted = log_height_for_lines(lines);
    // An unchanged height is left alone, so a fit that changes nothing starts no new layout pass
    // and the sequence of fits comes to rest.
    if (wanted != current) {
        log_box_->setFixedHeight(wanted);
        // The content's least height follows now, not at the log panel's own posted layout pass: a fit
        // in between counted the change twice, so the log swung between line counts and came to rest
        // wherever the events ran out, which depended on the order they came in.
        log_box_->parentWidget()->updateGeometry();
    }
}

// Serves two unrelated needs of the labels it is installed on: refitting the wrapping lines when
// their width changes, and opening the footer link from the keyboard.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The resize event is not consumed; after the refit it goes on to the label as usual. A label
    // added to this test also needs the event filter installed where it is built.
    if ((watched == total_cap_label_ || watched == results_detail_ || watched == results_mailbox_) &&
        event->type() == QEvent::Resize) {
        fit_lines_to_text(static_cast<QLabel*>(watched));
    }
    if (watched == footer_link_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            // Sends the same signal a mouse click on the link does, so both ways end in the one
            // connection made in the footer. Returning true keeps the label from handling the key
            // as well.
            emit footer_link_->linkActivated(footer_url().toString());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

MainWindow::~MainWindow() = default;

void MainWindow::_apply_icon() {
    apply_window_icons(this, find_icon_file(QStringLiteral("corvane_app.ico")),
                       find_icon_file(QStringLiteral("icon_256.png")));
}

void MainWindow::_style_notebook_tabs() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Built once for the process: every dialog opened later shares the same look.
        if (app->styleSheet().isEmpty()) {
            apply_application_theme(*app);
        }
    }
}

// The theme has to be set before the tabs are built, because the builders already measure fonts to
// fix the heights of labels and of the log.
void MainWindow::_build_ui() {
    _style_notebook_tabs();

    notebook_ = new QTabWidget(this);
    notebook_->setObjectName(QStringLiteral("notebook"));
    notebook_->setDocumentMode(true);
    setCentralWidget(notebook_);

    auto* zorodi_page = new QWidget;
    zorodi_page->setObjectName(QStringLiteral("zorodiTab"));
    _build_zorodi_tab(zorodi_page);
    notebook_->addTab(zorodi_page, QStringLiteral("Zorodi"));

    health_page_ = new QWidget;
    health_page_->setObjectName(QStringLiteral("healthTab"));
    _build_health_tab(health_page_);
    notebook_->addTab(health_page_, QStringLiteral("Corvane Health Check"));

    auto* dashboard_page = new QWidget;
    dashboard_page->setObjectName(QStringLiteral("dashboardTab"));
    _build_dashboard_tab(dashboard_page);
    notebook_->addTab(dashboard_page, QString::fromLatin1(DASHBOARD_TAB_TITLE));

    // Connected after all tabs are added: adding the first tab already changes the current index,
    // and that should not be reported as a change of tab. Listeners receive the tab's title, so
    // changing a title changes what they are sent.
    connect(notebook_, &QTabWidget::currentChanged, this,
            [this](int index) { emit tabChanged(notebook_->tabText(index)); });
}

// Lays out the command column at its fixed width and gives the rest to a scrolling content area.
// The regions are stacked with explicit gaps because the column layout itself has no spacing.
void MainWindow::_build_zorodi_tab(QWidget* parent) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(TAB_MARGIN, TAB_MARGIN, TAB_MARGIN, TAB_MARGIN);
    layout->setSpacing(TAB_MARGIN);
    layout->addWidget(_build_command_column());

    auto* content = new QWidget;
    content_ = content;
    content->setObjectName(QStringLiteral("contentArea"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_build_accounts_panel());
    column->addSpacing(12);
    column->addWidget(_build_results_panel());
    column->addSpacing(12);
    // The queue panel alone takes the height the other regions leave.
    column->addWidget(_build_queue_panel(), 1);
    column->addSpacing(12);
    column->addWidget(_build_log_panel());
    column->addSpacing(12);
    // The alignment keeps the link at its own width, so the empty space to its right is not
    // clickable.
    column->addWidget(_build_footer(), 0, Qt::AlignLeft);
    // Nothing here grows past its height, but together the regions can need more than a short
    // window holds; then the area scrolls instead of letting its panels overlap.
    auto* scroll = new ContentScrollArea;
    content_scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("contentScroll"));
    set_style(scroll, "Plain");
    // A container, not a stop of its own on the tab chain: focus moves through its controls.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The callback reads the content area and the log box, so both members must be set before the
    // scroll area can run it; building the panels above takes care of that.
    scroll->set_before_fit([this](int available) { _fit_log_to_height(available); });
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
}

// The panel's requests are passed straight on as signals of the window. DNS checks come from a
// panel nested inside the health panel, so they are connected through its accessor.
void MainWindow::_build_health_tab(QWidget* page) {
    health_layout_ = new QVBoxLayout(page);
    health_layout_->setContentsMargins(16, 16, 16, 16);
    health_layout_->setSpacing(0);
    auto* heading = styled_label(QStringLiteral("Corvane Health Check"), "PageHeading");
    heading->setObjectName(QStringLiteral("healthHeading"));
    health_layout_->addWidget(heading, 0, Qt::AlignLeft);
    auto* subtitle = styled_label(
        QStringLiteral("Domain & email health monitoring for the domains you send from in this app."), "Sub");
    subtitle->setObjectName(QStringLiteral("healthSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setMaximumWidth(760);
    // Not aligned: a wrapping label held to its own size hint is given a sliver and cut.
    add_with_gaps(health_layout_, subtitle, 2, 12);
    health_panel_ = new HealthPanel;
    health_layout_->addWidget(health_panel_, 1);
    connect(health_panel_, &HealthPanel::linkRefreshRequested, this, &MainWindow::healthLinkRefreshRequested);
    connect(health_panel_, &HealthPanel::refreshResultsRequested, this,
            &MainWindow::healthRefreshResultsRequested);
    connect(health_panel_->dns_panel(), &DnsPanel::checkRequested, this, &MainWindow::dnsCheckRequested);
}

void MainWindow::_build_dashboard_tab(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    auto* heading = styled_label(QString::fromLatin1(DASHBOARD_TAB_TITLE), "PageHeading");
    heading->setObjectName(QStringLiteral("dashboardHeading"));
    layout->addWidget(heading, 0, Qt::AlignLeft);
    auto* subtitle = styled_label(
        QStringLiteral("What the send journal holds: how many went out each day, from which mailbox, and "
                       "how many were refused."),
        "Sub");
    subtitle->setWordWrap(true);
    add_with_gaps(layout, subtitle, 2, 12);
    dashboard_panel_ = new DashboardPanel;
    layout->addWidget(dashboard_panel_, 1);
    connect(dashboard_panel_, &DashboardPanel::rangeSelected, this, &MainWindow::dashboardRangeSelected);
    connect(dashboard_panel_, &DashboardPanel::exportRequested, this, &MainWindow::exportDashboardRequested);
}

// This and the health setters after it pass their arguments unchanged to panels created while the
// tabs were built, which is why they need no null check.
void MainWindow::show_dashboard_tab(const DashboardTab& tab) {
    dashboard_panel_->show_tab(tab);
}

void MainWindow::set_health_key(const QString& key) {
    health_panel_->set_key(key);
}

void MainWindow::show_health_tab(const QString& link_status, const std::vector<HealthCard>& cards,
                                 const QString& empty_text) {
    health_panel_->show_tab(link_status, cards, empty_text);
}

void MainWindow::set_health_monitor_lines(const QString& domain, const QStringList& lines) {
    health_panel_->set_monitor_lines(domain, lines);
}

void MainWindow::set_health_busy(HealthButton button, bool busy) {
    health_panel_->set_busy(button, busy);
}

void MainWindow::set_health_refresh_status(const QString& text) {
    health_panel_->set_refresh_status(text);
}

void MainWindow::show_dns_section(const QString& checked_text, const std::vector<HealthCard>& domains) {
    health_panel_->dns_panel()->show_section(checked_text, domains);
}

void MainWindow::set_dns_busy(bool busy) {
    health_panel_->dns_panel()->set_busy(busy);
}

// Makes one button whose click emits the given signal of the window and files it under its
// command, through which callers later switch it on. A command can hold one widget: filing a
// second under the same command replaces the first in the map, and the first could then no longer
// be enabled.
QPushButton* MainWindow::_command_button(const QString& text, WindowCommand command,
                                         void (MainWindow::*signal)()) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, signal);
    // Disabled until the command behind it is wired.
    button->setEnabled(false);
    command_widgets_.insert(command, button);
    return button;
}

// The outer card is what gets the fixed width; the scrolling column sits inside it without
// margins, and the controls are inset on an inner frame. The frame is handed to the column at the
// end, once all controls are in it.
QWidget* MainWindow::_build_command_column() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("commandColumnCard"));
    set_style(card, "Card");
    card->setFixedWidth(COMMAND_COLUMN_WIDTH);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(0, 0, 0, 0);

    command_column_ = new CommandColumn;
    command_column_->setObjectName(QStringLiteral("commandColumn"));
    command_column_->setFocusPolicy(Qt::NoFocus);
    card_layout->addWidget(command_column_);

    auto* inner = new QFrame;
    set_style(inner, "CardInner");
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(COLUMN_INSET, 0, COLUMN_INSET, 0);
    column->setSpacing(0);

    column->addSpacing(6);
    // The two helpers add to the same layout in call order, so the order of the calls below is the
    // order on screen.
    auto section = [column](const QString& text) {
        QLabel* label = section_label(text);
        add_with_gaps(column, label, 14, 4);
        return label;
    };
    auto button = [column](QPushButton* b) { add_with_gaps(column, b, 3, 3); };

    QLabel* campaign_section = section(QStringLiteral("Campaign"));
    // Qt's own combo box interface keeps the list of campaigns browsable; the section label is its caption.
    campaign_combo_ = new QComboBox;
    campaign_combo_->setObjectName(QStringLiteral("campaignCombo"));
    campaign_section->setBuddy(campaign_combo_);
    campaign_combo_->setEditable(false);
    campaign_combo_->setEnabled(false);
    // Filed as a command like the buttons, so the same calls that enable them, and the busy state
    // of the queue file, reach the list as well.
    command_widgets_.insert(WindowCommand::CampaignSelected, campaign_combo_);
    // The activated signal comes from a choice by the user and not from a change of index in code,
    // so filling the list does not ask for a switch of campaign.
    connect(campaign_combo_, &QComboBox::activated, this,
            [this](int index) { emit campaignSelected(campaign_combo_->itemText(index)); });
    command_column_->route_wheel_to_column(campaign_combo_);
    add_with_gaps(column, campaign_combo_, 3, 3);
    button(_command_button(QStringLiteral("Manage campaigns..."), WindowCommand::ManageCampaigns,
                           &MainWindow::manageCampaignsRequested));

    section(QStringLiteral("Contacts"));
    QLabel* csv_label = styled_label(QStringLiteral("CSV file:"), "Card");
    column->addWidget(csv_label);
    csv_path_entry_ = new QLineEdit;
    csv_path_entry_->setObjectName(QStringLiteral("csvPathEntry"));
    csv_path_entry_->setAccessibleName(QStringLiteral("CSV file"));
    csv_label->setBuddy(csv_path_entry_);
    csv_path_entry_->setReadOnly(true);
    add_with_gaps(column, csv_path_entry_, 2, 6);
    button(_command_button(QStringLiteral("Browse / Load CSV"), WindowCommand::LoadCsv,
                           &MainWindow::loadCsvRequested));
    button(_command_button(QStringLiteral("Reload"), WindowCommand::Reload, &MainWindow::reloadRequested));
    button(_command_button(QStringLiteral("Create sample CSV..."), WindowCommand::CreateSampleCsv,
                           &MainWindow::createSampleCsvRequested));
    button(_command_button(QStringLiteral("Add message to queue..."), WindowCommand::OpenAddMessage,
                           &MainWindow::addMessageRequested));
    button(_command_button(QStringLiteral("Replies and bounces..."), WindowCommand::RepliesAndBounces,
                           &MainWindow::repliesAndBouncesRequested));

    section(QStringLiteral("Sending"));
    // Start and Pause are not filed as commands; their state changes through
    // set_start_pause_enabled alone. Until its first call Start is enabled and Pause is not.
    start_btn_ = new QPushButton(QStringLiteral("Start"));
    start_btn_->setObjectName(QStringLiteral("startButton"));
    start_btn_->setCursor(Qt::PointingHandCursor);
    set_style(start_btn_, "Accent");
    connect(start_btn_, &QPushButton::clicked, this, &MainWindow::startRequested);
    button(start_btn_);
    pause_btn_ = new QPushButton(QStringLiteral("Pause"));
    pause_btn_->setObjectName(QStringLiteral("pauseButton"));
    pause_btn_->setCursor(Qt::PointingHandCursor);
    pause_btn_->setEnabled(false);
    connect(pause_btn_, &QPushButton::clicked, this, &MainWindow::pauseRequested);
    button(pause_btn_);
    // Named by its section.
    run_state_label_ = new LiveTextLabel(QStringLiteral("Sending"), QStringLiteral("Stopped"));
    set_style(run_state_label_, "Card");
    run_state_label_->setObjectName(QStringLiteral("runState"));
    run_state_label_->setWordWrap(true);
    add_with_gaps(column, run_state_label_, 3, 0);

    section(QStringLiteral("Setup"));
    button(_command_button(QStringLiteral("Domain caps..."), WindowCommand::DomainCaps,
                           &MainWindow::domainCapsRequested));
    button(_command_button(QStringLiteral("Business address..."), WindowCommand::SetMailingAddress,
                           &MainWindow::setMailingAddressRequested));
    button(_command_button(QStringLiteral("Check for updates..."), WindowCommand::CheckUpdates,
                           &MainWindow::checkUpdatesRequested));

    section(QStringLiteral("Help"));
    button(_command_button(QStringLiteral("Getting Started..."), WindowCommand::GettingStarted,
                           &MainWindow::gettingStartedRequested));
    button(_command_button(QStringLiteral("Troubleshooting..."), WindowCommand::Troubleshoot,
                           &MainWindow::troubleshootRequested));

    status_label_ = new LiveTextLabel(QStringLiteral("Status"), QStringLiteral("Stopped."));
    set_style(status_label_, "Status");
    status_label_->setObjectName(QStringLiteral("statusLine"));
    status_label_->setWordWrap(true);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The card is 196 wide and loses 12 on each side, which leaves 172 at most for this line.
    status_label_->setMaximumWidth(170);
    add_with_gaps(column, status_label_, 18, 12);
    column->addStretch(1);

    command_column_->setWidget(inner);
    return card;
}

// Builds a table of four visible rows beside its buttons, with the capacity line below. The
// table's height is fixed, so further accounts do not make the panel grow.
QWidget* MainWindow::_build_accounts_panel() {
    QGroupBox* panel =
        card_panel(QStringLiteral("Sending accounts (only accounts listed here are ever used)"), 12,
                   QStringLiteral("accountsPanel"));
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());

    auto* row = new QHBoxLayout;
    row->setSpacing(ACCOUNT_BUTTONS_GAP);
    acct_tree_ = new TextTable(ACCOUNT_HEADINGS, ACCOUNT_WIDTHS, 4, 0);
    // "Outside window (opens Mon 09:00)" is cut before the addresses are; an address too long even
    // for its column keeps its domain in view.
    acct_tree_->set_shrink_floor(int(ACCOUNT_HEADINGS.size()) - 1, ACCOUNT_CELL_SAMPLES);
    acct_tree_->keep_stretch_column_width();
    acct_tree_->set_elide_middle(0);
    acct_tree_->setObjectName(QStringLiteral("accountsTable"));
    acct_tree_->setAccessibleName(QStringLiteral("Sending accounts"));
    acct_tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    acct_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed after the settings above, and paired with the top alignment in the row, so the table
    // keeps its four rows even where the column of buttons is taller.
    acct_tree_->setFixedHeight(acct_tree_->height_for_rows(4));
    row->addWidget(acct_tree_, 1, Qt::AlignTop);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    auto add = [buttons](QPushButton* b) { add_with_gaps(buttons, b, 2, 2); };
    add(_command_button(ACCOUNT_BUTTONS.at(0), WindowCommand::AddAccount, &MainWindow::addAccountRequested));
    add(_command_button(ACCOUNT_BUTTONS.at(1), WindowCommand::ImportAccounts,
                        &MainWindow::importAccountsRequested));
    add(_command_button(ACCOUNT_BUTTONS.at(2), WindowCommand::RemoveAccount,
                        &MainWindow::removeAccountRequested));
    add(_command_button(ACCOUNT_BUTTONS.at(3), WindowCommand::ToggleAccount,
                        &MainWindow::toggleAccountRequested));
    add(_command_button(ACCOUNT_BUTTONS.at(4), WindowCommand::EditAccount,
                        &MainWindow::editAccountRequested));
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row);

    total_cap_label_ = styled_label(QString(), "CardSub");
    total_cap_label_->setObjectName(QStringLiteral("capacityLine"));
    reserve_lines(total_cap_label_, 2);
    // From here on each resize of the label refits its reserved two lines to the text. New text
    // alone brings no resize, so show_accounts_table refits as well.
    total_cap_label_->installEventFilter(this);
    add_with_gaps(layout, total_cap_label_, 8, 0);
    return panel;
}

QWidget* MainWindow::_build_results_panel() {
    QGroupBox* panel = card_panel(QStringLiteral("Results"), 12, QStringLiteral("resultsPanel"));
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());

    auto* counters = new QHBoxLayout;
    counters->setSpacing(28);
    // Builds one caption with its number below and returns the number's label, which shows "--"
    // until set_dashboard delivers the first values.
    auto counter = [counters](const QString& caption, const QString& object_name) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(0);
        cell->addWidget(styled_label(caption, "CardSub"));
        // A bare number means nothing read aloud; the caption says what it counts.
        auto* value = new LiveTextLabel(caption, QStringLiteral("--"));
        set_style(value, "CounterValue");
        value->setObjectName(object_name);
        cell->addWidget(value);
        counters->addLayout(cell);
        return value;
    };
    stat_sent_today_ = counter(QStringLiteral("Sent today"), QStringLiteral("statSentToday"));
    stat_queued_ = counter(QStringLiteral("Approved & queued"), QStringLiteral("statQueued"));
    stat_attention_ = counter(QStringLiteral("Need attention"), QStringLiteral("statAttention"));
    stat_total_sent_ = counter(QStringLiteral("Total sent (this list)"), QStringLiteral("statTotalSent"));
    // The stretch takes the spare width, so the counters stay together on the left.
    counters->addStretch(1);
    layout->addLayout(counters);

    auto* separator = new QFrame;
    set_style(separator, "Separator");
    separator->setFixedHeight(1);
    add_with_gaps(layout, separator, 10, 10);

    results_detail_ = styled_label(QString(), "CardSub");
    results_detail_->setObjectName(QStringLiteral("resultsDetail"));
    // The two result labels start with room for two lines and one, and are refitted from then on,
    // so a long text in either can still take more lines than were reserved.
    reserve_lines(results_detail_, 2);
    results_detail_->installEventFilter(this);
    results_detail_->setMaximumWidth(760);
    layout->addWidget(results_detail_);

    results_mailbox_ = new LiveTextLabel(QStringLiteral("Replies and bounces today"));
    set_style(results_mailbox_, "CardSub");
    results_mailbox_->setObjectName(QStringLiteral("resultsMailbox"));
    reserve_lines(results_mailbox_, 1);
    results_mailbox_->installEventFilter(this);
    results_mailbox_->setMaximumWidth(760);
    add_with_gaps(layout, results_mailbox_, 4, 0);
    return panel;
}

QWidget* MainWindow::_build_queue_panel() {
    QGroupBox* panel = card_panel(QStringLiteral("Zizedide Queue"), 12, QStringLiteral("queuePanel"));
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());

    // A flow rather than a fixed row: with the platform's wider fonts the five buttons and the
    // attention line do not fit the window's width, and a fixed row would crush the buttons.
    auto* buttons = new FlowLayout(8, 6);
    buttons->addWidget(_command_button(QStringLiteral("Remove selected row"), WindowCommand::RemoveQueueRow,
                                       &MainWindow::removeQueueRowRequested));
    buttons->addWidget(_command_button(QStringLiteral("Suppress selected contact"),
                                       WindowCommand::SuppressSelected,
                                       &MainWindow::suppressSelectedRequested));
    buttons->addWidget(_command_button(QStringLiteral("Suppression list..."),
                                       WindowCommand::ManageSuppression,
                                       &MainWindow::manageSuppressionRequested));
    buttons->addWidget(_command_button(QStringLiteral("Approve draft rows..."), WindowCommand::ApproveDrafts,
                                       &MainWindow::approveDraftsRequested));
    buttons->addWidget(_command_button(QStringLiteral("Resolve unknown deliveries..."),
                                       WindowCommand::ResolveUnknown, &MainWindow::resolveUnknownRequested));
    attention_label_ = styled_label(QString(), "Attention");
    attention_label_->setObjectName(QStringLiteral("attentionLine"));
    attention_label_->setWordWrap(true);
    // Measured from the font rather than the text, so the line keeps the height of a row of text
    // whatever it holds.
    attention_label_->setMinimumHeight(attention_label_->fontMetrics().height());
    attention_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Hidden while there is no text, so it takes no place in the flow; both methods that set the
    // text also set the visibility.
    attention_label_->hide();
    buttons->addWidget(attention_label_);
    // The label is the last item, index 5 after five buttons. The flow already leaves 8 before
    // each item, so 12 more makes the gap 20. Adding an item after the label would move this gap
    // to that item.
    buttons->set_extra_gap_before(buttons->count() - 1, 20 - 8);
    layout->addLayout(buttons);
    layout->addSpacing(8);

    auto* filter_row = new QHBoxLayout;
    filter_row->setSpacing(6);
    QLabel* filter_label = styled_label(QStringLiteral("Filter:"), "Card");
    queue_filter_ = new QLineEdit;
    queue_filter_->setObjectName(QStringLiteral("queueFilter"));
    queue_filter_->setAccessibleName(QStringLiteral("Filter"));
    queue_filter_->setPlaceholderText(QStringLiteral("Filter by name, email, subject or status"));
    queue_filter_->setAccessibleDescription(queue_filter_->placeholderText());
    queue_filter_->setClearButtonEnabled(true);
    // Wide enough to show the whole placeholder, plus two average characters and 40 for what
    // surrounds the text. A placeholder 240 wide with characters of 7 gives 240 + 14 + 40 = 294.
    queue_filter_->setMinimumWidth(
        queue_filter_->fontMetrics().horizontalAdvance(queue_filter_->placeholderText()) +
        2 * queue_filter_->fontMetrics().averageCharWidth() + 40);
    filter_label->setBuddy(queue_filter_);
    filter_row->addWidget(filter_label);
    filter_row->addWidget(queue_filter_);
    filter_row->addSpacing(14);
    QLabel* hint =
        styled_label(QStringLiteral("Double-click a row to view or edit its full subject/body."), "CardSub");
    hint->setWordWrap(true);
    filter_row->addWidget(hint, 1);
    layout->addLayout(filter_row);
    layout->addSpacing(6);

    tree_ = new TextTable(QUEUE_HEADINGS, QUEUE_WIDTHS, 10, 2);
    tree_->setObjectName(QStringLiteral("queueTable"));
    tree_->setAccessibleName(QStringLiteral("Zizedide Queue"));
    // Name, email, subject and status; a click on a heading sorts.
    tree_->enable_sort_and_filter({0, 1, 2, 3});
    // Its commands act on one row, so one row is all it selects.
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter follows each keystroke and acts on the table directly, without a signal of the
    // window, so callers are not told which rows are hidden.
    connect(queue_filter_, &QLineEdit::textChanged, tree_, &TextTable::set_filter_text);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(tree_, &TextTable::rowActivated, this, &MainWindow::queueRowActivated);
    layout->addWidget(tree_, 1);
    return panel;
}

QWidget* MainWindow::_build_log_panel() {
    QGroupBox* panel = card_panel(QStringLiteral("Activity log"), 10, QStringLiteral("logPanel"));
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    log_box_ = new QPlainTextEdit;
    log_box_->setObjectName(QStringLiteral("logBox"));
    log_box_->setAccessibleName(QStringLiteral("Activity log"));
    log_box_->setReadOnly(true);
    log_box_->setFrameShape(QFrame::NoFrame);
    log_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_box_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; }"));
    // Same reason as for the wrapping labels: the height below is counted in lines of the final
    // font, so the style must be applied first.
    log_box_->ensurePolished();
    log_box_->setFixedHeight(log_height_for_lines(LOG_LINES));
    layout->addWidget(log_box_);
    // A fixed vertical policy keeps the panel at the height its log asks for; the spare height
    // goes to the queue panel.
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return panel;
}

QWidget* MainWindow::_build_footer() {
    auto* link = new QLabel;
    footer_link_ = link;
    link->setObjectName(QStringLiteral("footerLink"));
    set_style(link, "FooterLink");
    link->setTextFormat(Qt::RichText);
    // Reachable with Tab and opened with Enter or Space, like a button.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFocusPolicy(Qt::StrongFocus);
    link->installEventFilter(this);
    link->setAccessibleName(QStringLiteral("Powered by Corvane -- domain & email health monitoring"));
    link->setAccessibleDescription(QStringLiteral("Opens the Corvane web site in your browser"));
    // With this off the label emits linkActivated instead of opening the address itself, which
    // gives the mouse and the key handling in the event filter a single place that opens the
    // browser.
    link->setOpenExternalLinks(false);
    // All three values go in with one call, which replaces the markers in a single pass; percent
    // signs in the encoded address would risk being read as markers by chained calls. The address
    // is escaped here, while the caption is already written as HTML.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
                      .arg(footer_url().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                           QString::fromLatin1(COLOR_ACCENT),
                           QStringLiteral("Powered by Corvane -- domain &amp; email health monitoring")));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(footer_url()); });
    return link;
}

// Removes however many slashes the base ends with and then adds exactly one, so a base with none,
// one or two gives the same address. Strict parsing yields an invalid URL for a malformed base
// instead of a corrected one.
QUrl MainWindow::footer_url() {
    QString base = QString::fromUtf8(ZORODI_SERVICE_BASE_URL);
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return QUrl(base + QStringLiteral("/?ref=zizedide_zorodi_footer"), QUrl::StrictMode);
}

void MainWindow::append_log_line(const QString& line) {
    log_box_->appendPlainText(line);
    // Scrolls to the newest line after each append, also when the user had scrolled up to read
    // older ones.
    QScrollBar* bar = log_box_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Hands the table a shared source and a description of what changed, where show_queue_table
// replaces all rows. The attention line is not touched here; set_attention_line updates it
// separately.
void MainWindow::update_queue_table(const std::shared_ptr<const TableSource>& source,
                                    const TableChange& change) {
    tree_->update_rows(source, change);
}

void MainWindow::set_attention_line(const QString& text) {
    // An unchanged text is skipped, so frequent updates do not make the flow of buttons lay itself
    // out again for nothing.
    if (attention_label_->text() != text) {
        attention_label_->setText(text);
        attention_label_->setVisible(!text.isEmpty());
    }
}

void MainWindow::show_queue_table(const std::vector<TableCells>& rows, const QString& attention_line) {
    tree_->set_rows(rows);
    attention_label_->setText(attention_line);
    attention_label_->setVisible(!attention_line.isEmpty());
}

// The problems go to the table together with the index of the "Status" column. The capacity line
// is refitted by hand because a new text leaves the label at its old height.
void MainWindow::show_accounts_table(const std::vector<TableCells>& rows, const QString& capacity_line,
                                     const std::vector<QString>& problems) {
    acct_tree_->set_rows(rows, ACCOUNT_STATUS_COLUMN, problems);
    total_cap_label_->setText(capacity_line);
    fit_lines_to_text(total_cap_label_);
}

void MainWindow::set_status_line(const QString& text) {
    status_label_->setText(text);
}

void MainWindow::set_run_state(const QString& text) {
    run_state_label_->setText(text);
}

// All values are replaced together, so the caller has to fill each text; a field left empty blanks
// its label. The two wrapping labels are refitted after their text is set, since the measurement
// reads the new text.
void MainWindow::set_dashboard(const DashboardTexts& texts) {
    stat_sent_today_->setText(texts.sent_today);
    stat_queued_->setText(texts.queued);
    stat_attention_->setText(texts.attention);
    stat_total_sent_->setText(texts.total_sent);
    results_detail_->setText(texts.detail);
    fit_lines_to_text(results_detail_);
    results_mailbox_->setText(texts.mailbox_today);
    fit_lines_to_text(results_mailbox_);
}

void MainWindow::set_start_pause_enabled(bool start_enabled, bool pause_enabled) {
    start_btn_->setEnabled(start_enabled);
    pause_btn_->setEnabled(pause_enabled);
}

void MainWindow::show_error(const QString& title, const QString& text) {
    open_message_box(this, QMessageBox::Critical, title, text);
}

void MainWindow::show_warning(const QString& title, const QString& text) {
    open_message_box(this, QMessageBox::Warning, title, text);
}

void MainWindow::show_info(const QString& title, const QString& text) {
    open_message_box(this, QMessageBox::Information, title, text);
}

void MainWindow::ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) {
    ask_yes_no_over(this, title, text, std::move(answer), WhenParentGoes::StaySilent);
}

void MainWindow::choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) {
    choose_file_over(this, request, std::move(answer), WhenParentGoes::StaySilent);
}

void MainWindow::prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) {
    prompt_text_over(this, request, std::move(answer), WhenParentGoes::StaySilent);
}

// The form's result comes through its signal, as open() returns at once. The answer is stored in a
// connection bound to this window, so it goes away with the window and is not called afterwards.
void MainWindow::open_add_account_form(const AddAccountRequest& request, const AccountFormServices& services,
                                       Answer<std::optional<SendingAccount>> answer) {
    auto* dialog = new AddAccountDialog(this, request, services);
    connect(dialog, &AddAccountDialog::finished_with_account, this,
            [answer = answer_once(std::move(answer))](std::optional<SendingAccount> account) {
                answer(std::move(account));
            });
    dialog->open();
}

void MainWindow::open_edit_account_form(const EditAccountRequest& request,
                                        const AccountFormServices& services,
                                        Answer<std::optional<EditAccountResult>> answer) {
    auto* dialog = new EditAccountDialog(this, request, services);
    connect(dialog, &EditAccountDialog::finished_with_changes, this,
            [answer = answer_once(std::move(answer))](std::optional<EditAccountResult> changes) {
                answer(std::move(changes));
            });
    dialog->open();
}

std::shared_ptr<ProgressWindow> MainWindow::open_progress_window(const QString& title,
                                                                 std::function<void()> on_cancel) {
    auto* dialog = new ImportProgressDialog(this, title, std::move(on_cancel));
    show_with_focus(dialog);
    return dialog->handle();
}

// No handle or answer is returned here; the form works from the request that is moved into it.
void MainWindow::open_add_message_form(AddMessageRequest request) {
    (new AddMessageDialog(this, std::move(request)))->open();
}

std::shared_ptr<ToolWindow> MainWindow::open_message_window(MessageWindowRequest request) {
    auto* window = new MessageWindow(this, std::move(request));
    show_with_focus(window);
    return window->handle();
}

namespace {

// Shows a window the main window does not own, so it is not kept above it; it goes when the main window
// goes and never keeps the application running on its own.
template <class Window> auto show_unowned(QObject* main_window, Window* window) {
    window->setAttribute(Qt::WA_QuitOnClose, false);
    // The new window is the context of the connection, so closing and deleting it first also
    // removes the connection, and the main window's end then does not delete it twice. The lambda
    // touches nothing of the main window, which is already being destroyed when this signal comes.
    QObject::connect(main_window, &QObject::destroyed, window, [window] { delete window; });
    show_with_focus(window);
    return window->handle();
}

} // namespace

// This and the next two pass no parent, which is what keeps their windows from staying above the
// main one. The lifetime a parent would give them comes from show_unowned instead.
std::shared_ptr<ListWindow> MainWindow::open_suppression_window(SuppressionWindowRequest request) {
    return show_unowned(this, new SuppressionWindow(nullptr, std::move(request)));
}

std::shared_ptr<PromptingListWindow> MainWindow::open_domain_caps_window(DomainCapsRequest request) {
    return show_unowned(this, new DomainCapsWindow(nullptr, std::move(request)));
}

std::shared_ptr<ListWindow> MainWindow::open_replies_and_bounces_window(RepliesAndBouncesRequest request) {
    return show_unowned(this, new RepliesAndBouncesWindow(nullptr, std::move(request)));
}

std::shared_ptr<CampaignManagerWindow> MainWindow::open_campaign_manager(CampaignManagerRequest request) {
    auto* dialog = new CampaignManagerDialog(this, std::move(request));
    dialog->open();
    return dialog->handle();
}

void MainWindow::open_help_window(HelpTopic topic, const QString& title, const QString& text) {
    show_with_focus(new HelpWindow(this, topic, title, text));
}

std::shared_ptr<ListWindow> MainWindow::open_resolve_window(ResolveWindowRequest request) {
    auto* window = new ResolveWindow(this, std::move(request));
    show_with_focus(window);
    return window->handle();
}

std::shared_ptr<UpdateWindow> MainWindow::open_update_dialog(UpdateDialogRequest request) {
    return open_update_dialog_over(this, std::move(request));
}

void MainWindow::set_update_check_busy(bool busy) {
    // A command that was never filed gives null here, and the cast keeps it null, so the call then
    // does nothing.
    auto* button = qobject_cast<QPushButton*>(command_widgets_.value(WindowCommand::CheckUpdates));
    if (!button)
        return;
    button->setEnabled(!busy);
    // The idle caption repeats the one given in the command column; the two have to be changed
    // together, or the button's text would differ after the first check.
    button->setText(busy ? QStringLiteral("Checking...") : QStringLiteral("Check for updates..."));
}

// Shows a message without blocking and runs the callback when the box is finished, whichever way
// it was dismissed. Code that must wait for the user belongs in the callback, not after this call.
void MainWindow::show_info_then(const QString& title, const QString& text, std::function<void()> dismissed) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    // Without this the box would guess the format, and text that happens to look like markup would
    // be shown as such.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(title);
    box->setAccessibleDescription(text);
    connect(box, &QMessageBox::finished, box,
            [dismissed = std::move(dismissed)](int) { guarded(dismissed); });
    box->open();
}

// Lets closeEvent accept without asking the handler, closes the window, and then ends the event
// loop, which leaves the application even if other windows are still open.
void MainWindow::end_for_update() {
    // Nothing is in flight by now, so the close question has nothing to ask.
    close_allowed_ = true;
    close();
    QCoreApplication::exit(0);
}

// The handler receives a function to answer with and may call it during the call or later;
// closeEvent deals with both. Without a handler, or with an empty one, the window closes without a
// question.
void MainWindow::set_close_handler(std::function<void(Answer<bool>)> may_close) {
    may_close_ = std::move(may_close);
}

// Commands without a widget are ignored.
void MainWindow::set_command_enabled(WindowCommand command, bool enabled) {
    if (QWidget* widget = command_widgets_.value(command)) {
        widget->setEnabled(enabled);
    }
}

void MainWindow::set_queue_file_busy(bool busy) {
    // Only the switches of the queue file wait for its last writes; the rest of the window stays in use.
    if (busy) {
        for (const WindowCommand command : {WindowCommand::LoadCsv, WindowCommand::Reload,
                                            WindowCommand::CreateSampleCsv, WindowCommand::CampaignSelected}) {
            QWidget* widget = command_widgets_.value(command);
            // Widgets that are already disabled are not recorded, so the end of the busy state
            // does not switch on a command that was off before. For the same reason a second call
            // with busy set records nothing twice.
            if (widget && widget->isEnabled()) {
                busy_disabled_.append(widget);
                widget->setEnabled(false);
            }
        }
        setCursor(Qt::BusyCursor);
        return;
    }
    // The pointers are guarded because a widget may be deleted while it waits here; such an entry
    // has become null and is passed over.
    for (const QPointer<QWidget>& widget : std::as_const(busy_disabled_)) {
        if (widget)
            widget->setEnabled(true);
    }
    busy_disabled_.clear();
    unsetCursor();
}

void MainWindow::set_campaigns(const QStringList& names, const QString& active) {
    // Clearing and refilling changes the current index several times; the blocker keeps the combo
    // box from signalling those steps until the method returns.
    const QSignalBlocker quiet(campaign_combo_);
    campaign_combo_->clear();
    campaign_combo_->addItems(names);
    // A name that is not in the list gives -1, which leaves the box with no campaign selected
    // rather than showing the first one as if it were active.
    campaign_combo_->setCurrentIndex(static_cast<int>(names.indexOf(active)));
}

void MainWindow::set_csv_path(const QString& path) {
    csv_path_entry_->setText(path);
    // Setting the text leaves the cursor at the end, which would scroll a long path to its last
    // part; this shows its beginning, and the tooltip holds the whole path.
    csv_path_entry_->setCursorPosition(0);
    csv_path_entry_->setToolTip(path);
}

// Empty when no row is selected. The value is the row's key and not its position, so it does not
// depend on how the table is sorted or filtered.
std::optional<int> MainWindow::selected_account_key() const {
    return acct_tree_->first_selected_key();
}

std::optional<int> MainWindow::selected_queue_key() const {
    return tree_->first_selected_key();
}

QList<int> MainWindow::selected_queue_keys() const {
    return tree_->selected_keys();
}

// Refuses the close until the handler has said yes. An immediate yes accepts this same event; a
// later one sets close_allowed_ and closes again, and that second event passes through the first
// test without another question.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (close_allowed_ || !may_close_) {
        event->accept();
        return;
    }
    event->ignore();
    // Further attempts to close while the question is open are refused without asking again.
    if (close_question_open_)
        return;
    // The handler may answer at once (nothing to ask) or later (a question is open); only a later yes
    // has to close the window again.
    auto in_call = std::make_shared<bool>(true);
    // Both values are shared because the handler may keep the answer function beyond this call,
    // when locals would be gone. An empty optional afterwards means that no answer has come yet,
    // which is different from an answer of no.
    auto answered_at_once = std::make_shared<std::optional<bool>>();
    QPointer<MainWindow> self(this);
    close_question_open_ = true;
    may_close_([self, in_call, answered_at_once](bool yes) {
        // During the call the answer is merely noted, as the event is still being handled and
        // closing from here would enter closeEvent a second time.
        if (*in_call) {
            *answered_at_once = yes;
            return;
        }
        // A late answer may arrive after the window has been destroyed; the guarded pointer is
        // null then and the answer is dropped.
        if (!self)
            return;
        self->close_question_open_ = false;
        if (yes) {
            self->close_allowed_ = true;
            self->close();
        }
    });
    *in_call = false;
    // A no given at once clears the open question and leaves the event ignored, so the next
    // attempt to close asks again. With no answer yet, the question stays marked as open until the
    // late branch clears it.
    if (answered_at_once->has_value()) {
        close_question_open_ = false;
        if (**answered_at_once) {
            close_allowed_ = true;
            event->accept();
        }
    }
}

} // namespace zorodi
