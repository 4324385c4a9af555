/*
 * Runs the desktop session from start to exit code. run_desktop settles the paths, takes the
 * single-instance lock, sets up the services and a DesktopApp, and stays in the event loop. The
 * DesktopApp constructor turns window signals into controller calls and installs the close
 * handler, which answers through a callback instead of a return value. The controller refers to
 * both the window and the services, so teardown runs controller, window, services.
 */
#include "zizedide_zorodi/ui/desktop_app.h"

#include "zizedide_zorodi/app/system_services.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/platform/single_instance.h"
#include "zizedide_zorodi/scheduler/controller/process_startup.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/ui/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <QTimer>
#include <memory>

#include <cstdio>
#include <cstdlib>

namespace zorodi {

namespace {

// On a platform that draws nowhere nobody could answer a modal box, and it would hold the process forever.
bool platform_shows_windows() {
    // These two are Qt's platform plugins without a visible screen; another name, such as windows
    // or xcb, counts as one that shows windows. The name is known only once the application object
    // exists.
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

// Writes to stderr first and flushes it, so the message is out before the box blocks, and is there
// even when no box can be shown.
void tell_already_running() {
    std::fprintf(stderr, "%s\n", ALREADY_RUNNING_TEXT);
    std::fflush(stderr);
    if (!platform_shows_windows())
        return;
    // No main window exists in a second copy; a hidden one owns the box.
    QWidget owner;
    // The call returns only when the box is dismissed, so the owner on the stack outlives it.
    QMessageBox::critical(&owner, QString::fromUtf8(ALREADY_RUNNING_TITLE),
                          QString::fromUtf8(ALREADY_RUNNING_TEXT));
}

} // namespace

// The controller is built on a reference to the window, so the window has to come first. The
// header declares the members in that order, and that decides the order of construction, not this
// list.
DesktopApp::DesktopApp(const AppServices& services, const AppPaths& paths)
    : window_(std::make_unique<MainWindow>()),
      controller_(std::make_unique<ZizedideApp>(*window_, services, paths)) {
    // The lambdas below capture these plain pointers rather than this.
    MainWindow* window = window_.get();
    ZizedideApp* controller = controller_.get();

    // The controller is also the context object of each connection, so Qt drops the connection
    // when the controller is destroyed and the captured pointer is not used after that. The call
    // goes through guarded because Qt does not support exceptions that leave a slot.
    QObject::connect(window, &MainWindow::startRequested, controller,
                     [controller] { guarded([controller] { controller->on_start(); }); });
    QObject::connect(window, &MainWindow::pauseRequested, controller,
                     [controller] { guarded([controller] { controller->on_pause(); }); });
    QObject::connect(window, &MainWindow::checkUpdatesRequested, controller,
                     [controller] { guarded([controller] { controller->on_check_updates(); }); });
    // Commands are enabled next to their connections, so that one the user can press has a
    // receiver. Start and Pause are connected above, but this constructor does not itself enable
    // them.
    window->set_command_enabled(WindowCommand::CheckUpdates, true);
    QObject::connect(window, &MainWindow::addAccountRequested, controller,
                     [controller] { guarded([controller] { controller->on_add_account(); }); });
    QObject::connect(window, &MainWindow::importAccountsRequested, controller,
                     [controller] { guarded([controller] { controller->on_import_accounts(); }); });
    QObject::connect(window, &MainWindow::removeAccountRequested, controller,
                     [controller] { guarded([controller] { controller->on_remove_account(); }); });
    QObject::connect(window, &MainWindow::toggleAccountRequested, controller,
                     [controller] { guarded([controller] { controller->on_toggle_account(); }); });
    QObject::connect(window, &MainWindow::editAccountRequested, controller,
                     [controller] { guarded([controller] { controller->on_edit_account(); }); });
    // A new account command needs its connection above and its entry in this list. The later
    // groups work the same way.
    for (WindowCommand command :
         {WindowCommand::AddAccount, WindowCommand::ImportAccounts, WindowCommand::RemoveAccount,
          WindowCommand::ToggleAccount, WindowCommand::EditAccount})
        window->set_command_enabled(command, true);
    QObject::connect(window, &MainWindow::loadCsvRequested, controller,
                     [controller] { guarded([controller] { controller->on_load_csv(); }); });
    QObject::connect(window, &MainWindow::reloadRequested, controller,
                     [controller] { guarded([controller] { controller->on_reload_csv(); }); });
    QObject::connect(window, &MainWindow::createSampleCsvRequested, controller,
                     [controller] { guarded([controller] { controller->on_create_sample_csv(); }); });
    QObject::connect(window, &MainWindow::addMessageRequested, controller,
                     [controller] { guarded([controller] { controller->on_open_add_message(); }); });
    QObject::connect(window, &MainWindow::removeQueueRowRequested, controller,
                     [controller] { guarded([controller] { controller->on_remove_queue_row(); }); });
    // Unlike the plain commands, this signal carries a value: the key of the row is passed on, not
    // its position in the table.
    QObject::connect(window, &MainWindow::queueRowActivated, controller, [controller](int key) {
        guarded([controller, key] { controller->_on_queue_row_double_click(key); });
    });
    for (WindowCommand command : {WindowCommand::LoadCsv, WindowCommand::Reload, WindowCommand::CreateSampleCsv,
                                  WindowCommand::OpenAddMessage, WindowCommand::RemoveQueueRow})
        window->set_command_enabled(command, true);
    QObject::connect(window, &MainWindow::suppressSelectedRequested, controller,
                     [controller] { guarded([controller] { controller->on_suppress_selected(); }); });
    QObject::connect(window, &MainWindow::manageSuppressionRequested, controller,
                     [controller] { guarded([controller] { controller->on_manage_suppression(); }); });
    QObject::connect(window, &MainWindow::setMailingAddressRequested, controller,
                     [controller] { guarded([controller] { controller->on_set_mailing_address(); }); });
    QObject::connect(window, &MainWindow::domainCapsRequested, controller,
                     [controller] { guarded([controller] { controller->on_domain_caps(); }); });
    QObject::connect(window, &MainWindow::repliesAndBouncesRequested, controller,
                     [controller] { guarded([controller] { controller->on_replies_and_bounces(); }); });
    QObject::connect(window, &MainWindow::campaignSelected, controller, [controller](const QString& name) {
        guarded([controller, name] { controller->on_campaign_selected(name); });
    });
    QObject::connect(window, &MainWindow::manageCampaignsRequested, controller,
                     [controller] { guarded([controller] { controller->on_manage_campaigns(); }); });
    QObject::connect(window, &MainWindow::gettingStartedRequested, controller,
                     [controller] { guarded([controller] { controller->on_getting_started(); }); });
    QObject::connect(window, &MainWindow::troubleshootRequested, controller,
                     [controller] { guarded([controller] { controller->on_troubleshoot(); }); });
    for (WindowCommand command :
         {WindowCommand::SuppressSelected, WindowCommand::ManageSuppression, WindowCommand::SetMailingAddress,
          WindowCommand::DomainCaps, WindowCommand::RepliesAndBounces, WindowCommand::CampaignSelected,
          WindowCommand::ManageCampaigns, WindowCommand::GettingStarted, WindowCommand::Troubleshoot})
        window->set_command_enabled(command, true);
    QObject::connect(window, &MainWindow::approveDraftsRequested, controller,
                     [controller] { guarded([controller] { controller->on_approve_drafts(); }); });
    QObject::connect(window, &MainWindow::resolveUnknownRequested, controller,
                     [controller] { guarded([controller] { controller->on_resolve_unknown(); }); });
    window->set_command_enabled(WindowCommand::ApproveDrafts, true);
    window->set_command_enabled(WindowCommand::ResolveUnknown, true);
    QObject::connect(window, &MainWindow::healthLinkRefreshRequested, controller, [controller](const QString& key) {
        guarded([controller, key] { controller->on_health_link_refresh(key); });
    });
    QObject::connect(window, &MainWindow::healthRefreshResultsRequested, controller,
                     [controller] { guarded([controller] { controller->on_health_refresh_results(); }); });
    QObject::connect(window, &MainWindow::dashboardRangeSelected, controller, [controller](int days) {
        guarded([controller, days] { controller->on_dashboard_range(days); });
    });
    QObject::connect(window, &MainWindow::exportDashboardRequested, controller,
                     [controller] { guarded([controller] { controller->on_export_dashboard_csv(); }); });
    QObject::connect(window, &MainWindow::dnsCheckRequested, controller,
                     [controller] { guarded([controller] { controller->on_check_dns_now(); }); });
    QObject::connect(window, &MainWindow::tabChanged, controller, [controller](const QString& title) {
        guarded([controller, title] { controller->_on_tab_changed(title); });
    });
    // Comes after the connections, so a signal the window might send while the tab is built
    // already finds its receiver.
    controller->_build_health_tab();
    // This is a stored callback and not a connection, so it does not end with the controller; the
    // destructor has to clear it.
    window->set_close_handler([controller](Answer<bool> may_close) {
        // A close question that failed to show keeps the window: sends may still be out.
        auto answered = std::make_shared<bool>(false);
        // Lets only the first answer through. The flag is shared, so copies of once count as one:
        // if _on_close answers yes and then throws, the once(false) below does nothing, and if it
        // throws before answering, that false is the answer and a later yes is ignored.
        Answer<bool> once = [answered, may_close](bool yes) {
            if (*answered)
                return;
            *answered = true;
            may_close(yes);
        };
        // Caught here instead of in guarded, because a failure must also produce an answer to the
        // close request.
        try {
            controller->_on_close(once);
        } catch (...) {
            report_unexpected_error(std::current_exception());
            once(false);
        }
    });

    // The window still opens, so the user can read what is wrong; the box waits for the event loop so it
    // stands over the window.
    if (const QString problem = data_folder_problem_text(paths); !problem.isEmpty()) {
        // Logged at once, whereas the box waits for the first turn of the event loop. With the
        // window as context, the timer's call is dropped if the window is gone by then.
        controller->_log(QStringLiteral("ERROR: ") + problem);
        QTimer::singleShot(0, window, [window, problem] {
            window->show_error(QString::fromUtf8(DATA_FOLDER_PROBLEM_TITLE), problem);
        });
    }
}

DesktopApp::~DesktopApp() {
    // The handler holds a plain pointer to the controller, so it goes first; a close request
    // during the teardown would otherwise reach a destroyed object.
    window_->set_close_handler({});
    // Before the window, because the controller keeps a reference to it.
    controller_.reset();
    window_.reset();
}

int run_desktop() {
    // Needed before the lock, which is tied to the data folder. A copy that runs on a different
    // folder therefore asks for a different lock.
    const AppPaths& paths = init_app_paths();
    if (!acquire_single_instance_lock(paths.data_dir)) {
        tell_already_running();
        return EXIT_ALREADY_RUNNING;
    }
    // Only after the lock is held: a second copy returns above without creating a queue file or
    // any services.
    ensure_default_queue_file(paths);

    // Declared outside the block below, because the controller uses the services until it is
    // destroyed and the check for remaining sends still needs them afterwards.
    SystemServices system;
    int exit_code = 0;
    {
        // The block ends the window and the controller before the check that follows. If that
        // check ends the process, destructors of locals would no longer run.
        DesktopApp desktop(system.services(), paths);
        desktop.window().show();
        // Ends when the last window closes, which the close handler allows.
        exit_code = QApplication::exec();
    }
    // Sends still out were abandoned at the close.
    system.exit_now_if_sends_remain(exit_code);
    // Reached when the call above did not end the process; the code is the one the event loop
    // returned.
    return exit_code;
}

} // namespace zorodi
