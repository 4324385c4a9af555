/*
 * Carries SIGINT and SIGTERM from a C handler into the event loop. The handler writes the signal
 * number as one byte to a socket pair, the notifier on the other end wakes the loop, and drain()
 * emits received() for each byte. The descriptors are process-wide, so only one instance may be
 * alive at a time. On Windows nothing is installed.
 */
#include "zizedide_zorodi/headless/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zorodi {

#if !defined(Q_OS_WIN)
namespace {

int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int signal_number) {
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

} // namespace
#endif

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
#if !defined(Q_OS_WIN)
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0)
        return;
    // Non-blocking, so a full buffer cannot stall the handler and drain()'s loop ends once the
    // bytes are read. Close-on-exec keeps the pair out of programs this process starts.
    for (int fd : signal_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    // The handlers go in last, when the pair they write to is ready.
    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

TerminationSignals::~TerminationSignals() {
#if !defined(Q_OS_WIN)
    if (notifier_) {
        // The default actions come back before the descriptors close, so a late signal does not
        // write to a closed one.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        delete notifier_;
        notifier_ = nullptr;
        ::close(signal_pipe[0]);
        ::close(signal_pipe[1]);
        signal_pipe[0] = signal_pipe[1] = -1;
    }
#endif
}

void TerminationSignals::drain() {
#if !defined(Q_OS_WIN)
    unsigned char byte = 0;
    while (::read(signal_pipe[0], &byte, 1) == 1)
        emit received(int(byte));
#endif
}

} // namespace zorodi
