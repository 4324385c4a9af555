#pragma once

#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"

#include <memory>

namespace zorodi {

class MainWindow;

// The main window and the controller joined together. Every command of the window reaches the controller
// through the error guard, the close request goes to _on_close, and the campaign selector and the queue
// path show the loaded settings. A data folder that cannot be used is logged and, once the event loop runs,
// shown in an error box. The window is built before the controller and outlives it.
class DesktopApp {
public:
    DesktopApp(const AppServices& services, const AppPaths& paths);
    ~DesktopApp();

    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    MainWindow& window() { return *window_; }
    ZizedideApp& controller() { return *controller_; }

private:
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ZizedideApp> controller_;
};

// The desktop start-up, then the event loop until the main window is gone; returns the process exit code.
// Needs the application object (GuardedApplication) to exist.
int run_desktop();

} // namespace zorodi
