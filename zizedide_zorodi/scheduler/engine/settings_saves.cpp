/*
 * Hands settings to a background writer as finished bytes, and brings a write error back as a
 * queued call in the thread of the lifetime object, where it is wrapped as a SaveError for the
 * error report.
 */
#include "zizedide_zorodi/scheduler/engine/settings_saves.h"

#include "zizedide_zorodi/scheduler/engine/error_report.h"
#include "zizedide_zorodi/store/save_error.h"
#include "zizedide_zorodi/store/settings.h"
#include "zizedide_zorodi/store/settings_writer.h"

#include <QObject>

namespace zorodi {

SettingsSaves::SettingsSaves(QString settings_file, ErrorReport& errors, QObject& lifetime)
    : settings_file_(std::move(settings_file)) {
    // The writer is joined before the controller goes, so every post finds it; one still queued is dropped.
    QObject* const target = &lifetime;
    writer_ = std::make_unique<SettingsWriter>([target, &errors](const QString& error) {
        QMetaObject::invokeMethod(
            target,
            [&errors, error] { errors.report(std::make_exception_ptr(SaveError(error.toStdString()))); },
            Qt::QueuedConnection);
    });
}

SettingsSaves::~SettingsSaves() = default;

void SettingsSaves::save_later(const Settings& settings) {
    // The bytes are made here, on the caller's thread, so later changes to settings cannot reach a
    // write that is still waiting.
    writer_->hand(settings_file_, settings.to_file_bytes());
}

bool SettingsSaves::idle() const {
    return writer_->idle();
}

} // namespace zorodi
