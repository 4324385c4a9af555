// The self-test command as the product builds it, except that it also trusts the CA named by
// ZORODI_TEST_CA: the real program only trusts the operating system's store, which tests never touch.
#include "smtp_zorodi/self_test.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(qgetenv("ZORODI_TEST_CA"))));
    QSslConfiguration::setDefaultConfiguration(config);
    return smtp_zorodi::run_self_test(std::cin, std::cout, std::cerr);
}
