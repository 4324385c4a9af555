/*
 * Passes documents to a writer thread through a single slot guarded by mutex_. hand() fills the
 * slot and wakes run(), which empties it and writes with the lock released. Another hand() before
 * that overwrites the slot, so a burst ends in one write.
 */
#include "zizedide_zorodi/store/settings_writer.h"

#include "zizedide_zorodi/store/settings.h"

#include <exception>

namespace zorodi {

// thread_ is declared last, so run() starts only once the other members are built.
SettingsWriter::SettingsWriter(Failed failed) : failed_(std::move(failed)), thread_([this] { run(); }) {}

SettingsWriter::~SettingsWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SettingsWriter::hand(const QString& settings_file, QByteArray bytes) {
    QByteArray replaced;
    {
        std::lock_guard lock(mutex_);
        file_ = settings_file;
        // The old buffer is freed when replaced goes out of scope, after the lock is released.
        replaced.swap(bytes_);
        bytes_ = std::move(bytes);
        // Taken here, on the caller's thread, so that it is ordered with the saves made there.
        ticket_ = next_settings_write_ticket();
        waiting_ = true;
    }
    wake_.notify_all();
}

bool SettingsWriter::idle() {
    std::lock_guard lock(mutex_);
    return !waiting_ && !writing_;
}

void SettingsWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || waiting_; });
        // Woken by stop_ with nothing waiting; a pending document is written first.
        if (!waiting_)
            return;
        const QString file = file_;
        const QByteArray bytes = std::move(bytes_);
        bytes_.clear();
        const std::uint64_t ticket = ticket_;
        waiting_ = false;
        writing_ = true;
        lock.unlock();
        QString error;
        try {
            write_settings_bytes(file, bytes, ticket);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // writing_ is still true here, so idle() stays false until failed_ returns.
        if (!error.isEmpty() && failed_)
            failed_(error);
        lock.lock();
        writing_ = false;
    }
}

} // namespace zorodi
