/*
 * Builds the rows that account forms share, reads and checks what is typed in them, and sizes the
 * dialog around them. The row builders put widgets into a caller's grid and move its row counter
 * on, so the order of the calls is the order on screen. Number fields accept any text while
 * typing; the parsers and error functions judge it afterwards and hand back a message or nothing.
 * The sending rules rows follow the same path: fill with set_values(), check with validate(), then
 * read with window() and jitter_minutes().
 */
#include "zizedide_zorodi/ui/accounts/account_form_fields.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/campaign_lock.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/secret_entry.h"
#include "zizedide_zorodi/ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimeEdit>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zorodi {

QString credential_vault_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows credential vault");
#else
    return QStringLiteral("system credential vault");
#endif
}

// Base 10 is fixed, so "010" is 10 and "0x10" is refused. Blank text and a number too large for an
// int give nullopt as well.
std::optional<int> parse_whole(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> parse_decimal(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // "inf" and "nan" read as numbers but cannot be stored in the settings.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// All four texts must be numbers before any range is looked at, so one bad text hides an
// out-of-range value beside it. A stagger of 0 passes, while an interval of 0 does not: "50",
// "0.5", "0" and "587" give no error.
std::optional<QString> pacing_error(const QString& daily_cap, const QString& interval, const QString& stagger,
                                    const QString& port) {
    const auto cap = parse_whole(daily_cap);
    const auto hours = parse_decimal(interval);
    const auto minutes = parse_whole(stagger);
    const auto port_number = parse_whole(port);
    if (!cap || !hours || !minutes || !port_number)
        return QString::fromUtf8(form_text::NOT_NUMBERS);
    if (*cap < 1 || !(*hours > 0) || *minutes < 0 || *port_number < 1 || *port_number > 65535)
        return QString::fromUtf8(form_text::OUT_OF_RANGE);
    return std::nullopt;
}

// The characters are overwritten before clear() lets go of the buffer, since clear() alone would
// leave them in memory. Only this string's own buffer is filled; a copy that shared it keeps its
// text, so each holder wipes its own.
void wipe(QString& secret) {
    secret.fill(QChar(u'\0'));
    secret.clear();
}

// open() returns at once instead of waiting for an answer, so callers carry on while the box is
// up. The box deletes itself when closed, which is why no pointer to it is returned.
void open_error_box(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The minimum and maximum bound the stepping only. Typed text and set_number() can go beyond them,
// so a caller that needs the range checks it itself.
NumberEntry::NumberEntry(double minimum, double maximum, double step, bool decimals, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum), step_(step), decimals_(decimals) {}

QString NumberEntry::text() const {
    return lineEdit()->text();
}

void NumberEntry::set_text(const QString& text) {
    lineEdit()->setText(text);
}

// A whole-number field rounds to the nearest integer, halves away from zero: 2.5 is shown as 3.
void NumberEntry::set_number(double value) {
    set_text(decimals_ ? decimal_text(value, true) : QString::number(std::llround(value)));
}

// Reads by the same rules as the form's checks, so a field without decimals gives nullopt for
// "2.5" rather than 2.
std::optional<double> NumberEntry::number() const {
    if (decimals_)
        return parse_decimal(text());
    const auto whole = parse_whole(text());
    return whole ? std::optional<double>(*whole) : std::nullopt;
}

// Clamping comes after the step, so a typed value outside the range is pulled back by any step:
// with a maximum of 65535, one step down from 70000 gives 69999 and then 65535.
void NumberEntry::stepBy(int steps) {
    // Text that is not a number steps from the bottom of the range, as if the field had been cleared.
    const double from = number().value_or(minimum_);
    double next = std::clamp(from + steps * step_, minimum_, maximum_);
    if (decimals_)
        next = std::round(next * 1e6) / 1e6; // keep 0.1 + 0.5 from showing as 0.6000000000000001
    set_number(next);
    selectAll();
}

// Accepting everything keeps Qt from blocking keys or correcting the text, so the person's own
// input is still there when the form's checks report it.
QValidator::State NumberEntry::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

// Text that is not a number gives an invalid QVariant, so it can be told apart from a 0.
QVariant NumberEntry::shown_value() const {
    const auto value = number();
    return value ? QVariant(*value) : QVariant();
}

// A value that does not convert to a finite number is ignored and the shown text stays. The range
// is not applied here.
void NumberEntry::set_shown_value(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok && std::isfinite(number))
        set_number(number);
}

// The base class asks this before it steps. A value beyond one end can only move back: 70000 with
// a maximum of 65535 offers down but not up. Text that is not a number offers both, as stepBy()
// can start from the minimum.
QAbstractSpinBox::StepEnabled NumberEntry::stepEnabled() const {
    const auto value = number();
    if (!value)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (*value < maximum_)
        enabled |= StepUpEnabled;
    if (*value > minimum_)
        enabled |= StepDownEnabled;
    return enabled;
}

// Takes off one closing colon, so "IMAP port:" is announced as "IMAP port".
QString name_from_label(const QString& label) {
    return label.endsWith(u':') ? label.chopped(1) : label;
}

// The field is what fills the grid cell; the control is the widget inside it that the caption
// names and leads to. They differ when a row holds several widgets, and without a control the
// field serves as both.
QLabel* add_labelled_row(QGridLayout* grid, int row, const QString& label, QWidget* field, QWidget* control) {
    if (!control)
        control = field;
    auto* caption = new QLabel(label);
    caption->setBuddy(control);
    // A combo box gets no accessible name of its own here; its caption is still tied to it as
    // buddy.
    if (!qobject_cast<QComboBox*>(control))
        control->setAccessibleName(name_from_label(label));
    grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(field, row, 1);
    return caption;
}

// The note spans both columns and wraps, so its height depends on the width it gets. FormRows and
// fit_form_to_screen() take account of that.
QLabel* add_note_row(QGridLayout* grid, int row, const QString& text) {
    auto* note = new QLabel(text);
    note->setProperty(STYLE_PROPERTY, QStringLiteral("Sub"));
    note->setWordWrap(true);
    grid->addWidget(note, row, 0, 1, 2);
    return note;
}

// Takes two grid rows, the fields and the note, and leaves the counter on the next free one.
ImapRows add_imap_rows(QGridLayout* grid, int& row, const QString& host, int port, QWidget* parent) {
    ImapRows rows;
    // One row for both, so the form still fits a short screen.
    auto* fields = new QWidget(parent);
    auto* layout = new QHBoxLayout(fields);
    layout->setContentsMargins(0, 0, 0, 0);
    rows.host = new QLineEdit(host, fields);
    rows.host->setObjectName(QStringLiteral("imapHostEntry"));
    rows.port = new NumberEntry(1, 65535, 1, false, fields);
    rows.port->setObjectName(QStringLiteral("imapPortEntry"));
    // A port of 0 or less stands for none stored, and the field then offers the default.
    // imap_port_of() returns 0 in that sense.
    rows.port->set_number(port > 0 ? port : DEFAULT_IMAP_PORT);
    // Beside the host it is not stretched to the column, and its own hint leaves no room for a port's digits.
    QStyleOptionSpinBox option;
    option.initFrom(rows.port);
    const QFontMetrics metrics = rows.port->fontMetrics();
    // Room for the widest port plus two average characters. The style then adds its frame and
    // arrow buttons through sizeFromContents(), so the width suits the platform's look.
    const QSize digits(metrics.horizontalAdvance(QStringLiteral("65535")) + 2 * metrics.averageCharWidth(),
                       metrics.height());
    rows.port->setMinimumWidth(
        rows.port->style()->sizeFromContents(QStyle::CT_SpinBox, &option, digits, rows.port).width());
    const QString port_label = QStringLiteral("IMAP port:");
    auto* port_caption = new QLabel(port_label, fields);
    port_caption->setBuddy(rows.port);
    rows.port->setAccessibleName(name_from_label(port_label));
    layout->addWidget(rows.host, 1);
    layout->addWidget(port_caption);
    layout->addWidget(rows.port);
    add_labelled_row(grid, row++, QStringLiteral("IMAP host:"), fields, rows.host);
    add_note_row(
        grid, row++,
        QStringLiteral("(Optional: the mailbox is read for replies, bounces and unsubscribe mails,\n"
                       "read-only, with the same password. 993 = SSL, 143 = STARTTLS. No host: not read.)"));
    return rows;
}

// The field itself lets any text stand, so the port range is enforced here: "0", "70000" and "abc"
// all give nullopt.
std::optional<int> imap_port_typed(const ImapRows& rows) {
    const std::optional<int> port = parse_whole(rows.port->text());
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return port;
}

// Without a host the mailbox is not read, so whatever stands in the port field is no error then.
std::optional<QString> imap_error(const ImapRows& rows) {
    if (rows.host->text().trimmed().isEmpty() || imap_port_typed(rows))
        return std::nullopt;
    return QString::fromUtf8(form_text::INVALID_IMAP_PORT);
}

QString imap_host_of(const ImapRows& rows) {
    return rows.host->text().trimmed();
}

// 0 means no usable port: either the host is blank, which drops even a valid port, or the port
// text is not in range. Only the second case is an error for imap_error().
int imap_port_of(const ImapRows& rows) {
    return imap_host_of(rows).isEmpty() ? 0 : imap_port_typed(rows).value_or(0);
}

// The row is the widget to place in a form; the edit inside it holds the text and starts masked.
PasswordField make_password_field(QWidget* parent) {
    PasswordField field;
    field.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(field.row);
    layout->setContentsMargins(0, 0, 0, 0);
    field.edit = new QLineEdit(field.row);
    mask_secret_entry(field.edit);
    field.show = new QCheckBox(QStringLiteral("Show"), field.row);
    field.show->setAccessibleDescription(QStringLiteral("Shows the password in plain text"));
    layout->addWidget(field.edit, 1);
    layout->addWidget(field.show);
    // The lambda needs its own copy of the pointer because the struct is a local that is gone when
    // the box is ticked. With the edit as context object, the connection ends when the edit is
    // destroyed.
    QLineEdit* edit = field.edit;
    QObject::connect(field.show, &QCheckBox::toggled, edit,
                     [edit](bool on) { edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    return field;
}

// Takes three grid rows: both buttons side by side, then one status line for each. The buttons are
// left unconnected, so the caller wires them to its tests.
TestRows add_test_rows(QGridLayout* grid, int& row, const QString& button_text, const QString& status_text,
                       QWidget* parent) {
    TestRows rows;
    auto* buttons = new QHBoxLayout;
    rows.button = new QPushButton(button_text, parent);
    rows.button->setObjectName(QStringLiteral("testButton"));
    rows.imap_button = new QPushButton(QStringLiteral("Test IMAP login"), parent);
    rows.imap_button->setObjectName(QStringLiteral("imapTestButton"));
    for (QPushButton* button : {rows.button, rows.imap_button}) {
        // Enter stays OK even while a test button has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, row++, 0, 1, 2);

    // Captures the row counter by reference, so each call fills the next row and moves the
    // caller's counter too. The order of the two calls below therefore sets the order on screen.
    auto status_line = [&](const QString& caption, const QString& text, const char* name) {
        auto* status = new LiveTextLabel(caption, text, parent);
        status->setObjectName(QString::fromLatin1(name));
        status->setProperty(STYLE_PROPERTY, QStringLiteral("Sub"));
        status->setWordWrap(true);
        status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(status, row++, 0, 1, 2);
        return status;
    };
    rows.status = status_line(QStringLiteral("Test status"), status_text, "testStatus");
    rows.imap_status = status_line(QStringLiteral("IMAP test status"),
                                   QString::fromUtf8(form_text::IMAP_NOT_TESTED), "imapTestStatus");
    return rows;
}

// The names follow in the order given, so the first one sits at position 1. A caller that maps
// positions back to names has to subtract that one.
QComboBox* make_campaign_combo(const QStringList& campaign_names, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("campaignCombo"));
    // Position 0 means no lock, whatever the names that follow.
    combo->addItem(QString::fromUtf8(ANY_CAMPAIGN));
    combo->addItems(campaign_names);
    return combo;
}

// Sender, recipient and login name are all the account's own address, so the test mail goes to
// nobody else.
smtp_zorodi::SendRequest self_test_request(const QString& email, const QString& host, int port,
                                           const QString& password, const char* subject, const char* body) {
    smtp_zorodi::SendRequest send;
    send.host = host;
    send.port = QString::number(port);
    send.username = email;
    send.password = password;
    send.from_addr = email;
    send.to_addr = email;
    send.subject = QString::fromUtf8(subject);
    send.body = QString::fromUtf8(body);
    return send;
}

// An error is looked at first, because ok and reason say nothing useful once the test itself
// broke. Broken means that it gave no verdict, Failed that it ran and was refused, with the reason
// shown.
TestVerdict show_test_outcome(const TestSendOutcome& outcome, LiveTextLabel* status,
                              const QString& passed_text) {
    if (outcome.error) {
        // The status keeps "Sending test email...".
        report_unexpected_error(outcome.error);
        return TestVerdict::Broken;
    }
    if (outcome.ok) {
        status->setText(passed_text);
        return TestVerdict::Passed;
    }
    status->setText(QStringLiteral("\u2717 Test failed: ") + outcome.reason);
    return TestVerdict::Failed;
}

void show_imap_outcome(const ImapLoginOutcome& outcome, LiveTextLabel* status, const QString& host) {
    if (outcome.error) {
        // As with the test mail, the status line keeps its earlier text when the test itself
        // broke.
        report_unexpected_error(outcome.error);
        return;
    }
    // The host is put into the text by arg(), while the reason is appended, so percent signs in
    // the reason are shown as they are.
    status->setText(outcome.ok ? QString::fromUtf8(form_text::IMAP_WORKED).arg(host)
                               : QString::fromUtf8(form_text::IMAP_FAILED) + outcome.reason);
}

namespace {

// A form's rows at the height they need, counting the lines their wrapped texts take at the rows' width,
// which a layout's least size leaves out; they scroll only where the screen is shorter than that.
class FormRows final : public QScrollArea {
public:
    // The content follows the width of the view, so no horizontal bar is needed. Without focus of
    // its own, the area is not an extra stop between the fields when tabbing.
    explicit FormRows(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("formRows"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
    }
    // With rows 400 wide and a bar of 16, the hint is 416 wide and as high as the rows need at
    // 400. The content widget must be set before this is asked, and heightForWidth() has an answer
    // only when the grid holds something like the wrapped notes.
    QSize sizeHint() const override {
        const QWidget* rows = widget();
        const int width = rows->sizeHint().width();
        // Room for the bar kept always, so the rows never lose width to it.
        return {width + verticalScrollBar()->sizeHint().width(), rows->heightForWidth(width)};
    }
    // Six text lines are enough as a least height, which lets the dialog become shorter than its
    // rows and scroll them on a low screen.
    QSize minimumSizeHint() const override {
        return {widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
                6 * fontMetrics().height()};
    }
};

} // namespace

// To be called again when the rows change height, for instance after a longer status text. The
// steps build on each other: first the wanted size, then the screen's limit, then the present size
// and the least size, which win over that limit.
void fit_form_to_screen(QDialog* dialog) {
    // Layouts keep size hints they have already asked for, so the rows must be marked as changed
    // before the dialog's hint is read.
    if (auto* rows = dialog->findChild<FormRows*>(QStringLiteral("formRows")))
        rows->updateGeometry();
    QSize wanted = dialog->sizeHint();
    if (const QScreen* screen = dialog->screen()) {
        const int title_bar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
        // The window frame is not part of the dialog's size: with 768 available and a title bar of
        // 30, the content gets at most 738.
        wanted.setHeight(std::min(wanted.height(), screen->availableGeometry().height() - title_bar));
    }
    // A form never shrinks under the person's eyes.
    if (dialog->isVisible())
        wanted = wanted.expandedTo(dialog->size());
    dialog->resize(wanted.expandedTo(dialog->minimumSizeHint()));
}

// Puts the filled grid into the scrolling rows and the buttons below them, outside the scroll
// area, so OK and Cancel stay in view. The dialog must not have a layout yet, as this gives it
// one.
QDialogButtonBox* add_form_buttons(QDialog* dialog, QGridLayout* grid) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    auto* layout = new QVBoxLayout(dialog);
    auto* rows = new FormRows(dialog);
    auto* fields = new QWidget(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    // The layout has to be in place before setWidget(), since QScrollArea does not show a widget
    // whose layout is added later. The widget takes ownership of the grid here.
    fields->setLayout(grid);
    rows->setWidget(fields);
    layout->addWidget(rows, 1);
    layout->addWidget(buttons);
    // accept() is virtual, so a dialog that overrides it gets to check its fields before it
    // closes.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Links neighbours pair by pair: a, b, c becomes a to b and b to c. A list of fewer than two
// widgets changes nothing.
void set_tab_chain(const QList<QWidget*>& widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

namespace {

// Shown when an account has no readable window time. They take effect only if the window box is
// ticked.
const QTime DEFAULT_WINDOW_START(9, 0);
const QTime DEFAULT_WINDOW_END(17, 0);
// Used both for showing the times and for the texts that window() returns, so a change here
// changes the returned values too.
const QString TIME_FORMAT = QStringLiteral("HH:mm");

// A row of controls in the field column; add_labelled_row names it by the row's label.
QWidget* control_row(QWidget* parent, QHBoxLayout*& layout) {
    // The new layout is handed back through the reference, so one variable can serve one row after
    // another.
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return row;
}

// A label that names a control of a row and stands in front of it.
QLabel* inline_label(const QString& text, QWidget* control, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    control->setAccessibleName(text);
    return label;
}

} // namespace

// Takes four grid rows: days, window, zone and jitter. The starting state is a rule without
// limits: every day ticked, no window, local time.
SendingRulesRows::SendingRulesRows(QGridLayout* grid, int& row, QWidget* parent) {
    QHBoxLayout* layout = nullptr;
    QWidget* days = control_row(parent, layout);
    // The boxes share their index with SEND_DAY_LABELS here and with SEND_DAY_NAMES in
    // set_values() and window(), so the two lists must keep the same order and length as days_.
    for (std::size_t i = 0; i < days_.size(); ++i) {
        const QString name = QString::fromLatin1(SEND_DAY_LABELS[i]);
        days_[i] = new QCheckBox(name, days);
        days_[i]->setObjectName(QStringLiteral("sendDay") + name);
        days_[i]->setChecked(true);
        layout->addWidget(days_[i]);
    }
    layout->addStretch(1);
    // The label takes the focus to the row's first control.
    add_labelled_row(grid, row++, QStringLiteral("Send days:"), days)->setBuddy(days_[0]);

    QWidget* window = control_row(parent, layout);
    limited_ = new QCheckBox(QStringLiteral("Only send between"), window);
    limited_->setObjectName(QStringLiteral("sendWindowCheck"));
    from_ = new QTimeEdit(DEFAULT_WINDOW_START, window);
    from_->setObjectName(QStringLiteral("windowFromEdit"));
    to_ = new QTimeEdit(DEFAULT_WINDOW_END, window);
    to_->setObjectName(QStringLiteral("windowToEdit"));
    layout->addWidget(limited_);
    layout->addWidget(inline_label(QStringLiteral("From"), from_, window));
    for (QTimeEdit* edit : {from_, to_}) {
        edit->setDisplayFormat(TIME_FORMAT);
        // The window box starts unticked and toggled fires only on a change, so the matching
        // disabled state has to be set by hand.
        edit->setEnabled(false);
    }
    layout->addWidget(from_);
    layout->addWidget(inline_label(QStringLiteral("To"), to_, window));
    layout->addWidget(to_);
    layout->addStretch(1);
    // The lambda holds the two edits rather than this, so it does not depend on the
    // SendingRulesRows object staying where it is.
    QObject::connect(limited_, &QCheckBox::toggled, from_, [from = from_, to = to_](bool on) {
        from->setEnabled(on);
        to->setEnabled(on);
    });
    add_labelled_row(grid, row++, QStringLiteral("Send window:"), window)->setBuddy(limited_);

    zone_ = new QComboBox(parent);
    zone_->setObjectName(QStringLiteral("timeZoneCombo"));
    zone_->setEditable(true);
    // A typed zone is not added to the list on Enter, so the list keeps to the ids Qt knows.
    // validate() judges what was typed.
    zone_->setInsertPolicy(QComboBox::NoInsert);
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
        zone_->addItem(QString::fromUtf8(id));
    // Adding the first item to an empty combo box selects it; undoing that leaves the field blank,
    // which means local time.
    zone_->setCurrentIndex(-1);
    const QString local_zone = QString::fromUtf8(form_text::LOCAL_TIME_ZONE);
    zone_->lineEdit()->setPlaceholderText(local_zone);
    // The grey placeholder is what an empty field shows, and Qt does not hand it to a screen reader.
    auto describe_zone = [zone = zone_, local_zone](const QString& text) {
        zone->setAccessibleDescription(text.isEmpty() ? local_zone : QString());
    };
    // The signal comes only with a later change, so the blank starting state is described by hand.
    describe_zone(QString());
    QObject::connect(zone_, &QComboBox::editTextChanged, zone_, describe_zone);
    add_labelled_row(grid, row++, QStringLiteral("Time zone:"), zone_);

    jitter_ = new QSpinBox(parent);
    jitter_->setObjectName(QStringLiteral("jitterEntry"));
    jitter_->setRange(0, MAX_INTERVAL_JITTER_MINUTES);
    add_labelled_row(grid, row++, QStringLiteral("Interval jitter (minutes):"), jitter_);
}

// The counterpart of window(). Day names are compared trimmed and in lower case, and an empty list
// ticks every day. A list in which no name is known ticks none, which validate() then refuses.
void SendingRulesRows::set_values(const SendWindowFields& fields, int jitter_minutes) {
    QStringList names;
    for (const QString& day : fields.days)
        names << day.trimmed().toLower();
    for (std::size_t i = 0; i < days_.size(); ++i)
        days_[i]->setChecked(names.isEmpty() || names.contains(QLatin1String(SEND_DAY_NAMES[i])));
    // One filled side is enough to tick the box; the other side then shows its default. Ticking
    // also enables both edits through the toggled signal.
    limited_->setChecked(!fields.start.trimmed().isEmpty() || !fields.end.trimmed().isEmpty());
    from_->setTime(parse_window_time(fields.start).value_or(DEFAULT_WINDOW_START));
    to_->setTime(parse_window_time(fields.end).value_or(DEFAULT_WINDOW_END));
    zone_->setEditText(fields.time_zone.trimmed());
    // The spin box holds the value to its range, so a larger stored jitter shows as the maximum.
    jitter_->setValue(jitter_minutes);
}

// Stops at the first problem, so one box opens at a time, and the caller should keep the dialog
// open on false. Only equal window times are refused; from 22:00 to 06:00 passes.
bool SendingRulesRows::validate(QWidget* dialog) const {
    auto refuse = [dialog](QWidget* field, const QString& text) {
        // Set before the box opens, so the focus comes back to the field once it closes.
        field->setFocus();
        open_error_box(dialog, QString::fromUtf8(form_text::INVALID_VALUE_TITLE), text);
        return false;
    };
    if (std::none_of(days_.begin(), days_.end(), [](const QCheckBox* day) { return day->isChecked(); }))
        return refuse(days_[0], QString::fromUtf8(form_text::NO_SEND_DAY));
    if (limited_->isChecked() && from_->time() == to_->time())
        return refuse(from_, QString::fromUtf8(form_text::SAME_WINDOW_TIMES));
    const QString zone = zone_->currentText().trimmed();
    // Blank means local time and skips the look-up. Other text must be a zone that QTimeZone can
    // build, whether or not it was picked from the list.
    if (!zone.isEmpty() && !QTimeZone(zone.toUtf8()).isValid())
        return refuse(zone_, QString::fromUtf8(form_text::UNKNOWN_TIME_ZONE).arg(zone));
    return true;
}

// Call validate() first: with no day ticked the list comes out empty, just as with every day
// ticked, and would then mean every day.
SendWindowFields SendingRulesRows::window() const {
    SendWindowFields fields;
    for (std::size_t i = 0; i < days_.size(); ++i) {
        if (days_[i]->isChecked())
            fields.days << QString::fromLatin1(SEND_DAY_NAMES[i]);
    }
    // Every day is what no list means.
    if (fields.days.size() == int(days_.size()))
        fields.days.clear();
    // Both times stay empty while the box is unticked, whatever the disabled edits show, so
    // set_values() finds no window next time.
    if (limited_->isChecked()) {
        fields.start = from_->time().toString(TIME_FORMAT);
        fields.end = to_->time().toString(TIME_FORMAT);
    }
    fields.time_zone = zone_->currentText().trimmed();
    return fields;
}

int SendingRulesRows::jitter_minutes() const {
    return jitter_->value();
}

// Listed in the order in which they stand on screen, ready to be joined into a form's list for
// set_tab_chain().
QList<QWidget*> SendingRulesRows::controls() const {
    QList<QWidget*> list(days_.begin(), days_.end());
    list << limited_ << from_ << to_ << zone_ << jitter_;
    return list;
}

} // namespace zorodi
