// The Health Check tab as the desktop shows it, against a scripted HTTPS server for the monitoring service.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_https_server.h"
#include "zizedide_zorodi/health/corvane_client.h"
#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/main_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;
using Response = TestHttpsServer::Response;
using json = nlohmann::ordered_json;

namespace {

// Finds a descendant by type and object name together; a wrong name or a wrong type gives null.
template <typename W> W* child(QWidget& window, const char* name) {
    return window.findChild<W*>(QString::fromLatin1(name));
}

// Settings with one account on example.com and these top-level keys laid over them.
void write_settings(SchedulerFixture& f, const json& extra) {
    // The fixture writes a complete settings file first; that file is read back, the extra keys
    // are set on it and it is written again. A key in extra replaces one of the same name, and an
    // empty object leaves the content as it was. This must happen before DesktopApp is built,
    // since the app is expected to start from these settings.
    f.write_settings(json::array({f.account(u"me@example.com"_s)}));
    json doc = json::parse(read_file_bytes(f.paths.settings_file).toStdString());
    for (const auto& [key, value] : extra.items())
        doc[key] = value;
    write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
}

// Collects label texts so that a test can ask whether a line is present without depending on its
// place in the card.
QStringList texts_in(QWidget* card) {
    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

// The two tests cover the two ways a key gets in, from the settings file at start and typed by the
// user, and both expect it to end up in the vault under "corvane_api_key".
class TestHealthTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        TestCa* ca = TestCa::shared();
        QVERIFY(ca);
        // Done once for the class and before the HTTPS server is used, so that the client accepts
        // the server's certificate.
        ca->trust();
    }

    void key_from_the_settings_is_shown_masked() {
        SchedulerFixture f;
        write_settings(f, {{"corvane_api_key", "legacy-key"}});
        CorvaneClient corvane;
        DesktopApp desktop(
            AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester, nullptr, &corvane},
            f.paths);
        auto* entry = child<QLineEdit>(desktop.window(), "corvaneKeyEntry");
        QVERIFY(entry);
        // Nothing was typed or clicked: the field is filled from the settings while the app is
        // being built.
        QCOMPARE(entry->text(), u"legacy-key"_s);
        QCOMPARE(entry->echoMode(), QLineEdit::Password);
        // One "*" per character, as the account forms' password fields show it.
        QCOMPARE(entry->displayText(), QString(entry->text().size(), u'*'));
        // The same start also copies the key from the settings into the vault.
        QCOMPARE(f.vault.stored(u"corvane_api_key"_s), std::optional<QString>(u"legacy-key"_s));
    }

    void link_shows_checking_until_the_answer() {
        SchedulerFixture f;
        // No key at all, so the tab has to begin in the "Not linked yet" state.
        write_settings(f, json::object());
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        Response answer = Response::json(200, R"({"valid":true,"account_email":"me@corvane.example"})");
        // Holds the answer back for 300 ms, so the busy state lasts beyond the click and is ended
        // by a real reply.
        answer.delay_ms = 300;
        server.on("/api/v1/verify", answer);
        // Points the client at the local server in place of the real service.
        CorvaneClient corvane(net::service_urls(server.url()));
        DesktopApp desktop(
            AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester, nullptr, &corvane},
            f.paths);
        MainWindow& window = desktop.window();
        window.show();
        window.notebook()->setCurrentWidget(window.health_tab_page());

        auto* entry = child<QLineEdit>(window, "corvaneKeyEntry");
        auto* link = child<QPushButton>(window, "linkRefreshButton");
        auto* status = child<QLabel>(window, "linkStatus");
        QVERIFY(entry && link && status);
        QVERIFY(status->text().startsWith(u"Not linked yet -- "_s));
        // One account means one sending domain, hence a single card.
        QCOMPARE(window.findChildren<QGroupBox*>(u"domainCard"_s).size(), 1);
        QVERIFY(
            texts_in(window.findChild<QGroupBox*>(u"domainCard"_s))
                .contains(u"\u25cb Email Deliverability -- not checked yet. Click \"Refresh results\"."_s));

        // The spaces around the key are deliberate: both the vault and the request body must hold
        // "typed-key" without them.
        entry->setText(u" typed-key "_s);
        link->click();
        // Checked before the event loop runs again, so the click itself has to switch the button
        // to busy.
        QCOMPARE(link->text(), u"Checking..."_s);
        QVERIFY(!link->isEnabled());
        // The button is enabled again when the answer has been handled, so the status and the
        // vault can be read right after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(link->isEnabled(), 20000);
        QCOMPARE(link->text(), u"Link / Refresh"_s);
        QCOMPARE(status->text(), u"Linked -- me@corvane.example."_s);
        QCOMPARE(f.vault.stored(u"corvane_api_key"_s), std::optional<QString>(u"typed-key"_s));
        // The key travels in the JSON body of the first request, and the body holds nothing else.
        QCOMPARE(json::parse(server.requests().value(0).body.toStdString()),
                 json({{"api_key", "typed-key"}}));
    }
};

QTEST_MAIN(TestHealthTab)
#include "test_health_tab.moc"
