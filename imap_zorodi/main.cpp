/*
 * Runs the IMAP self-test on the standard streams inside a QCoreApplication.
 */
#include "imap_zorodi/self_test.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return imap_zorodi::run_self_test(std::cin, std::cout, std::cerr);
}
