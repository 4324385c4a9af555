/*
 * Builds a data folder on disk and runs the headless program on it as a child process. Settings,
 * queue and journal lie in data_dir below the temporary root, and start() hands that root to the
 * child as XDG_DATA_HOME. Write the settings before start(), which reads the accounts back from
 * them to store a DNS check for each new domain. The free functions then follow the child through
 * its standard output and end it with SIGTERM.
 */
#include "tests/support/runner_folder.h"

#include "send_journal/dns_check_store.h"
#include "send_journal/send_journal.h"
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/health/dns_texts.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

// root is declared before data_dir, so the temporary folder exists when the path is built from it.
RunnerFolder::RunnerFolder() : data_dir(root.filePath(u"Corvane Zizedide Zorodi"_s)) {
    QDir().mkpath(data_dir);
}

QString RunnerFolder::file(const QString& name) const {
    return QDir(data_dir).filePath(name);
}

void RunnerFolder::write_settings(quint16 port) const {
    write_settings(nlohmann::ordered_json::array(
        {usable_account(u"a@example.com"_s, QDateTime::currentDateTime(), int(port))}));
}

void RunnerFolder::write_settings(const nlohmann::ordered_json& accounts) const {
    const nlohmann::ordered_json doc = {{"accounts", accounts},
                                        {"csv_path", queue().toStdString()},
                                        {"mailing_address", "1 Main St, Springfield"}};
    // QVERIFY returns from this function only: a failed write marks the test as failed, but the
    // caller carries on.
    QVERIFY(write_file_bytes(file(u"zizedide_settings.json"_s), QByteArray::fromStdString(doc.dump(2))));
}

QueueRow RunnerFolder::approved_row(const QString& email) {
    QueueRow row;
    row.name = u"Rae"_s;
    row.email = email;
    row.subject = u"Hello"_s;
    row.body = u"Hi."_s;
    row.status = u"approved"_s;
    row.message_id = send_journal::new_message_id();
    return row;
}

QString RunnerFolder::write_queue() const {
    const QueueRow row = approved_row(u"r@x.org"_s);
    zorodi::save_rows(queue(), {row}, zorodi::NO_EXTRA_COLUMNS);
    return row.message_id;
}

QString RunnerFolder::row_status() const {
    const QByteArray text = read_file_bytes(queue());
    const QList<QByteArray> lines = text.split('\n');
    return lines.size() > 1 ? QString::fromUtf8(lines[1].split(',').value(4)) : QString();
}

void RunnerFolder::store_dns_check(const QString& domain, const std::vector<zorodi::DnsLine>& lines) const {
    QVERIFY(send_journal::save_dns_checks(
        journal(),
        {send_journal::StoredDnsCheck{domain,
                                      QDateTime::currentDateTime().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s),
                                      QString::fromStdString(zorodi::dns_lines_to_json(lines)),
                                      {}}}));
}

void RunnerFolder::keep_dns_checks_fresh() const {
    const QByteArray text = read_file_bytes(file(u"zizedide_settings.json"_s));
    // With exceptions off, a missing or broken settings file parses to a discarded value, which is
    // no object. Nothing is stored then, and start() still launches the runner on those settings.
    const auto doc = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array())
        return;
    const auto stored = send_journal::load_dns_checks(journal());
    for (const auto& acct : doc["accounts"]) {
        const QString email = QString::fromStdString(acct.value("email", std::string()));
        const QString domain = email.section(u'@', 1).trimmed().toLower();
        // A stored check counts whatever its age or content, so one that a test saved before
        // start() is not replaced. A journal that gave no list counts as holding no checks.
        const bool known = stored && std::any_of(stored->begin(), stored->end(),
                                                 [&](const auto& check) { return check.domain == domain; });
        if (!domain.isEmpty() && !known)
            store_dns_check(domain, zorodi::unchecked_dns_lines());
    }
}

std::unique_ptr<QProcess> RunnerFolder::start(bool trusting_test_ca) const {
    // Must come before the launch, so that the runner finds the checks when it starts.
    keep_dns_checks_fresh();
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, root.path());
    // The first call in the process generates the certificates, even for a runner that does not
    // trust them. Without a usable CA the variable is simply not added.
    if (TestCa::shared())
        env.insert(u"ZORODI_TEST_CA"_s, TestCa::shared()->caCertificate());
    process->setProcessEnvironment(env);
    if (trusting_test_ca)
        process->start(QCoreApplication::applicationDirPath() + u"/headless_runner_trusting_test_ca"_s, {});
    else
        process->start(QString::fromLocal8Bit(qgetenv("ZORODI_BIN_DIR")) + u"/zizedide_zorodi"_s,
                       {u"--headless"_s});
    // The process may still be starting here; wait_for_output() accepts that state and gives up
    // only on NotRunning or at the deadline.
    return process;
}

bool wait_for_output(QProcess& process, QByteArray& seen, const QByteArray& text, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    // seen keeps growing across rounds and calls, so text split over two reads is found, and text
    // already read returns at once. It is searched before the state is checked, so the last output
    // of a runner that has just ended still counts.
    while (!seen.contains(text)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return true;
}

QByteArray terminate(QProcess& process, QByteArray seen) {
    ::kill(pid_t(process.processId()), SIGTERM);
    // Allows 70 seconds in place of Qt's default 30. Output that arrived before the exit can still
    // be read afterwards.
    process.waitForFinished(70000);
    return seen + process.readAllStandardOutput();
}

bool have_test_keyring() {
    return qgetenv("ZORODI_TEST_KEYRING") == "1";
}
