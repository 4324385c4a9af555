/*
 * Renders the main window, filled with invented data, to a PNG without a controller behind it. The
 * sample goes in through the window's own view methods, so the picture shows the real widgets and
 * layout. Filling comes before showing, because the first show places the window according to what
 * it holds by then. Pending events are then run so that the layout settles, and only after that is
 * the window grabbed and saved.
 */
#include "zizedide_zorodi/ui/main_window_screenshot.h"

#include "zizedide_zorodi/ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTextStream>

namespace zorodi {

namespace {

// Window height in Qt's logical units; on a scaled display the saved image can have more pixels
// than this.
constexpr int SCREENSHOT_HEIGHT = 1000;

// Puts one consistent moment of a running campaign into the window. The accounts, queue,
// dashboard, status line and log quote each other's numbers as plain text and nothing here
// computes them, so a change to one row has to be carried by hand into the others.
void fill_with_sample(MainWindow& window) {
    window.set_campaigns({QStringLiteral("Default"), QStringLiteral("Spring launch")},
                         QStringLiteral("Default"));
    window.set_csv_path(QStringLiteral("/home/dana/.local/share/Corvane Zizedide Zorodi/contacts.csv"));
    // The capacity line counts the two rows marked Yes, 12 + 8 = 20, and leaves out the 5 of the
    // row marked No. The sixth column, 4 + 2 + 0, gives the 6 of "6/20" in the status line.
    window.show_accounts_table(
        {
            {QStringLiteral("dana@northfield-studio.com"), QStringLiteral("(any)"), QStringLiteral("12"),
             QStringLiteral("2.5"), QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("Yes"),
             QStringLiteral("Verified"), QStringLiteral("in 1h 52m")},
            {QStringLiteral("hello@northfield-design.co"), QStringLiteral("Default"), QStringLiteral("8"),
             QStringLiteral("3.0"), QStringLiteral("20"), QStringLiteral("2"), QStringLiteral("Yes"),
             QStringLiteral("Verified"), QStringLiteral("Ready now")},
            {QStringLiteral("outreach@nf-labs.io"), QStringLiteral("Spring launch"), QStringLiteral("5"),
             QStringLiteral("0.25"), QStringLiteral("40"), QStringLiteral("0"), QStringLiteral("No"),
             QStringLiteral("Needs test"), QStringLiteral("Needs test")},
        },
        QStringLiteral(
            "Combined daily capacity across enabled accounts: 20/day (grows as you add accounts or "
            "raise individual caps while each domain warms up)"));
    // Nine rows, as the log's "Loaded 9 rows" says: 2 sent, 3 approved, 1 unknown, 2 draft and 1
    // error. The attention line below repeats the last three counts, and the 3 approved rows
    // return as the queued figure in the dashboard and status line.
    window.show_queue_table(
        {
            {QStringLiteral("Priya Raman"), QStringLiteral("priya@lumenworks.com"),
             QStringLiteral("Quick idea for Lumenworks' onboarding emails"), QStringLiteral("sent"),
             QStringLiteral("2024-05-14T09:12:40"), QString()},
            {QStringLiteral("Tomás Ortega"), QStringLiteral("tomas@ortega-build.es"),
             QStringLiteral("A shorter path from quote to signed contract"), QStringLiteral("sent"),
             QStringLiteral("2024-05-14T10:03:11"), QStringLiteral("dana@northfield-studio.com")},
            {QStringLiteral("Mei Chen"), QStringLiteral("mei.chen@harborline.io"),
             QStringLiteral("Harborline + Northfield: a 20-minute walkthrough?"), QStringLiteral("approved"),
             QString(), QString()},
            {QStringLiteral("Jonas Weber"), QStringLiteral("j.weber@alpenpost.de"),
             QStringLiteral("Following up on your spring catalogue"), QStringLiteral("approved"), QString(),
             QStringLiteral("hello@northfield-design.co")},
            {QStringLiteral("Aisha Bello"), QStringLiteral("aisha@brightfold.ng"),
             QStringLiteral("Three small fixes for Brightfold's signup page"), QStringLiteral("approved"),
             QString(), QString()},
            {QStringLiteral("Liam O'Connor"), QStringLiteral("liam@oconnor-legal.ie"),
             QStringLiteral("Client intake without the paperwork"), QStringLiteral("unknown"),
             QStringLiteral("2024-05-14T11:47:02"), QString()},
            {QStringLiteral("Sofia Rossi"), QStringLiteral("sofia.rossi@vitaverde.it"),
             QStringLiteral("Idea for Vita Verde's newsletter"), QStringLiteral("draft"), QString(),
             QString()},
            {QStringLiteral("Noah Kim"), QStringLiteral("noah@kimandpartners.kr"),
             QStringLiteral("Your team page and a thought on hiring"), QStringLiteral("draft"), QString(),
             QString()},
            {QStringLiteral("Emma Laurent"), QStringLiteral("emma@laurent-atelier"),
             QStringLiteral("Atelier Laurent x Northfield"), QStringLiteral("error"),
             QStringLiteral("2024-05-14T08:30:55"), QString()},
        },
        QStringLiteral("⚠ 1 need attention (status=error); 1 unresolved delivery outcome -- see \"Resolve "
                       "unknown deliveries...\"; 2 awaiting review (status=draft) -- see \"Approve draft "
                       "rows...\""));
    window.set_dashboard({QStringLiteral("6"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("2"),
                          QStringLiteral("Campaign: Default -- 2 eligible account(s), 3 approved message(s) "
                                         "waiting on interval/cap/stagger.")});
    window.set_status_line(
        QStringLiteral("Waiting on interval/caps/stagger. Today: 6/20 across all accounts. "
                       "3 still queued."));
    // Start off and Pause on, the state that fits the log's "Scheduler started."
    window.set_start_pause_enabled(false, true);
    const QStringList log{
        QStringLiteral(
            "[2024-05-14 08:00:03] New day -- daily send caps reset for: dana@northfield-studio.com, "
            "hello@northfield-design.co."),
        QStringLiteral("[2024-05-14 08:00:03] Loaded 9 rows from /home/dana/.local/share/Corvane Zizedide "
                       "Zorodi/contacts.csv"),
        QStringLiteral("[2024-05-14 08:00:03] Active campaign: Default. Eligible sending accounts: "
                       "dana@northfield-studio.com, hello@northfield-design.co"),
        QStringLiteral("[2024-05-14 08:01:10] Scheduler started."),
        QStringLiteral("[2024-05-14 09:12:40] Sent to priya@lumenworks.com via dana@northfield-studio.com"),
        QStringLiteral("[2024-05-14 10:03:11] Sent to tomas@ortega-build.es via dana@northfield-studio.com"),
        QStringLiteral("[2024-05-14 11:47:02] UNKNOWN DELIVERY for liam@oconnor-legal.ie -- the server's "
                       "reply was lost; check before resending."),
        QStringLiteral("[2024-05-14 11:48:00] Dispatched 1 send(s) this pass -- results will log as each one "
                       "completes."),
        QStringLiteral("[2024-05-14 11:48:02] Sent to j.hart@copperkettle.co.uk via "
                       "hello@northfield-design.co"),
    };
    // Lines are handed over one at a time in list order, so the list must stay oldest first.
    for (const QString& line : log) {
        window.append_log_line(line);
    }
}

} // namespace

// Needs a live QApplication, since it creates widgets and runs the event queue. Returns 0 once the
// file is written and 1 when the folder, the grab or the save fails, with one message for all
// three. An existing file at the path is replaced.
int render_main_window_screenshot(const QString& png_path) {
    QTextStream err(stderr);
    MainWindow window;
    fill_with_sample(window);
    // Taller than the default window, so that every region shows at its natural height.
    window.resize(window.width(), SCREENSHOT_HEIGHT);
    window.show();
    // The queue panel's button row settles its height in a second layout pass.
    for (int pass = 0; pass < 3; ++pass) {
        // Delivers posted events, layout requests among them, before the rest of the queue is
        // processed. Handling them can post new ones, which the next pass picks up; the fixed
        // count keeps the loop from running on.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    // Paints the window and its children into a pixmap, without the title bar or frame that the
    // desktop draws.
    const QPixmap picture = window.grab();
    const QFileInfo target(png_path);
    // The order matters: the folder has to exist before the save, and a null pixmap stops the
    // chain before anything is written. mkpath also succeeds when the folder is already there. The
    // explicit "PNG" fixes the format whatever suffix the path has, so "shot.jpg" would still hold
    // PNG data.
    if (!QDir().mkpath(target.absolutePath()) || picture.isNull() ||
        !picture.save(target.absoluteFilePath(), "PNG")) {
        err << "Could not write the screenshot to " << png_path << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace zorodi
