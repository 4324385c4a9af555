#pragma once

#include "zizedide_zorodi/update/update_manifest.h"

#include <QString>

#include <functional>
#include <optional>

namespace zorodi {

// What the update flow needs of the network and of the system, behind one interface so tests can script
// it. Both requests answer exactly once, later, on the calling thread, never from inside the call.
class UpdateService {
public:
    virtual ~UpdateService() = default;

    // The manifest, or nullopt and the failure's description.
    using ManifestAnswer = std::function<void(std::optional<UpdateManifest> manifest, QString failure)>;
    virtual void check_for_update(ManifestAnswer done) = 0;

    // Downloads url into target with every redirect checked, then refuses a file shorter than the size
    // floor (it stays) or one whose checksum differs from expected_sha256 (it is deleted). done gets the
    // failure's description, empty on success.
    virtual void download_update(const QString& url, const QString& target, const QString& expected_sha256,
                                 std::function<void(QString failure)> done) = 0;

    // Writes and starts the hand-off to the new executable; throws UpdateError. The caller ends the process.
    virtual void apply_update_and_restart(const QString& new_exe_path) = 0;
};

} // namespace zorodi
