#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zorodi {

// Writes the settings file on a thread of its own for the saves that come with every send result and
// every pass: with its flushes to disk such a save costs the GUI thread several milliseconds. Only the
// newest document handed is written; one that a later save_settings_to overtook is left out (settings.h).
class SettingsWriter {
public:
    // Runs on the writer's thread with the failure of a write; it must only post it elsewhere.
    using Failed = std::function<void(const QString& error)>;

    explicit SettingsWriter(Failed failed);
    // Writes what still waits, then ends its thread.
    ~SettingsWriter();

    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // The whole document as it is now; replaces one still waiting.
    void hand(const QString& settings_file, QByteArray bytes);
    // Nothing waits and nothing is being written.
    bool idle();

private:
    void run();

    const Failed failed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool waiting_ = false;
    bool writing_ = false;
    bool stop_ = false;
    QString file_;
    QByteArray bytes_;
    std::uint64_t ticket_ = 0;
    std::thread thread_;
};

} // namespace zorodi
