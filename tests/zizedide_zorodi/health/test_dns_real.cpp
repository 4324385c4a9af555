// The DNS pre-flight through Qt's own lookup and the computer's resolver configuration, as the application
// runs it, against a real DNS server (Debian's python3-dnslib) on 127.0.0.1 port 53. So that port and the
// resolver configuration can be the test's own, the test first moves itself into a private network and
// mount namespace: loopback only, with /etc/resolv.conf replaced there (and only there) by one naming
// 127.0.0.1. Where namespaces cannot be made, every case is skipped and says why.
#include "zizedide_zorodi/health/dns_check.h"
#include "zizedide_zorodi/health/dns_texts.h"
#include "zizedide_zorodi/health/qt_dns_resolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool write_text(const char* path, const std::string& text) {
    // Opened without O_CREAT, because the files written here are entries in /proc that must
    // already exist.
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // The kernel takes an id mapping in a single write, so a short write counts as a failure and
    // is not continued.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Must run while the process has a single thread: a new user namespace refuses anything else. Returns why
// the namespaces could not be made, or "" once the process is inside them.
std::string enter_private_network() {
    // Tried first without a user namespace, which works when the process already has the
    // privilege, as root does.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        // Without the privilege, a user namespace of our own grants it for namespaces it owns.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
            return failure("unshare");
        // The order matters: without privilege the kernel accepts a gid_map only after setgroups
        // has been denied. Each mapping covers one id, so "0 1000 1" makes user 1000 outside
        // appear as 0 inside.
        if (!write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return failure("user namespace mapping");
    }
    // Nothing mounted from here on may reach the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failure("making the mounts private");
    // The socket carries no data; the interface ioctls below only need one to work on. It is
    // opened after the unshare and so belongs to the new network namespace.
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0)
        return failure("socket");
    // The structure starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(sock, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, ::ioctl(sock, SIOCSIFFLAGS, &lo) == 0);
    ::close(sock);
    if (!up)
        return failure("bringing loopback up");
    // An array rather than a pointer to a literal, because mkstemp writes the final name over the
    // X characters.
    char conf[] = "/tmp/zorodi-dns-test-resolv-XXXXXX";
    const int fd = ::mkstemp(conf);
    if (fd < 0)
        return failure("mkstemp");
    // One attempt of two seconds keeps a lookup from waiting long when no server answers.
    const std::string text = "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    // The bind mount lays the temporary file over /etc/resolv.conf without changing the file
    // underneath. Since the mounts were made private above, no other process outside sees it.
    const bool bound = written && ::mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // Worked out before the unlink, which could overwrite errno. Removing the name afterwards does
    // no harm, because the mount keeps the file itself alive.
    const std::string why = bound ? std::string() : failure("standing in for /etc/resolv.conf");
    ::unlink(conf);
    return why;
}

// Starts out with a reason, so the cases are skipped unless main() has set it to the empty string
// that stands for success.
std::string g_skip_reason = "not started through this test's main()";

// One entry of the zone file. The form of the value depends on the type: a string for a name or a
// short text, an array of preference and host for MX, an array of strings for a TXT record in
// several pieces.
QJsonObject rr(const QString& name, const char* type, const QJsonValue& value) {
    return QJsonObject{{u"name"_s, name}, {u"type"_s, QString::fromLatin1(type)}, {u"value"_s, value}};
}

const QString RSA_2048 =
    u"MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAr7yYZ6ZRL9h4HaC+DNN7nyAYgVhkQAZ7lan3pVRMzgucTS87T4fP/+vO8k/"
    "md5Z5Tu6LOTSZtpfYCGDPW8OtEBB8CUuaauwGrc8NqjfYYwYTiolfqbLn0Gmm2BSynckwRVqgnylMzECqbhVF0n6UlseB1cruo0OB1Gm"
    "vanWdfgHLrcI85L9YupHkd9Pqm02pvc6oPAo0519G5yN7hcdXW6kysG7Qd5PRFeKWUsS8oI2tyd49MoRGcIk8mUMET7ObUZUD7OkMIr"
    "e+P8tweruLWxGNa/teGaKZkGwCBxaYXPJ2P1SkqJDcnhAfqETL/P4XxJ/JRUFnLoF0LrzcmynZoQIDAQAB"_s;

// Every record of a well set-up domain; the DKIM key is longer than one TXT string holds.
void add_good_domain(QJsonArray& records, const QString& domain) {
    // Cut after 200 characters below, so that both pieces stay within the 255 bytes of a TXT
    // string. The server then sends a record in two strings, which the check has to join again.
    const QString key = u"v=DKIM1; k=rsa; p="_s + RSA_2048;
    records << rr(domain, "NS", u"ns1.mailhost.test"_s)
            << rr(domain, "MX", QJsonArray{10, u"mx1.mailhost.test"_s})
            << rr(domain, "TXT", u"v=spf1 include:_spf.mailhost.test -all"_s)
            << rr(domain, "TXT", u"google-site-verification=abc"_s)
            << rr(u"google._domainkey."_s + domain, "TXT", QJsonArray{key.left(200), key.mid(200)})
            << rr(u"_dmarc."_s + domain, "TXT", QString(u"v=DMARC1; p=reject; rua=mailto:dmarc@"_s + domain));
}

// One dnslib server on 127.0.0.1 port 53; stops when it goes out of scope.
class DnslibPeer {
public:
    // Writes the zone file, starts the server and returns once it has reported that it is ready.
    // On failure it returns false and puts the reason into error, which must not be null.
    bool start(const QJsonObject& zone, QString* error) {
        QFile file(dir_.filePath(u"zone.json"_s));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(zone).toJson()) < 0) {
            *error = u"zone file not written"_s;
            return false;
        }
        // Closing flushes the file, so the server started next reads the whole zone.
        file.close();
        // The environment variable, when set, takes the place of the source directory that was
        // compiled in.
        process_.start(QStringLiteral(ZORODI_PYTHON),
                       {qEnvironmentVariable("ZORODI_TEST_SOURCE_DIR", QStringLiteral(ZORODI_SOURCE_DIR)) +
                            u"/tests/support/peers/dnslib_peer.py"_s,
                        u"--address"_s, u"127.0.0.1"_s, u"--port"_s, u"53"_s, u"--zone"_s, file.fileName()});
        // Goes on until the server has written a line or has ended. A server that ends early
        // without a line leaves an empty one, which is not the expected text, and its error output
        // becomes the reason.
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
            process_.waitForReadyRead(20000);
        const QByteArray line = process_.readLine().trimmed();
        if (line != "READY 53") {
            *error = QString::fromUtf8(line + process_.readAllStandardError());
            return false;
        }
        return true;
    }

    // First closes the server's standard input and gives it ten seconds to end, then kills it. It
    // may be called again, or without a start, since a process that is not running is left alone;
    // the destructor relies on that.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    ~DnslibPeer() { stop(); }

private:
    // Declared before the process so that it is destroyed after it: the zone file stays in place
    // for as long as the server can be running.
    QTemporaryDir dir_;
    QProcess process_;
};

// Runs one check on a checker the caller owns and waits for up to 30 seconds. When ms is given it
// receives the time from the start of the run until the results were seen, which includes the
// pauses of the waiting loop.
std::vector<DnsDomainResult> check(DnsCheck& checker, std::vector<DnsDomainRequest> domains, qint64* ms = nullptr) {
    std::optional<std::vector<DnsDomainResult>> results;
    QElapsedTimer timer;
    timer.start();
    [&] { QVERIFY(checker.run(std::move(domains), [&](std::vector<DnsDomainResult> r) { results = std::move(r); })); }();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(results.has_value(), 30000); }();
    if (ms)
        *ms = timer.elapsed();
    return results.value_or(std::vector<DnsDomainResult>{});
}

// Keeps the order of the result's lines, so the expected lists name MX, SPF, DKIM and DMARC in
// that order.
QStringList texts(const DnsDomainResult& result) {
    QStringList lines;
    for (const DnsLine& line : result.lines)
        lines << dns_line_text(line);
    return lines;
}

// Used both for publishing the bench domains and for asking about them, so the two cannot drift
// apart. The limit below is wall-clock time for all of them together.
constexpr int BENCH_DOMAINS = 20;
constexpr qint64 BENCH_LIMIT_MS = 3000;

} // namespace

class TestDnsReal : public QObject {
    Q_OBJECT
private slots:
    // A skip in this slot skips every other case as well, so none of them tries to reach a server
    // that was not started.
    void initTestCase() {
        if (!g_skip_reason.empty())
            QSKIP(qPrintable(u"no private network namespace for a DNS server on 127.0.0.1:53 (%1); the real "
                             "DNS test needs root or unprivileged user namespaces"_s
                                 .arg(QString::fromStdString(g_skip_reason))));
        QJsonArray records;
        add_good_domain(records, u"good.test"_s);
        for (int i = 0; i < BENCH_DOMAINS; ++i)
            add_good_domain(records, u"bench%1.test"_s.arg(i));
        // The shared SPF record has only address ranges, which cost no lookup, so a good domain
        // needs just the one for its include. For bare.test the name exists but has nothing except
        // a name server.
        records << rr(u"_spf.mailhost.test"_s, "TXT", u"v=spf1 ip4:192.0.2.0/24 ip6:2001:db8::/32 ~all"_s)
                << rr(u"bare.test"_s, "NS", u"ns1.mailhost.test"_s)
                << rr(u"www.bare.test"_s, "CNAME", u"bare.test"_s);
        QString error;
        // The delay of 3 seconds is well above the 500 milliseconds that the case with the slow
        // answer allows.
        QVERIFY2(peer_.start(QJsonObject{{u"records"_s, records}, {u"slow"_s, QJsonArray{u"slow.test"_s}},
                                         {u"slow_seconds"_s, 3}},
                             &error),
                 qPrintable(error));
    }

    void good_and_bare_domains() {
        QtDnsResolver resolver;
        DnsCheck checker(resolver);
        // The bare domain is asked first, so its results stand at index 0 and those of the good
        // domain at index 1.
        const auto results = check(checker, {{u"bare.test"_s, {}}, {u"good.test"_s, {}}});
        QCOMPARE(results.size(), 2u);
        QCOMPARE(texts(results[1]),
                 (QStringList{u"\u2713 MX: replies and bounces reach mx1.mailhost.test."_s,
                              u"\u2713 SPF: one record, with 1 of the 10 DNS lookups receivers allow."_s,
                              u"\u2713 DKIM: a 2048-bit key under selector 'google'."_s,
                              u"\u2713 DMARC: policy p=reject."_s}));
        // A name that exists without the records answers "no data": told apart from a silent resolver by the
        // domain's name servers.
        QCOMPARE(texts(results[0]),
                 (QStringList{u"\u26a0 MX: no MX record -- replies and bounces cannot reach bare.test; ask your mail "
                              "host which MX records to publish."_s,
                              u"\u2717 SPF: no SPF record -- receivers cannot tell that your mail host may send for "
                              "bare.test; ask your mail host for the SPF TXT record to publish."_s,
                              u"\u2717 DKIM: No DKIM key found under the usual selectors -- set the selector your "
                              "mail host uses."_s,
                              u"\u2717 DMARC: no DMARC record -- publish a TXT record at _dmarc.bare.test, for "
                              "example \"v=DMARC1; p=none\"."_s}));
    }

    void a_slow_answer_runs_out_of_time() {
        QtDnsResolver resolver(std::chrono::milliseconds(500));
        DnsCheck checker(resolver);
        const auto results = check(checker, {{u"slow.test"_s, {}}});
        QCOMPARE(results.size(), 1u);
        QCOMPARE(dns_line_text(results[0].lines[0]), u"\u25cb MX: DNS could not be reached -- not checked."_s);
    }

    void twenty_domains_within_three_seconds() {
        QtDnsResolver resolver;
        DnsCheck checker(resolver);
        std::vector<DnsDomainRequest> domains;
        for (int i = 0; i < BENCH_DOMAINS; ++i)
            domains.push_back({u"bench%1.test"_s.arg(i), {}});
        qint64 ms = 0;
        const auto results = check(checker, domains, &ms);
        QCOMPARE(results.size(), std::size_t(BENCH_DOMAINS));
        // Every line must be good, so a short time cannot come from lookups that gave up.
        for (const DnsDomainResult& result : results) {
            for (const DnsLine& line : result.lines)
                QCOMPARE(line.verdict, DnsVerdict::Good);
        }
        qInfo("DNS pre-flight of %d domains against the local server: %lld ms (limit %lld ms, %d lookups at once)",
              BENCH_DOMAINS, ms, BENCH_LIMIT_MS, DnsCheck::MAX_PARALLEL_LOOKUPS);
        QVERIFY2(ms <= BENCH_LIMIT_MS, qPrintable(u"%1 ms"_s.arg(ms)));
    }

    // Last: the server goes away.
    void a_resolver_that_is_not_there() {
        peer_.stop();
        QtDnsResolver resolver;
        DnsCheck checker(resolver);
        const auto results = check(checker, {{u"good.test"_s, {}}});
        QCOMPARE(results.size(), 1u);
        for (const DnsLine& line : results[0].lines)
            QCOMPARE(dns_line_text(line), u"\u25cb %1: DNS could not be reached -- not checked."_s.arg(dns_label(line.kind)));
    }

private:
    // A member, so one server runs through all the cases. It is stopped at the latest when the
    // test object is destroyed at the end of main().
    DnslibPeer peer_;
};

int main(int argc, char** argv) {
    // Comes before the application object, because Qt may start threads of its own and the
    // namespaces can only be made while there is a single one. This is why the file has its own
    // main() instead of the Qt Test macro.
    g_skip_reason = enter_private_network();
    QCoreApplication app(argc, argv);
    TestDnsReal test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dns_real.moc"
