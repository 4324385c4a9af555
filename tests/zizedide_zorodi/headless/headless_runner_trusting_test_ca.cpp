// The headless runner exactly as the application runs it, plus trust in the tests' own CA (ZORODI_TEST_CA),
// so the crash tests can hold real TLS conversations with the scripted server.
#include "zizedide_zorodi/headless/headless_runner.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QString::fromLocal8Bit(qgetenv("ZORODI_TEST_CA")));
    QSslConfiguration::setDefaultConfiguration(tls);
    return zorodi::run_headless();
}
