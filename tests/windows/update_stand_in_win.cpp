// Stands in for the application executable in the Windows hand-off test, built once per version.
// "hand-off" hands over to "_update_download.exe" beside itself the way the application does, lingers a
// moment, notes that it is about to exit and exits 0; without arguments it is the executable started by
// the script: it writes "marker" beside itself with its version and whether the old copy had exited, then
// stays up until "stop" appears there (30 s at most) and notes "stopped".
#include "zizedide_zorodi/update/apply_update_script.h"
#include "zizedide_zorodi/update/install_win.h"

#include "tests/windows/win_support.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    const std::filesystem::path self = wintest::own_executable();
    const std::filesystem::path folder = self.parent_path();
    if (argc == 2 && std::string(argv[1]) == "hand-off") {
        try {
            zorodi::start_windows_update_hand_off(
                (folder / zorodi::WINDOWS_APPLY_UPDATE_SCRIPT_NAME).wstring(),
                (folder / L"_update_download.exe").wstring(), self.wstring());
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 3;
        }
        // A script that did not wait for this process would act during this pause.
        ::Sleep(600);
        return wintest::write_file(folder / L"old_exited", "yes") ? 0 : 4;
    }
    const char* when = wintest::exists(folder / L"old_exited") ? "after-exit" : "before-exit";
    if (!wintest::write_file(folder / L"marker", std::string("version " STAND_IN_VERSION " ") + when))
        return 4;
    wintest::wait_until([&] { return wintest::exists(folder / L"stop"); }, std::chrono::seconds(30));
    return wintest::write_file(folder / L"stopped", "yes") ? 0 : 4;
}
