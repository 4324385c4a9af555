#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority made with the openssl command for one test process, with server
// certificates for 127.0.0.1 / localhost, for a wrong host name, and one from a CA nobody trusts.
// Nothing is written outside a temporary folder; trust() adds the CA to this process's default TLS
// configuration only.
class TestCa {
public:
    TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // The CA of this process, made on first use; nullptr (with a QWARN) when openssl failed.
    static TestCa* shared();

    bool isValid() const { return valid_; }
    const QString& error() const { return error_; }

    // Adds the CA to QSslConfiguration::defaultConfiguration() of this process.
    void trust() const;

    QString caCertificate() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString serverKey() const { return dir_.filePath(QStringLiteral("server.key")); }
    // For 127.0.0.1 and localhost.
    QString serverCertificate() const { return dir_.filePath(QStringLiteral("server.pem")); }
    // Signed by the CA, but only for wrong.invalid.
    QString wrongHostCertificate() const { return dir_.filePath(QStringLiteral("wrong_host.pem")); }
    // For 127.0.0.1 and localhost, signed by another CA that is never trusted.
    QString untrustedCertificate() const { return dir_.filePath(QStringLiteral("untrusted.pem")); }
    // A folder in OpenSSL's hashed layout holding only the CA, for child processes (SSL_CERT_DIR).
    QString caDirectory() const { return dir_.filePath(QStringLiteral("trust")); }

private:
    bool openssl(const QStringList& arguments);
    bool generate();

    QTemporaryDir dir_;
    bool valid_ = false;
    QString error_;
};
