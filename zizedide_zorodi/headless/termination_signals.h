#pragma once

#include <QObject>

class QSocketNotifier;

namespace zorodi {

// Turns SIGINT and SIGTERM into a Qt signal on the thread that created this object, through a
// self-pipe: the C handler only writes one byte, everything else runs in the event loop.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const { return notifier_ != nullptr; }

signals:
    void received(int signal_number);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zorodi
