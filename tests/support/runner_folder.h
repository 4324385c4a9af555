#pragma once

#include "zizedide_zorodi/health/dns_check.h"
#include "zizedide_zorodi/store/queue_row.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

// One data folder and the headless runner processes started on it, for the tests that run the real
// executable as a child process.
class RunnerFolder {
public:
    RunnerFolder();

    QString file(const QString& name) const;
    QString queue() const { return file(QStringLiteral("contacts.csv")); }
    QString journal() const { return file(QStringLiteral("send_journal.sqlite3")); }

    // One usable account, a@example.com, sending through 127.0.0.1:port.
    void write_settings(quint16 port) const;
    void write_settings(const nlohmann::ordered_json& accounts) const;
    // An approved row to email, with an identifier of its own.
    static QueueRow approved_row(const QString& email);
    // A queue of one approved row for r@x.org; its identifier.
    QString write_queue() const;
    QString row_status() const; // of the first row

    // A DNS check of this domain as one this morning would have left it.
    void store_dns_check(const QString& domain, const std::vector<zorodi::DnsLine>& lines) const;
    // The runner checks the DNS of sending domains without a check from the last day, through the
    // computer's resolver; a fresh "not checked" for each keeps every run of these tests on loopback.
    void keep_dns_checks_fresh() const;

    // trusting_test_ca: the runner built with trust in the tests' CA, for conversations that need TLS.
    std::unique_ptr<QProcess> start(bool trusting_test_ca = false) const;

    QTemporaryDir root;
    QString data_dir;
};

// Reads the runner's output into seen until it holds text; false when the runner ended or time ran out.
bool wait_for_output(QProcess& process, QByteArray& seen, const QByteArray& text, int timeout_ms = 30000);

// Ends a runner cleanly and returns everything it printed.
QByteArray terminate(QProcess& process, QByteArray seen);

// The private keyring session of scripts/with-test-session.sh is there.
bool have_test_keyring();
