/*
 * Checks which folder resource_base_for picks as the same icon file turns up in one candidate
 * place after another under a temporary root.
 */
#include "zizedide_zorodi/ui/app_icon.h"

#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace zorodi;

// Where the icons are looked for: beside the executable, in an installed tree, in the source tree.
class TestAppIcon : public QObject {
    Q_OBJECT

private slots:
    // Icons are added from the lowest priority to the highest and never removed, so each compare
    // also shows the new place beating the earlier ones; writing bin's first would hide the rest.
    // With no icon anywhere, bin comes back. The share folder is not passed in, so it has to be
    // found from bin.
    void resource_base() {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("prefix/bin"));
        const QString share = root.filePath(QStringLiteral("prefix/share/corvane-zizedide-zorodi"));
        const QString source = root.filePath(QStringLiteral("source"));
        QVERIFY(QDir().mkpath(bin));
        QCOMPARE(resource_base_for(bin, source), bin);
        QVERIFY(write_file_bytes(source + QStringLiteral("/icons/corvane_app.ico"), "ico"));
        QCOMPARE(resource_base_for(bin, source), QDir::toNativeSeparators(source));
        QVERIFY(write_file_bytes(share + QStringLiteral("/icons/corvane_app.ico"), "ico"));
        QCOMPARE(resource_base_for(bin, source), QDir::toNativeSeparators(share));
        QVERIFY(write_file_bytes(bin + QStringLiteral("/icons/corvane_app.ico"), "ico"));
        QCOMPARE(resource_base_for(bin, source), QDir::toNativeSeparators(bin));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAppIcon)
#include "test_app_icon.moc"
