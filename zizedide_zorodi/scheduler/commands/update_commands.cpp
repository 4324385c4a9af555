/*
 * Looks for a newer version, after a delay at launch and on request, and carries an accepted offer
 * through download and installation. Both checks meet in one place that decides whether to show an
 * offer. Accepting it leads through tests of the link and checksum to the download, then to a wait
 * until the scheduler is paused and no send is in flight. Service answers may arrive late, so
 * their callbacks first test whether the controller still lives; pending timers are cancelled by
 * the destructor instead.
 */
#include "zizedide_zorodi/scheduler/commands/update_commands.h"

#include "zizedide_zorodi/net/service_text.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/error_report.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/settings.h"
#include "zizedide_zorodi/update/installer.h"
#include "zizedide_zorodi/update/update_service.h"
#include "zizedide_zorodi/update/update_urls.h"

#include <QFile>
#include <QFileInfo>

namespace zorodi {

namespace {

QString app_version() {
    return QString::fromLatin1(APP_VERSION);
}

// Megabytes here are decimal, a million bytes each: 12345678 bytes read as 12.3 MB.
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// A total of zero or less counts as unknown, and the text then gives only the received amount.
QString download_progress_text(qint64 received, qint64 total) {
    QString text = QStringLiteral("Downloading update... ") + megabytes(received);
    if (total > 0)
        text += QStringLiteral(" of ") + megabytes(total);
    return text;
}

} // namespace

// The service may be null; the startup check and a requested one then return without doing
// anything.
UpdateCommands::UpdateCommands(ControllerContext& context, UpdateService* service)
    : c_(context), service_(service) {}

// The timer callbacks hold a bare pointer to this object and make no alive test, so a pending
// timer must not outlive it. Zero stands for no timer pending.
UpdateCommands::~UpdateCommands() {
    if (startup_timer_ != 0)
        c_.timers.cancel(startup_timer_);
    if (ready_timer_ != 0)
        c_.timers.cancel(ready_timer_);
}

// The note about a restored version comes first, so that it is logged even when there is no
// service to check with.
void UpdateCommands::schedule_startup_check() {
    report_restored_update();
    if (!service_)
        return;
    startup_timer_ = c_.timers.start(STARTUP_CHECK_DELAY_MS, [this] {
        startup_timer_ = 0;
        check_for_update_on_startup();
    });
}

void UpdateCommands::report_restored_update() {
    // Left by a hand-off whose new copy did not stay up: this run is the previous version, put back.
    const QString marker = update_restored_marker_path(c_.paths.app_dir);
    if (!QFileInfo::exists(marker))
        return;
    c_.log.log(QStringLiteral("The update could not be started; the previous version was restored."));
    // Removing the marker is what keeps the message from coming back at the next launch.
    QFile::remove(marker);
}

void UpdateCommands::check_for_update_on_startup() {
    // The setting is read when the delay is over, so a change made during the delay still counts.
    if (!service_ || !c_.state.settings.check_updates_on_startup())
        return;
    // Silent: a failure leaves neither a message nor a log line.
    service_->check_for_update(
        [this, alive = c_.alive()](std::optional<UpdateManifest> manifest, const QString&) {
            if (!alive || !manifest)
                return;
            handle_update_info(*manifest, true);
        });
}

void UpdateCommands::on_check_updates() {
    if (!service_ || manual_check_running_)
        return;
    // Set until the answer arrives, so repeated clicks do not send further requests. Flag and busy
    // display are reset together before success and failure part ways.
    manual_check_running_ = true;
    c_.view.set_update_check_busy(true);
    service_->check_for_update([this, alive = c_.alive()](std::optional<UpdateManifest> manifest,
                                                          const QString& failure) {
        if (!alive)
            return;
        manual_check_running_ = false;
        c_.view.set_update_check_busy(false);
        if (!manifest) {
            c_.view.show_error(QStringLiteral("Couldn't check for updates"),
                               QStringLiteral("Couldn't reach Corvane right now:\n%1\n\nCheck your internet "
                                              "connection and try again.")
                                   .arg(failure));
            return;
        }
        handle_update_info(*manifest, false);
    });
}

void UpdateCommands::handle_update_info(const UpdateManifest& manifest, bool silent_if_up_to_date) {
    const QString& version = manifest.version;
    if (version.isEmpty() || !is_newer_version(version, app_version())) {
        if (!silent_if_up_to_date)
            c_.view.show_info(QStringLiteral("Up to date"),
                              QStringLiteral("You're on the latest version (%1).").arg(app_version()));
        return;
    }
    // Only the exact version is skipped: after skipping 2.1.0, an offer of 2.2.0 still appears.
    if (version == c_.state.settings.skip_update_version())
        return;
    show_update_dialog(manifest);
}

void UpdateCommands::show_update_dialog(const UpdateManifest& manifest) {
    // A second check while an offer is open brings that one forward: two offers would download into the
    // same file.
    if (dialog_ && dialog_->is_open()) {
        dialog_->raise();
        return;
    }
    UpdateDialogRequest request;
    request.version = manifest.version;
    request.current_version = app_version();
    request.notes = manifest.notes;
    // The manifest is captured by value because the caller's reference need not last until the
    // person makes a choice.
    request.on_choice = [this, manifest, alive = c_.alive()](UpdateWindow& window,
                                                             UpdateDialogRequest::Choice choice) {
        if (!alive)
            return;
        switch (choice) {
        case UpdateDialogRequest::Choice::RemindLater:
            window.close();
            break;
        case UpdateDialogRequest::Choice::SkipVersion:
            c_.state.settings.set_skip_update_version(manifest.version);
            save_settings_to(c_.state.settings, c_.paths.settings_file);
            window.close();
            break;
        case UpdateDialogRequest::Choice::UpdateNow:
            // The handler gets a plain reference, but the download must share ownership of the
            // window, so it takes dialog_ once that is known to be the same window.
            if (dialog_ && dialog_.get() == &window)
                update_now(dialog_, manifest);
            break;
        }
    };
    dialog_ = c_.view.open_update_dialog(std::move(request));
    if (!dialog_) {
        // The headless runner has nobody to ask.
        c_.log.log(QStringLiteral("Update available: version %1. The desktop application installs it; this "
                                   "headless run keeps going on %2.")
                        .arg(net::inert_service_text(manifest.version), app_version()));
    }
}

// Refusals come before any change of state: a missing link, a link that is not allowed or a
// malformed checksum leaves the buttons as they were and starts no download.
void UpdateCommands::update_now(const std::shared_ptr<UpdateWindow>& dialog, const UpdateManifest& manifest) {
    // Closing an offer during the download leaves this set, so a newly opened offer cannot start a
    // second download into the same file.
    if (downloading_)
        return;
    if (manifest.download_url.isEmpty()) {
        dialog->show_error(QStringLiteral("No download link"),
                           QStringLiteral("The update info didn't include a download link."));
        return;
    }
    if (!_is_allowed_update_url(manifest.download_url)) {
        dialog->show_error(
            QStringLiteral("Update blocked"),
            QStringLiteral("The update link doesn't point to a trusted Corvane URL, so this was blocked for "
                           "safety. Download the latest version manually from %1 instead.")
                .arg(update_host()));
        return;
    }
    const QString expected = manifest.sha256;
    if (!_is_valid_sha256(expected)) {
        dialog->show_error(
            QStringLiteral("Update blocked"),
            QStringLiteral(
                "The update manifest doesn't include a valid checksum (or it's malformed), so this "
                "update can't be verified and was blocked for safety. This usually means the "
                "release wasn't published correctly -- try again later or download manually from "
                "%1 once a fixed manifest is published.")
                .arg(update_host()));
        return;
    }
    // The buttons stay off while the download runs and come back if it or the later hand-off fails
    // with the offer still open.
    dialog->set_buttons_enabled(false);
    dialog->set_progress_text(QStringLiteral("Downloading update..."));
    downloading_ = true;
    const QString target = update_download_path(c_.paths.app_dir);
    const UpdateService::DownloadRequest download{manifest.download_url, target, expected.trimmed().toLower(),
                                                  manifest.size};
    // The file waits on disk until the hand-off, which checks it against this once more.
    ready_sha256_ = download.expected_sha256;
    // The last text is kept across calls so that the window changes only when the wording does:
    // 12310000 and 12340000 received bytes both show 12.3 MB. Holding the window by shared pointer
    // keeps it valid after dialog_ moves on to a new offer.
    auto progress = [dialog, alive = c_.alive(), shown = std::make_shared<QString>()](qint64 received,
                                                                                      qint64 total) {
        if (!alive || !dialog->is_open())
            return;
        const QString text = download_progress_text(received, total);
        if (text != *shown)
            dialog->set_progress_text(*shown = text);
    };
    // Closing the offer does not stop the download: a verified file still goes on to the installation.
    service_->download_update(download, std::move(progress),
                              [this, dialog, target, alive = c_.alive()](const QString& failure) {
                                  if (!alive)
                                      return;
                                  downloading_ = false;
                                  if (!failure.isEmpty()) {
                                      update_download_failed(dialog, failure);
                                      return;
                                  }
                                  if (dialog->is_open())
                                      dialog->set_progress_text(QStringLiteral("Downloading update..."));
                                  update_ready(target);
                              });
}

void UpdateCommands::update_download_failed(const std::shared_ptr<UpdateWindow>& dialog,
                                            const QString& failure) {
    const QString title = QStringLiteral("Update failed");
    const QString text = QStringLiteral("Couldn't download the update:\n%1").arg(failure);
    if (dialog && dialog->is_open()) {
        dialog->set_progress_text(QString());
        dialog->set_buttons_enabled(true);
        dialog->show_error(title, text);
    } else {
        // The offer was closed meanwhile; the person still learns that nothing was installed.
        c_.view.show_error(title, text);
    }
}

// Called when the download is done, again from its own timer while sends are out, and again from
// install when work has started meanwhile. With two sends in flight it logs the count, waits one
// interval and looks again; at zero it shows the box.
void UpdateCommands::update_ready(const QString& path) {
    ready_timer_ = 0;
    // Pausing comes before counting, because a running scheduler could start further sends while
    // the count is awaited.
    if (c_.state.run.running())
        c_.pause.pause();
    if ((c_.state.run.sends_in_flight() != 0)) {
        c_.log.log(QStringLiteral("Update ready -- waiting for %1 in-progress send(s) to finish before "
                                   "installing.")
                        .arg(QString::number(c_.state.run.sends_in_flight())));
        ready_timer_ = c_.timers.start(INFLIGHT_RECHECK_MS, [this, path] { update_ready(path); });
        return;
    }
    c_.view.show_info_then(QStringLiteral("Ready to install"),
                           QStringLiteral("The update has downloaded. The app will now close and restart on "
                                          "the new version."),
                           [this, path, alive = c_.alive()] {
                               if (!alive)
                                   return;
                               install(path);
                           });
}

void UpdateCommands::install(const QString& path) {
    // The box stood open for as long as the person liked: a scheduler started meanwhile is paused and its
    // sends waited for again before anything is replaced.
    if (c_.state.run.busy()) {
        update_ready(path);
        return;
    }
    // Released before the hand-off; if that fails it stays released, which fits a scheduler that
    // is paused by now.
    c_.keep_awake.set_keep_awake(false);
    try {
        service_->apply_update_and_restart(path, ready_sha256_);
    } catch (...) {
        // The application goes on, paused; the offer can be tried again or dismissed.
        if (dialog_ && dialog_->is_open()) {
            dialog_->set_progress_text(QString());
            dialog_->set_buttons_enabled(true);
        }
        c_.errors.report(std::current_exception());
        return;
    }
    // Reached only when the hand-off has not thrown, so after a failure the view is not asked to
    // end the application.
    c_.view.end_for_update();
}

} // namespace zorodi
