// The DNS pre-flight against a zone held in memory: every verdict and its line, split TXT strings, SPF
// lookups counted through nested includes and loops, and "no data" told apart from an unreachable resolver.
#include "tests/support/fake_dns_resolver.h"
#include "zizedide_zorodi/health/dns_check.h"
#include "zizedide_zorodi/health/dns_records.h"
#include "zizedide_zorodi/health/dns_texts.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// A 2048-bit key in the SubjectPublicKeyInfo wrapper, as base64. It is longer than the 255 bytes
// one TXT string may hold, so a DKIM record with it has to be published in pieces.
const QByteArray RSA_2048 =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAr7yYZ6ZRL9h4HaC+DNN7nyAYgVhkQAZ7lan3pVRMzgucTS87T4fP/+vO8k/"
    "md5Z5Tu6LOTSZtpfYCGDPW8OtEBB8CUuaauwGrc8NqjfYYwYTiolfqbLn0Gmm2BSynckwRVqgnylMzECqbhVF0n6UlseB1cruo0OB1Gm"
    "vanWdfgHLrcI85L9YupHkd9Pqm02pvc6oPAo0519G5yN7hcdXW6kysG7Qd5PRFeKWUsS8oI2tyd49MoRGcIk8mUMET7ObUZUD7OkMIr"
    "e+P8tweruLWxGNa/teGaKZkGwCBxaYXPJ2P1SkqJDcnhAfqETL/P4XxJ/JRUFnLoF0LrzcmynZoQIDAQAB";
// Wrapped like the key above but only 512 bits long, for the rows that expect a warning about a
// short key.
const QByteArray RSA_512 = "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMbv2llluHVBarF8S5DSJkw8LsuhNBKBU982QCBpL++ho+orjHxvDmn5"
                           "+GWmop1/4sV20PEzFtOv5JARE17NyVcCAwEAAQ==";
// A bare RSAPublicKey, as some hosts publish it.
const QByteArray RSA_1024_PKCS1 =
    "MIGJAoGBAN/q3E12ViBEE8haodwvSMpAQwgcVd5838smfajG6pajwffMn5JfJ9O/TUA7ZGY+NhBHdHV8E84gCj4XmWhaeP7hGG4g8GKB"
    "RB4pzLpoEXXTL9oqoxJaeTFRXJpfJOpRjtiniWcAG2JdvAmeeBfZwzsFQwg8ZWBKurcFU9yhf+m1AgMBAAE=";
// An Ed25519 key is published as its bare 32 bytes, without a wrapper around it.
const QByteArray ED25519 = "DTuRQ+8Nx8xF4tsZ6MmyK/cjBwPaovFE2qh+CRWn9OQ=";

// "TXT name s1|s2", "MX name 10 host" ("MX name 0 ." for a null MX), "NS name host".
void load(FakeDnsResolver& dns, const QStringList& records) {
    // Each entry becomes one record of its own, so two TXT entries with the same name stand for
    // two records, not for two strings of one record.
    for (const QString& record : records) {
        const QString type = record.section(u' ', 0, 0);
        const QString name = record.section(u' ', 1, 1);
        // Takes everything from the third field to the end, spaces included: "TXT example.com
        // v=spf1 mx -all" gives the value "v=spf1 mx -all".
        const QString value = record.section(u' ', 2);
        if (type == "TXT"_L1) {
            QList<QByteArray> strings;
            // The bar marks where one string of the record ends and the next begins, and is not
            // part of the text. No TXT text in a row can therefore contain a bar.
            for (const QString& part : value.split(u'|'))
                strings << part.toUtf8();
            dns.txt(name, strings);
        } else if (type == "MX"_L1) {
            const QString host = value.section(u' ', 1);
            // The first field of the value is the preference, the rest the host. The "." of a null
            // MX is handed to the fake resolver as an empty host name.
            dns.mx(name, value.section(u' ', 0, 0).toInt(), host == "."_L1 ? QString() : host);
        } else {
            // Whatever is neither TXT nor MX is stored as a name server, so a further record type
            // needs a branch of its own before this one.
            dns.ns(name, value);
        }
    }
}

// Runs one check from start to finish and returns its results, in the order of the domains asked.
// When the check does not start or does not finish in time, the failure is recorded and the vector
// comes back empty, so callers look at its size before they index it.
std::vector<DnsDomainResult> check(DnsResolver& dns, std::vector<DnsDomainRequest> domains) {
    DnsCheck checker(dns);
    std::optional<std::vector<DnsDomainResult>> results;
    // The Qt Test macros leave the surrounding function with a plain return when they fail, which
    // does not compile in a function that returns a value. The lambda gives them a void function
    // to leave.
    [&] { QVERIFY(checker.run(std::move(domains), [&](std::vector<DnsDomainResult> r) { results = std::move(r); })); }();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(results.has_value(), 5000); }();
    return results.value_or(std::vector<DnsDomainResult>{});
}

// Reads the first domain only. An empty result gives an empty line, so the caller's comparison
// fails instead of reading past the end.
QString line_of(const std::vector<DnsDomainResult>& results, DnsRecordKind kind) {
    if (results.empty())
        return {};
    // The lines of a domain stand in the order of DnsRecordKind, so the kind serves as the index.
    return dns_line_text(results.front().lines.at(std::size_t(kind)));
}

// With these name servers in the zone, a record that is not found counts as missing. Without them
// it would count as not checked.
const QStringList SERVERS = {u"NS example.com ns1.example.net"_s};

} // namespace

// Has to stand outside any namespace, hence the break in the unnamed one.
Q_DECLARE_METATYPE(zorodi::DnsRecordKind)

namespace {

// A row of lines_data for example.com, its name servers answering, the usual selectors asked.
void row(const char* name, DnsRecordKind kind, const QStringList& records, const QString& line) {
    // The values go in the order of the columns declared in lines_data: domain, records, selector,
    // kind, line. The empty selector asks for the usual ones.
    QTest::newRow(name) << u"example.com"_s << (SERVERS + records) << QString() << kind << line;
}

} // namespace

// Each case fills a FakeDnsResolver of its own, so neither records nor the list of questions asked
// carry over from one case to the next.
class TestDnsCheck : public QObject {
    Q_OBJECT
private slots:
    void lines_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<DnsRecordKind>("kind");
        QTest::addColumn<QString>("line");
        using K = DnsRecordKind;
        const QString d = u"example.com"_s;

        // The better host is listed second, so taking the first record in the answer would fail
        // this row.
        row("mx lowest preference", K::MX,
            {u"MX example.com 20 backup.example.net"_s, u"MX example.com 10 mx.example.net"_s},
            u"\u2713 MX: replies and bounces reach mx.example.net."_s);
        row("mx null", K::MX, {u"MX example.com 0 ."_s},
            u"\u26a0 MX: example.com publishes a null MX (\".\") that takes no mail -- replies and bounces cannot "
             "reach it; ask your mail host which MX records to publish instead."_s);
        row("mx none", K::MX, {},
            u"\u26a0 MX: no MX record -- replies and bounces cannot reach example.com; ask your mail host which "
             "MX records to publish."_s);

        // The include costs one lookup and the mx inside it a second; ip4 and all cost none. The
        // split falls inside the host name, so the strings must be joined with nothing between
        // them.
        row("spf good, split strings joined", K::SPF,
            {u"TXT example.com v=spf1 include:_spf.host.test|.example -all"_s,
             u"TXT _spf.host.test.example v=spf1 ip4:192.0.2.0/24 mx ~all"_s},
            u"\u2713 SPF: one record, with 2 of the 10 DNS lookups receivers allow."_s);
        // A TXT record at the right name that does not start as SPF must not be counted as one.
        row("spf missing, other TXT only", K::SPF, {u"TXT example.com google-site-verification=abc"_s},
            u"\u2717 SPF: no SPF record -- receivers cannot tell that your mail host may send for example.com; "
             "ask your mail host for the SPF TXT record to publish."_s);
        // The second record writes its version in capitals and still counts, so the version is
        // matched without regard to case.
        row("spf two records", K::SPF,
            {u"TXT example.com v=spf1 -all"_s, u"TXT example.com V=SPF1 mx -all"_s},
            u"\u26a0 SPF: 2 SPF records -- receivers reject them all; merge them into one TXT record starting "
             "\"v=spf1\"."_s);
        row("spf +all", K::SPF, {u"TXT example.com v=spf1 mx +all"_s},
            u"\u26a0 SPF: the record ends in \"+all\", which lets anyone send as example.com -- end it with "
             "\"~all\" or \"-all\" instead."_s);
        // An "all" without a sign means "+all". It stands only in the record the redirect leads
        // to, so the verdict has to follow the redirect.
        row("spf bare all through a redirect", K::SPF,
            {u"TXT example.com v=spf1 redirect=spf.example.net"_s,
             u"TXT spf.example.net v=spf1 a all"_s},
            u"\u26a0 SPF: the record ends in \"+all\", which lets anyone send as example.com -- end it with "
             "\"~all\" or \"-all\" instead."_s);
        // The count runs through every level: 3 in example.com (a, mx, include), 3 in one.test
        // (two includes, ptr), 3 in two.test (a, mx, exists), 2 in three.test (include, a) and 2
        // in four.test (a, mx), 13 together. The exists counts although its name holds a macro.
        row("spf nested includes over the limit", K::SPF,
            {u"TXT example.com v=spf1 a mx include:one.test -all"_s,
             u"TXT one.test v=spf1 include:two.test include:three.test ptr ~all"_s,
             u"TXT two.test v=spf1 a mx exists:%{i}.x.test ~all"_s,
             u"TXT three.test v=spf1 include:four.test a ~all"_s,
             u"TXT four.test v=spf1 a mx ~all"_s},
            u"\u26a0 SPF: the record needs 13 DNS lookups, more than the 10 receivers follow -- ask your mail "
             "host for a shorter record or remove includes you no longer use."_s);
        // Ten is still allowed: 4 in example.com, 3 in one.test and 3 in two.test, where the
        // redirect costs a lookup like an include. The final three.test adds none.
        row("spf exactly ten", K::SPF,
            {u"TXT example.com v=spf1 a mx ptr include:one.test -all"_s,
             u"TXT one.test v=spf1 a mx include:two.test ~all"_s,
             u"TXT two.test v=spf1 a exists:x.test redirect=three.test"_s,
             u"TXT three.test v=spf1 ~all"_s},
            u"\u2713 SPF: one record, with 10 of the 10 DNS lookups receivers allow."_s);
        // The chain runs from example.com to one.test, to two.test and back to one.test, and the
        // line names the first domain met twice.
        row("spf loop of includes", K::SPF,
            {u"TXT example.com v=spf1 include:one.test -all"_s,
             u"TXT one.test v=spf1 include:two.test ~all"_s,
             u"TXT two.test v=spf1 include:one.test ~all"_s},
            u"\u26a0 SPF: the record leads back to one.test in a loop -- receivers give up on it; remove the "
             "include that loops."_s);
        // The zone holds nothing at all for gone.test, not even name servers, and yet the verdict
        // is about the include rather than about DNS being out of reach.
        row("spf include without a record", K::SPF, {u"TXT example.com v=spf1 include:gone.test -all"_s},
            u"\u26a0 SPF: gone.test, which the record includes, has no single SPF record -- receivers treat the "
             "whole record as an error; correct or remove that include."_s);

        // The base64 is cut after 200 characters, in the middle of the key, so its length can only
        // be read once both strings are joined.
        row("dkim usual selector 2048", K::DKIM,
            {u"TXT selector2._domainkey.example.com v=DKIM1; k=rsa; p="_s + QString::fromLatin1(RSA_2048.left(200)) +
             u"|"_s + QString::fromLatin1(RSA_2048.mid(200))},
            u"\u2713 DKIM: a 2048-bit key under selector 'selector2'."_s);
        // The record has no k= tag, which means RSA.
        row("dkim short key", K::DKIM,
            {u"TXT google._domainkey.example.com v=DKIM1; p="_s + QString::fromLatin1(RSA_512)},
            u"\u26a0 DKIM: the key under selector 'google' has only 512 bits -- ask your mail host for a 2048-bit "
             "key."_s);
        // One usable key is enough for a good verdict, even when a short one stands under another
        // usual selector. This record also leaves out v= and holds the key without its wrapper,
        // and both are accepted.
        row("dkim good key beats a short one", K::DKIM,
            {u"TXT google._domainkey.example.com v=DKIM1; p="_s + QString::fromLatin1(RSA_512),
             u"TXT mail._domainkey.example.com p="_s + QString::fromLatin1(RSA_1024_PKCS1)},
            u"\u2713 DKIM: a 1024-bit key under selector 'mail'."_s);
        // The line gives no length in bits, unlike the lines for RSA keys.
        row("dkim ed25519", K::DKIM,
            {u"TXT k1._domainkey.example.com v=DKIM1; k=ed25519; p="_s + QString::fromLatin1(ED25519)},
            u"\u2713 DKIM: an Ed25519 key under selector 'k1'."_s);
        row("dkim revoked", K::DKIM, {u"TXT s1._domainkey.example.com v=DKIM1; p="_s},
            u"\u26a0 DKIM: the key under selector 's1' is revoked (its p= is empty) -- ask your mail host which "
             "selector it signs with now."_s);
        row("dkim none under the usual", K::DKIM, {},
            u"\u2717 DKIM: No DKIM key found under the usual selectors -- set the selector your mail host uses."_s);
        // A good key is published under one of the usual selectors, but once the account names its
        // own selector the others no longer count. Written out because row() cannot set a
        // selector.
        QTest::newRow("dkim account's selector only") << d
            << (SERVERS + QStringList{u"TXT google._domainkey.example.com v=DKIM1; p="_s + QString::fromLatin1(RSA_2048)})
            << u"zoho"_s << K::DKIM
            << u"\u2717 DKIM: No DKIM key found under selector 'zoho' -- check the selector your mail host uses."_s;

        row("dmarc reject", K::DMARC,
            {u"TXT _dmarc.example.com v=DMARC1; p=reject; rua=mailto:d@example.com"_s},
            u"\u2713 DMARC: policy p=reject."_s);
        // The policy is written with a capital and without a space after the semicolon, and is
        // reported in lower case. A policy of none still counts as good.
        row("dmarc none", K::DMARC, {u"TXT _dmarc.example.com v=DMARC1;p=None"_s},
            u"\u2713 DMARC: policy p=none -- receivers only report; p=quarantine also stops forged mail."_s);
        // The name itself has no policy, so the one at the registrable domain applies, and the
        // line says where it came from. The stricter record at co.uk is a trap: p=reject in the
        // line would show that it had been used.
        QTest::newRow("dmarc from the registrable domain") << u"news.mail.example.co.uk"_s
            << QStringList{u"NS example.co.uk ns1.example.net"_s, u"TXT _dmarc.example.co.uk v=DMARC1; p=quarantine"_s,
                           u"TXT _dmarc.co.uk v=DMARC1; p=reject"_s}
            << QString() << K::DMARC << u"\u2713 DMARC: policy p=quarantine, from example.co.uk."_s;
        // The only policy in the zone stands at the public suffix, so the domain counts as having
        // none and the advice names the domain's own _dmarc address.
        QTest::newRow("dmarc not from a public suffix") << u"example.co.uk"_s
            << QStringList{u"NS example.co.uk ns1.example.net"_s, u"TXT _dmarc.co.uk v=DMARC1; p=reject"_s}
            << QString() << K::DMARC
            << u"\u2717 DMARC: no DMARC record -- publish a TXT record at _dmarc.example.co.uk, for example "
               "\"v=DMARC1; p=none\"."_s;
        row("dmarc without policy", K::DMARC,
            {u"TXT _dmarc.example.com v=DMARC1; rua=mailto:x@example.com"_s},
            u"\u26a0 DMARC: the record at _dmarc.example.com has no valid policy (p=) -- receivers ignore it; add "
             "\"p=none\"."_s);
        row("dmarc two records", K::DMARC,
            {u"TXT _dmarc.example.com v=DMARC1; p=none"_s, u"TXT _dmarc.example.com v=DMARC1; p=reject"_s},
            u"\u26a0 DMARC: 2 DMARC records at _dmarc.example.com -- receivers ignore them all; keep one."_s);

        // Qt reports "no data" and an unreachable resolver alike; the name servers decide.
        row("no data, servers answer: missing", K::DMARC,
            {u"TXT _dmarc.example.com some other text"_s, u"MX example.com 10 mx.example.net"_s},
            u"\u2717 DMARC: no DMARC record -- publish a TXT record at _dmarc.example.com, for example "
             "\"v=DMARC1; p=none\"."_s);
        // The name servers are listed for example.com alone. Their answer settles the matter for
        // the subdomain too, so the record is missing rather than not checked.
        QTest::newRow("no data at a subdomain, parent's servers answer") << u"mail.example.com"_s
            << (SERVERS + QStringList{u"MX mail.example.com 10 mx.example.net"_s}) << QString() << K::SPF
            << u"\u2717 SPF: no SPF record -- receivers cannot tell that your mail host may send for "
               "mail.example.com; ask your mail host for the SPF TXT record to publish."_s;
        // The MX record shows that the resolver does answer, but for the missing SPF record only
        // name servers count, and there are none in this zone.
        QTest::newRow("no data, no servers: not checked") << d
            << QStringList{u"MX example.com 10 mx.example.net"_s} << QString() << K::SPF
            << u"\u25cb SPF: DNS could not be reached -- not checked."_s;
    }

    void lines() {
        QFETCH(QString, domain);
        QFETCH(QStringList, records);
        QFETCH(QString, selector);
        QFETCH(DnsRecordKind, kind);
        QFETCH(QString, line);
        FakeDnsResolver dns;
        load(dns, records);
        // An empty selector column has to become an empty list; a list holding one empty string
        // would be a request for a selector without a name.
        const auto results = check(dns, {DnsDomainRequest{domain, selector.isEmpty() ? QStringList{} : QStringList{selector}}});
        // Only the line of the row's own kind is compared, so a row may leave out the records the
        // other three kinds would need.
        QCOMPARE(line_of(results, kind), line);
        // A public suffix is never asked for a policy.
        QVERIFY(!dns.asked.contains(u"TXT _dmarc.co.uk"_s));
    }

    // The zone holds a usable SPF record, so a line that reported it would prove that the
    // unreachable state had been ignored.
    void unreachable_resolver_checks_nothing() {
        FakeDnsResolver dns;
        load(dns, SERVERS + QStringList{u"TXT example.com v=spf1 -all"_s});
        dns.unreachable = true;
        const auto results = check(dns, {DnsDomainRequest{u"example.com"_s, {}}});
        QCOMPARE(results.size(), 1u);
        for (const DnsLine& line : results[0].lines)
            QCOMPARE(dns_line_text(line), u"\u25cb %1: DNS could not be reached -- not checked."_s.arg(dns_label(line.kind)));
        // One probe of the name servers settles every record of the domain.
        QCOMPARE(dns.asked.count(u"NS example.com"_s), 1);
    }

    void timed_out_domain_stops_asking() {
        FakeDnsResolver dns;
        DnsAnswer late;
        late.outcome = DnsOutcome::Failed;
        // Marks the failure as one where time ran out. That is what keeps the check from asking
        // further questions about the domain.
        late.timed_out = true;
        for (const QString& name : {u"slow.test"_s})
            for (DnsType type : {DnsType::MX, DnsType::TXT, DnsType::NS})
                dns.set(type, name, late);
        load(dns, SERVERS + QStringList{u"TXT example.com v=spf1 -all"_s});
        // The slow domain comes first, so the good SPF line of example.com also shows that one
        // slow domain does not spoil the next.
        const auto results = check(dns, {DnsDomainRequest{u"slow.test"_s, {}}, DnsDomainRequest{u"example.com"_s, {}}});
        QCOMPARE(results.size(), 2u);
        QCOMPARE(results[0].domain, u"slow.test"_s);
        for (const DnsLine& line : results[0].lines)
            QCOMPARE(line.verdict, DnsVerdict::NotChecked);
        // line_of reads the first domain of a list, so the second result is put into a list of its
        // own.
        QCOMPARE(line_of({results[1]}, DnsRecordKind::SPF), u"\u2713 SPF: one record, with 0 of the 10 DNS lookups receivers allow."_s);
        // The first lookups of the slow domain went out together; none after they ran out of time.
        QVERIFY2(dns.asked.filter(u"slow.test"_s).size() <= DnsCheck::MAX_PARALLEL_LOOKUPS, qPrintable(dns.asked.join(u", "_s)));
    }

    // Twenty domains have far more questions than may be under way at once, so the check has to
    // hold some back and still finish all of them in the order asked.
    void many_domains_stay_within_the_bound() {
        FakeDnsResolver dns;
        std::vector<DnsDomainRequest> domains;
        for (int i = 0; i < 20; ++i) {
            const QString domain = u"d%1.example"_s.arg(i);
            load(dns, {u"NS %1 ns1.example.net"_s.arg(domain), u"TXT %1 v=spf1 include:_spf.example.net -all"_s.arg(domain),
                       u"TXT _dmarc.%1 v=DMARC1; p=reject"_s.arg(domain)});
            domains.push_back({domain, {}});
        }
        // One record serves the include of all twenty domains.
        load(dns, {u"TXT _spf.example.net v=spf1 ip4:192.0.2.1 -all"_s});
        const auto results = check(dns, domains);
        QCOMPARE(results.size(), 20u);
        QCOMPARE(results[19].domain, u"d19.example"_s);
        // Index 1 is SPF and, on the next line, 3 is DMARC. MX and DKIM are left out because this
        // zone has no records for them.
        QCOMPARE(results[19].lines[1].verdict, DnsVerdict::Good);
        QCOMPARE(results[19].lines[3].verdict, DnsVerdict::Good);
        // Equality checks both sides: a higher number would break the bound, a lower one would
        // mean that lookups waited although there was room.
        QCOMPARE(dns.most_at_once, DnsCheck::MAX_PARALLEL_LOOKUPS);
    }

    // The two dots enclose an empty label, which DNS does not permit. The name must be turned down
    // before any question goes out, hence the empty list of questions.
    void a_name_dns_cannot_ask_is_not_looked_up() {
        FakeDnsResolver dns;
        const auto results = check(dns, {DnsDomainRequest{u"bad..name"_s, {}}});
        QCOMPARE(results.size(), 1u);
        QCOMPARE(results[0].lines[0].verdict, DnsVerdict::NotChecked);
        QVERIFY(dns.asked.isEmpty());
    }

    void dropped_with_the_check() {
        FakeDnsResolver dns;
        // Declared outside the block so that it outlives the checker: a callback that arrived late
        // would still set a living variable and fail the test.
        bool called = false;
        {
            DnsCheck checker(dns);
            QVERIFY(checker.run({DnsDomainRequest{u"example.com"_s, {}}}, [&](auto) { called = true; }));
            QVERIFY(checker.running());
            // While one run is under way a second is refused, and the callback passed with it is
            // not called either.
            QVERIFY(!checker.run({}, [&](auto) { called = true; }));
        }
        // Another check run to its end lets whatever the first left behind arrive first.
        QCOMPARE(check(dns, {DnsDomainRequest{u"example.com"_s, {}}}).size(), 1u);
        // Both callbacks set the same flag, so this covers the run that was dropped and the one
        // that was refused.
        QVERIFY(!called);
    }

    void rsa_key_lengths_data() {
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<int>("bits");
        QTest::newRow("spki 2048") << RSA_2048 << 2048;
        QTest::newRow("spki 512") << RSA_512 << 512;
        QTest::newRow("pkcs1 1024") << RSA_1024_PKCS1 << 1024;
        // A hundred base64 characters decode without trouble to 75 bytes, so it is the key
        // structure that turns out incomplete, not the encoding.
        QTest::newRow("cut short") << RSA_2048.left(100) << -1;
        QTest::newRow("length past the end") << QByteArray("MIQAAAAA") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void rsa_key_lengths() {
        QFETCH(QByteArray, base64);
        QFETCH(int, bits);
        // A key that cannot be read gives no value, which -1 stands for in the table, since no key
        // has a negative length.
        QCOMPARE(rsa_key_bits(QByteArray::fromBase64(base64)).value_or(-1), bits);
    }

    void stored_lines_read_back() {
        std::vector<DnsLine> lines = unchecked_dns_lines();
        // The line replaced must be the one of its own kind, at index 1 for SPF. The quotes in the
        // sentence have to survive being written to JSON and read back.
        lines[1] = DnsLine{DnsRecordKind::SPF, DnsVerdict::Missing, u"no SPF record \"quoted\""_s};
        QCOMPARE(dns_lines_from_json(dns_lines_to_json(lines)), lines);
        // Stored text that cannot be read is no error: it yields the lines of a domain not yet
        // checked. An unknown verdict, as in the next case, has the same effect.
        QCOMPARE(dns_lines_from_json("not json"), unchecked_dns_lines());
        QCOMPARE(dns_lines_from_json(R"([{"kind":"spf","verdict":"bogus","sentence":"x"}])"), unchecked_dns_lines());
    }
};

QTEST_GUILESS_MAIN(TestDnsCheck)
#include "test_dns_check.moc"
