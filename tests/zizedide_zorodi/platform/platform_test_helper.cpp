// Child process for the platform tests.
//   lock <data_dir> [--spawn-child]  takes the single-instance lock; prints "acquired" (then, with
//                                    --spawn-child, starts a long-lived child and prints "child <pid>") and
//                                    waits for a line on stdin, or prints "running" and exits 1.
//   vault <account> <secret>         opens the keychain vault and tries to store the secret; prints
//                                    "available"/"unavailable", then "set ok" or "set failed: <error>".
#include "zizedide_zorodi/platform/keychain_vault.h"
#include "zizedide_zorodi/platform/single_instance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int run_lock(const QStringList& args) {
    if (!zorodi::acquire_single_instance_lock(args.value(2))) {
        say(QStringLiteral("running"));
        return 1;
    }
    say(QStringLiteral("acquired"));
    if (args.contains(QStringLiteral("--spawn-child"))) {
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, {}, &pid))
            return 2;
        say(QStringLiteral("child %1").arg(pid));
    }
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

int run_vault(const QStringList& args) {
    zorodi::KeychainVault vault(10000);
    say(vault.available() ? QStringLiteral("available") : QStringLiteral("unavailable"));
    QString error;
    if (vault.set(args.value(2), args.value(3), &error))
        say(QStringLiteral("set ok"));
    else
        say(QStringLiteral("set failed: ") + error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("lock"))
        return run_lock(args);
    if (args.value(1) == QStringLiteral("vault"))
        return run_vault(args);
    return 3;
}
