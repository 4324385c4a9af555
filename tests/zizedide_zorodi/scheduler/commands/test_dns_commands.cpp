// The DNS pre-flight as the controller runs it: the tab's section from stored and fresh results, the check
// at start-up when the last is old, "Check DNS now", and the question at Start (the warning where nobody
// can answer), against a zone held in memory.
#include "tests/support/fake_dns_resolver.h"
#include "tests/support/scheduler_fixture.h"

#include "send_journal/dns_check_store.h"
#include "zizedide_zorodi/health/dns_texts.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;
using json = nlohmann::ordered_json;

namespace {

// Expected text of the second line in the bare.example section, index 1 after MX. A live check and
// the results read back at the next start must both give it word for word.
const QString SPF_MISSING_LINE =
    u"\u2717 SPF: no SPF record -- receivers cannot tell that your mail host may send for bare.example; ask "
    "your mail host for the SPF TXT record to publish."_s;
// The log warning uses the same two sentences without "Start anyway?", so a change of wording here
// also has to be made in the warnings the tests below expect.
const QString QUESTION = u"bare.example has no SPF or DMARC record. Gmail, Yahoo and Outlook may reject or "
                         "spam-folder these messages. Start anyway?"_s;

// Runs the controller on the fixture's files and fake view, with a resolver that answers from
// memory. The fixture and the zone outlive app, so a test can drop the controller and start a
// second one on the same stored results.
struct DnsFixture {
    DnsFixture() {
        // good.example has every record; bare.example has its name servers and nothing else.
        dns.ns(u"good.example"_s, u"ns1.example.net"_s);
        dns.mx(u"good.example"_s, 10, u"mx.good.example"_s);
        dns.txt(u"good.example"_s, {"v=spf1 mx -all"});
        dns.txt(u"google._domainkey.good.example"_s, {"v=DKIM1; k=ed25519; p=DTuRQ+8Nx8xF4tsZ6MmyK/cjBwPaovFE2qh+CRWn9OQ="});
        dns.txt(u"_dmarc.good.example"_s, {"v=DMARC1; p=reject"});
        dns.ns(u"bare.example"_s, u"ns1.example.net"_s);
    }

    void write(const json& accounts) { f.write_settings(accounts); }

    // A null resolver stands for a program that cannot look anything up. make_unique builds the
    // new controller before the assignment destroys the old one, so a test that restarts calls
    // app.reset() first; otherwise two controllers would exist on the same files for a moment.
    ZizedideApp& start(DnsResolver* resolver) {
        app = std::make_unique<ZizedideApp>(f.view,
                                            AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester,
                                                        nullptr, nullptr, nullptr, resolver},
                                            f.paths);
        app->_build_health_tab();
        return *app;
    }

    // Stored results for a domain as a check at that time would have left them.
    void store(const QString& domain, const QDateTime& at, const std::vector<DnsLine>& lines) {
        // A QVERIFY that fails here leaves only this helper: the failure is recorded, but the
        // calling test goes on.
        QVERIFY(send_journal::save_dns_checks(
            f.paths.send_journal_file,
            {send_journal::StoredDnsCheck{domain, at.toString(u"yyyy-MM-dd'T'HH:mm:ss"_s),
                                          QString::fromStdString(dns_lines_to_json(lines)), {}}}));
    }

    // Gives one line for each kind in DNS_RECORD_KINDS, Missing for the kinds named and Good for
    // the others, so an empty list means a domain with no gaps. The detail "stored" tells these
    // lines apart from the ones a fresh check writes.
    static std::vector<DnsLine> lacking(std::initializer_list<DnsRecordKind> missing) {
        std::vector<DnsLine> lines;
        for (DnsRecordKind kind : DNS_RECORD_KINDS) {
            const bool gone = std::find(missing.begin(), missing.end(), kind) != missing.end();
            lines.push_back(DnsLine{kind, gone ? DnsVerdict::Missing : DnsVerdict::Good, u"stored"_s});
        }
        return lines;
    }

    SchedulerFixture f;
    FakeDnsResolver dns;
    // Declared last so that it is destroyed first, while the view, the files and the resolver it
    // was given still exist.
    std::unique_ptr<ZizedideApp> app;
};

} // namespace

class TestDnsCommands : public QObject {
    Q_OBJECT
private slots:
    void first_start_up_checks_every_sending_domain() {
        DnsFixture h;
        json bare = h.f.account(u"me@Bare.example"_s);
        bare["enabled"] = false;
        // Three accounts make two domains: good.example appears twice, and Bare.example is folded
        // to lower case and counts although its account is disabled.
        h.write(json::array({h.f.account(u"a@good.example"_s), bare, h.f.account(u"b@good.example"_s)}));
        h.start(&h.dns);
        QCOMPARE(h.f.view.dns_busy, QList<bool>{true});
        QTRY_COMPARE(h.f.view.dns_busy, (QList<bool>{true, false}));

        QCOMPARE(h.f.view.dns_checked_text, u"Last checked 2024-03-12 09:00."_s);
        QCOMPARE(h.f.view.dns_domains.size(), 2u);
        QCOMPARE(h.f.view.dns_domains[1].domain, u"good.example"_s);
        // The domains are sorted, so good.example comes second. The SPF line counts 1 lookup
        // because in "v=spf1 mx -all" only mx needs DNS; "all" needs none.
        QCOMPARE(h.f.view.dns_domains[1].lines,
                 (QStringList{u"\u2713 MX: replies and bounces reach mx.good.example."_s,
                              u"\u2713 SPF: one record, with 1 of the 10 DNS lookups receivers allow."_s,
                              u"\u2713 DKIM: an Ed25519 key under selector 'google'."_s,
                              u"\u2713 DMARC: policy p=reject."_s}));
        QCOMPARE(h.f.view.dns_domains[0].lines.value(1), SPF_MISSING_LINE);
        QVERIFY(h.f.view.messages().contains(u"DNS records checked for 2 sending domain(s)."_s));
        QVERIFY(h.f.view.messages().contains(
            u"WARNING: bare.example has no SPF or DMARC record. Gmail, Yahoo and Outlook may reject or "
            "spam-folder these messages."_s));

        // The next start shows the same without asking DNS again.
        const int asked = int(h.dns.asked.size());
        // The old controller goes and the recorded sections are cleared, so what is compared below
        // can only come from the second start. The results are then one hour old, too young for a
        // new check.
        h.app.reset();
        h.f.view.dns_domains.clear();
        h.f.clock.advance_minutes(60);
        h.start(&h.dns);
        QCOMPARE(h.dns.asked.size(), asked);
        QCOMPARE(h.f.view.dns_domains.size(), 2u);
        QCOMPARE(h.f.view.dns_domains[0].lines.value(1), SPF_MISSING_LINE);
        QCOMPARE(h.f.view.dns_checked_text, u"Last checked 2024-03-12 09:00."_s);
    }

    void start_up_check_data() {
        QTest::addColumn<int>("age_hours");
        QTest::addColumn<bool>("checks");
        QTest::newRow("an hour old") << 1 << false;
        // The limit is exclusive: a result of exactly 24 hours still counts as fresh, and the next
        // row, at 25, does not.
        QTest::newRow("a day old") << 24 << false;
        QTest::newRow("older than a day") << 25 << true;
        // A negative age puts the stored time two hours ahead of the clock. Taken as fresh, such a
        // result would hold off the check until the clock had caught up and a further day had
        // passed.
        QTest::newRow("from a clock set ahead") << -2 << true;
    }

    void start_up_check() {
        QFETCH(int, age_hours);
        QFETCH(bool, checks);
        DnsFixture h;
        h.write(json::array({h.f.account(u"a@good.example"_s)}));
        h.store(u"good.example"_s, h.f.clock.now().addSecs(-3600 * age_hours), DnsFixture::lacking({}));
        h.start(&h.dns);
        // The busy state is already set when start returns, so it can be compared without waiting;
        // the answer adds the second entry later.
        QCOMPARE(h.f.view.dns_busy, checks ? QList<bool>{true} : QList<bool>{});
        QTRY_COMPARE(h.f.view.dns_busy.size(), checks ? 2 : 0);
    }

    void a_new_domain_without_results_is_checked() {
        DnsFixture h;
        // good.example has results from this very moment, so only the domain without any can set
        // off the check.
        h.write(json::array({h.f.account(u"a@good.example"_s), h.f.account(u"b@bare.example"_s)}));
        h.store(u"good.example"_s, h.f.clock.now(), DnsFixture::lacking({}));
        h.start(&h.dns);
        QCOMPARE(h.f.view.dns_domains[0].lines.value(0),
                 u"\u25cb MX: not checked yet -- click \"Check DNS now\"."_s);
        QTRY_COMPARE(h.f.view.dns_domains[0].lines.value(1), SPF_MISSING_LINE);
    }

    void check_now_is_busy_until_its_answer() {
        DnsFixture h;
        h.write(json::array({h.f.account(u"a@good.example"_s)}));
        h.store(u"good.example"_s, h.f.clock.now(), DnsFixture::lacking({DnsRecordKind::SPF}));
        h.start(&h.dns);
        // The detail "stored" shows that the line was read back and not looked up. The results are
        // fresh, so no check runs at start-up and the button's check is the only one in dns_busy.
        QCOMPARE(h.f.view.dns_domains[0].lines.value(1), u"\u2717 SPF: stored."_s);
        h.f.clock.advance_minutes(5);
        h.app->on_check_dns_now();
        h.app->on_check_dns_now(); // a second press while one runs does nothing
        QCOMPARE(h.f.view.dns_busy, QList<bool>{true});
        QTRY_COMPARE(h.f.view.dns_busy, (QList<bool>{true, false}));
        // The fresh answer replaces the stored gap, and the time shown moves on by the five
        // minutes, from 09:00 to 09:05.
        QCOMPARE(h.f.view.dns_domains[0].lines.value(1),
                 u"\u2713 SPF: one record, with 1 of the 10 DNS lookups receivers allow."_s);
        QCOMPARE(h.f.view.dns_checked_text, u"Last checked 2024-03-12 09:05."_s);
    }

    void without_a_resolver_nothing_is_looked_up() {
        DnsFixture h;
        h.write(json::array({h.f.account(u"a@good.example"_s)}));
        // Nothing is stored for the domain, which with a resolver would start a check by itself.
        // Here neither start-up nor the button may report busy, yet the domain is still listed.
        h.start(nullptr);
        h.app->on_check_dns_now();
        QCOMPARE(h.f.view.dns_checked_text, u"DNS checks are not available in this copy."_s);
        QCOMPARE(h.f.view.dns_domains.size(), 1u);
        QVERIFY(h.f.view.dns_busy.isEmpty());
    }

    void start_asks_once_a_day_per_domain() {
        DnsFixture h;
        json off = h.f.account(u"c@off.example"_s);
        off["enabled"] = false;
        h.write(json::array({h.f.account(u"a@good.example"_s), h.f.account(u"b@bare.example"_s), off,
                             h.f.account(u"d@unknown.example"_s)}));
        h.store(u"good.example"_s, h.f.clock.now(), DnsFixture::lacking({}));
        h.store(u"bare.example"_s, h.f.clock.now(), DnsFixture::lacking({DnsRecordKind::SPF, DnsRecordKind::DMARC}));
        h.store(u"off.example"_s, h.f.clock.now(), DnsFixture::lacking({DnsRecordKind::SPF}));
        // Results that say nothing either way ask nothing.
        h.store(u"unknown.example"_s, h.f.clock.now(), unchecked_dns_lines());
        // The four sets of results carry the current time, so no check at start-up replaces them.
        // Only bare.example may be named in the question: good.example lacks nothing, off.example
        // has no enabled account, and unknown.example was never checked.
        ZizedideApp& app = h.start(&h.dns);

        // A "no" keeps the run from starting and is not remembered, so the next Start asks again.
        h.f.view.answers = {false};
        app.on_start();
        QCOMPARE(h.f.view.boxes.size(), 1u);
        QCOMPARE(h.f.view.boxes[0].title, u"Missing DNS records"_s);
        QCOMPARE(h.f.view.boxes[0].text, QUESTION);
        QVERIFY(!app.is_running());

        // A question that is still open takes no second Start.
        h.f.view.hold_answers = true;
        h.f.view.answers = {true};
        app.on_start();
        app.on_start();
        // Two presses leave one held question. Releasing it delivers the "yes", and only then does
        // the run begin.
        QCOMPARE(h.f.view.held_count(), 1);
        h.f.view.hold_answers = false;
        h.f.view.release_all();
        QVERIFY(app.is_running());
        QCOMPARE(h.f.view.boxes.size(), 2u);

        app.on_pause();
        app.on_start();
        QVERIFY(app.is_running());
        QCOMPARE(h.f.view.boxes.size(), 2u);

        // The answer outlasts the run, for that day.
        app.on_pause();
        h.app.reset();
        // A new controller on the same files knows the earlier answer, so it must have been stored
        // and not just kept in memory.
        ZizedideApp& again = h.start(&h.dns);
        again.on_start();
        QVERIFY(again.is_running());
        QCOMPARE(h.f.view.boxes.size(), 2u);
        again.on_pause();
        // Twenty hours after 09:00 is 05:00 on the next date. Less than 24 hours have passed, so
        // the calendar day decides that the question is due again.
        h.f.clock.set_now(h.f.clock.now().addSecs(3600 * 20));
        h.f.view.answers = {false};
        again.on_start();
        QVERIFY(!again.is_running());
        QCOMPARE(h.f.view.boxes.size(), 3u);
    }

    void nobody_to_ask_logs_a_warning_and_starts() {
        DnsFixture h;
        h.write(json::array({h.f.account(u"b@bare.example"_s)}));
        h.store(u"bare.example"_s, h.f.clock.now(), DnsFixture::lacking({DnsRecordKind::DMARC}));
        h.f.view.person_present = false;
        ZizedideApp& app = h.start(&h.dns);
        app.on_start();
        QVERIFY(app.is_running());
        QVERIFY(h.f.view.boxes.empty());
        // The warning names just the record that is missing, DMARC. A count of 1 over start-up and
        // Start together shows that it is not logged twice.
        QCOMPARE(h.f.view.count_starting(u"WARNING: bare.example has no DMARC record. Gmail, Yahoo and Outlook may "
                                         "reject or spam-folder these messages."_s),
                 1);
    }
};

QTEST_GUILESS_MAIN(TestDnsCommands)
#include "test_dns_commands.moc"
