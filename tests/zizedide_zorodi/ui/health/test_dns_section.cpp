// The DNS section of the Health Check tab as the desktop shows it, without a Corvane key, against a zone
// held in memory: the lines, "Check DNS now" busy until its answer, and what a screen reader gets.
#include "tests/support/fake_dns_resolver.h"
#include "tests/support/scheduler_fixture.h"

#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/main_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;

// One long test, because the steps build on each other: the start-up check fills the section, its
// lines are read, and a second check by button must then show a later time. Answers come from the
// in-memory resolver and times from the fixture's clock, so both are known exactly.
class TestDnsSection : public QObject {
    Q_OBJECT
private slots:
    void section_without_a_key() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array(
            {f.account(u"me@good.example"_s), f.account(u"sales@bare.example"_s)}));
        FakeDnsResolver dns;
        dns.ns(u"good.example"_s, u"ns1.example.net"_s);
        dns.mx(u"good.example"_s, 10, u"mx.good.example"_s);
        // One TXT record in two strings, which are joined without a separator; the space at the
        // end of the first keeps "-all" a term of its own.
        dns.txt(u"good.example"_s, {"v=spf1 include:_spf.host.example ", "-all"});
        // Reading this included record costs the one lookup reported below; its ip4 term needs
        // none.
        dns.txt(u"_spf.host.example"_s, {"v=spf1 ip4:192.0.2.0/24 -all"});
        dns.txt(u"_dmarc.good.example"_s, {"v=DMARC1; p=none"});
        dns.ns(u"bare.example"_s, u"ns1.example.net"_s);
        // Preference 0 with an empty host is the null MX that the first line warns about.
        dns.mx(u"bare.example"_s, 0, QString());
        // AppServices is filled by position: the null entries leave out optional services, the
        // Corvane client among them, and the resolver comes last.
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester, nullptr,
                                       nullptr, nullptr, &dns},
                           f.paths);
        MainWindow& window = desktop.window();
        window.resize(1100, 900);
        window.show();
        window.notebook()->setCurrentWidget(window.health_tab_page());

        auto* section = window.findChild<QGroupBox*>(u"dnsSection"_s);
        auto* button = window.findChild<QPushButton*>(u"checkDnsButton"_s);
        auto* status = window.findChild<QLabel*>(u"dnsCheckedStatus"_s);
        QVERIFY(section && button && status);
        QCOMPARE(section->title(), u"Your sending domains (checked from this computer)"_s);
        // The start-up check of domains never checked.
        QTRY_COMPARE(button->text(), u"Check DNS now"_s);
        QTRY_COMPARE(status->text(), u"Last checked 2024-03-12 09:00."_s);
        QCOMPARE(status->accessibleName(), u"DNS check status"_s);
        QCOMPARE(status->accessibleDescription(), status->text());

        QStringList lines;
        for (QLabel* line : section->findChildren<QLabel*>(u"dnsLine"_s))
            lines << line->text();
        // Four lines for each of two domains. bare.example comes first although its account is
        // second in the settings, so good.example's SPF, DKIM and DMARC lines are at 5, 6 and 7.
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], u"\u26a0 MX: bare.example publishes a null MX (\".\") that takes no mail -- replies and "
                           "bounces cannot reach it; ask your mail host which MX records to publish instead."_s);
        QCOMPARE(lines[5], u"\u2713 SPF: one record, with 1 of the 10 DNS lookups receivers allow."_s);
        QCOMPARE(lines[6], u"\u2717 DKIM: No DKIM key found under the usual selectors -- set the selector your "
                           "mail host uses."_s);
        QLabel* dmarc = section->findChildren<QLabel*>(u"dnsLine"_s).at(7);
        QCOMPARE(dmarc->accessibleName(), u"good.example DMARC"_s);
        QCOMPARE(dmarc->accessibleDescription(), dmarc->text());
        // Above the service's cards.
        auto* cards = window.findChild<QWidget*>(u"healthCards"_s);
        // The two widgets may have different parents, so both positions are mapped to the window
        // before they are compared.
        QVERIFY(cards && section->mapTo(&window, QPoint()).y() < cards->mapTo(&window, QPoint()).y());

        // Moves 09:00 to 09:07, which sets the second check's status apart from the first.
        f.clock.advance_minutes(7);
        button->click();
        // Read before the event loop runs again, so the click itself must set the busy text and
        // disable the button.
        QCOMPARE(button->text(), u"Checking..."_s);
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(status->text(), u"Last checked 2024-03-12 09:07."_s);

        // Saves a picture when the variable names a folder; the test result does not depend on it.
        const QString shot = qEnvironmentVariable("ZORODI_SCREENSHOT_DIR");
        if (!shot.isEmpty())
            window.grab().save(shot + u"/dns-section.png"_s);
    }
};

QTEST_MAIN(TestDnsSection)
#include "test_dns_section.moc"
