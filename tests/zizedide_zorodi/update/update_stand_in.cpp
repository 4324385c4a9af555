// Stands in for the application executable in the hand-off test. "hand-off NEW" hands over to NEW the way
// the application does, lingers a moment, notes that it is about to exit and exits 0; without arguments
// it is the old executable started again, and says so in "marker" beside itself.
#include "zizedide_zorodi/update/installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool write_beside_me(const QString& name, const QByteArray& content) {
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("hand-off")) {
        try {
            zorodi::_apply_update_and_restart(args.at(2));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 3;
        }
        // A script that did not wait for this process would act during this pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return write_beside_me(QStringLiteral("old_exited"), "yes\n") ? 0 : 4;
    }
    return write_beside_me(QStringLiteral("marker"), "old executable\n") ? 0 : 4;
}
