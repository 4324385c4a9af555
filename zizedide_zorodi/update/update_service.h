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

    struct DownloadRequest {
        QString url;
        QString target;
        QString expected_sha256; // lower case
        qint64 size = 0;         // the manifest's, 0 when it states none
    };
    // Downloads url into target with every redirect checked, no larger than the stated size (else the
    // fixed ceiling), then refuses a file shorter than the size floor (it stays), one whose checksum
    // differs from expected_sha256 or one that is no executable of this system (both deleted). progress
    // gets the bytes so far and the expected total (0: unknown) as they arrive; done gets the failure's
    // description, empty on success.
    virtual void download_update(const DownloadRequest& request,
                                 std::function<void(qint64 received, qint64 total)> progress,
                                 std::function<void(QString failure)> done) = 0;

    // Checks the waiting download once more (the checksum, that it runs here, that it is a plain file),
    // then writes and starts the hand-off to it; throws UpdateError. The caller ends the process.
    virtual void apply_update_and_restart(const QString& new_exe_path, const QString& expected_sha256) = 0;
};

} // namespace zorodi
