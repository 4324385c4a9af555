#pragma once

#include <QString>

#include <memory>

class QObject;

namespace zorodi {

class ErrorReport;
class Settings;
class SettingsWriter;

// The settings saved in the background, for the save that comes with every send result; a failure reaches
// the error report once the write is over. lifetime must outlive this object.
class SettingsSaves {
public:
    SettingsSaves(QString settings_file, ErrorReport& errors, QObject& lifetime);
    // Joins the writer: what still waits is written first.
    ~SettingsSaves();

    void save_later(const Settings& settings);
    bool idle() const;

private:
    const QString settings_file_;
    std::unique_ptr<SettingsWriter> writer_;
};

} // namespace zorodi
