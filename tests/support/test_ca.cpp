/*
 * Makes a short-lived set of TLS certificates by running the openssl tool in a temporary folder.
 * One CA signs a good server certificate and one for a wrong host, and a second CA signs one that
 * clients trusting only the first must reject. The steps build on each other's files, and the
 * first failure stops them and leaves its message in error_. Tests reach the set through shared(),
 * and trust() makes this process accept the first CA.
 */
#include "tests/support/test_ca.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

TestCa::TestCa() {
    valid_ = dir_.isValid() && generate();
}

// The set is made once, at the first call, and kept until the process ends. A failure is kept too:
// later calls do not try again but warn and return null, so callers must check.
TestCa* TestCa::shared() {
    static TestCa ca;
    if (!ca.isValid()) {
        qWarning("test CA could not be made: %s", qPrintable(ca.error()));
        return nullptr;
    }
    return &ca;
}

bool TestCa::openssl(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is false both when openssl cannot be started and when it runs past 60
    // seconds. The exit code means something only after a normal exit, so that is tested first.
    // With the channels merged, the error text includes what openssl wrote to standard error.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1: %2")
                     .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool TestCa::generate() {
    auto write = [this](const char* name, const QByteArray& text) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    const QByteArray good = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                            "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const QByteArray wrong = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                             "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:wrong.invalid\n";
    if (!write("good.ext", good) || !write("wrong.ext", wrong)) {
        error_ = QStringLiteral("cannot write extension files");
        return false;
    }
    // Each request that uses these options makes a new P-256 key. -nodes leaves it unencrypted, so
    // openssl does not stop to ask for a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    auto ca = [&](const QString& name, const QString& cn) {
        return openssl(
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                        name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("3"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=") + cn, QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    };
    // The extensions come from the ext file, not from the request. -CAcreateserial makes the CA's
    // serial number file at its first signature, and the second one by the same CA goes on from
    // it. The bare file names work because openssl() runs in the temporary folder.
    auto sign = [&](const QString& out, const QString& ca_name, const QString& ext) {
        return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        QStringLiteral("server.csr"), QStringLiteral("-CA"), ca_name + QStringLiteral(".pem"),
                        QStringLiteral("-CAkey"), ca_name + QStringLiteral(".key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), out,
                        QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-extfile"), ext});
    };
    if (!ca(QStringLiteral("ca"), QStringLiteral("Zorodi Test CA")) ||
        !ca(QStringLiteral("other_ca"), QStringLiteral("Nobody Trusts This CA")))
        return false;
    // One request serves all three certificates, so they share server.key and a test server can
    // change certificate without changing its key.
    if (!openssl(QStringList{QStringLiteral("req")} + ec +
                 QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                             QStringLiteral("server.csr"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=localhost")}))
        return false;
    // Each bad certificate has one defect: wrong_host.pem has a trusted issuer but the wrong name,
    // untrusted.pem the right name but an unknown issuer.
    if (!sign(QStringLiteral("server.pem"), QStringLiteral("ca"), QStringLiteral("good.ext")) ||
        !sign(QStringLiteral("wrong_host.pem"), QStringLiteral("ca"), QStringLiteral("wrong.ext")) ||
        !sign(QStringLiteral("untrusted.pem"), QStringLiteral("other_ca"), QStringLiteral("good.ext")))
        return false;
    if (!QDir(dir_.path()).mkpath(QStringLiteral("trust")) ||
        !QFile::copy(caCertificate(), caDirectory() + QStringLiteral("/ca.pem")))
        return false;
    // OpenSSL finds a CA in a folder by a file name made from the subject's hash. rehash creates
    // those names, so it must run after the copy.
    return openssl({QStringLiteral("rehash"), caDirectory()});
}

void TestCa::trust() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The CA is added to those already in the default configuration. The change covers the whole
    // process and is not undone here; sockets created earlier keep their own configuration.
    config.addCaCertificates(QSslCertificate::fromPath(caCertificate()));
    QSslConfiguration::setDefaultConfiguration(config);
}
