// Stands in for the application executable in the hand-off test. "hand-off NEW SHA256" hands over to NEW
// the way the application does, lingers a moment, notes that it is about to exit and exits 0. Without
// arguments it is a copy started by the script: it writes "marker" beside itself with its version (2 when
// its file ends with the tag the test appends, else 1) and whether the old copy had exited, then stays up
// until "stop" appears there (30 s at most) and notes "stopped".
#include "zizedide_zorodi/update/installer.h"
#include "zizedide_zorodi/update/update_manifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QString beside_me(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

bool write_beside_me(const QString& name, const QByteArray& content) {
    QFile file(beside_me(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray my_version() {
    QFile self(QCoreApplication::applicationFilePath());
    if (!self.open(QIODevice::ReadOnly) || self.size() < 16 || !self.seek(self.size() - 16))
        return "version ?";
    return self.read(16) == "zorodi-version-2" ? "version 2" : "version 1";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("hand-off")) {
        try {
            zorodi::_apply_update_and_restart(args.at(2), args.at(3));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 3;
        }
        // A script that did not wait for this process would act during this pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return write_beside_me(QStringLiteral("old_exited"), "yes\n") ? 0 : 4;
    }
    const QByteArray when =
        QFileInfo::exists(beside_me(QStringLiteral("old_exited"))) ? " after-exit" : " before-exit";
    if (!write_beside_me(QStringLiteral("marker"), my_version() + when))
        return 4;
    QElapsedTimer up;
    up.start();
    while (!QFileInfo::exists(beside_me(QStringLiteral("stop"))) && up.elapsed() < 30000 &&
           QFileInfo::exists(QCoreApplication::applicationDirPath()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_beside_me(QStringLiteral("stopped"), "yes\n");
    return 0;
}
