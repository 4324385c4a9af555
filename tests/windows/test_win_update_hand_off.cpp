// The update hand-off under Windows end to end: the old executable writes _apply_update.bat, starts it
// detached and exits; the script moves the download over the executable, starts it and deletes itself.
#include "tests/windows/win_support.h"

namespace {

void hand_off_in(const std::filesystem::path& folder) {
    std::printf("in %s\n", wintest::utf8(folder.wstring()).c_str());
    const std::filesystem::path here = wintest::own_executable().parent_path();
    std::filesystem::create_directories(folder);
    const std::filesystem::path exe = folder / L"zizedide_zorodi.exe";
    const std::filesystem::path download = folder / L"_update_download.exe";
    const std::filesystem::path script = folder / L"_apply_update.bat";
    CHECK(::CopyFileW((here / L"update_stand_in_v1.exe").c_str(), exe.c_str(), TRUE) &&
              ::CopyFileW((here / L"update_stand_in_v2.exe").c_str(), download.c_str(), TRUE),
          "version 1 is installed and version 2 downloaded beside it");
    const std::string new_bytes = wintest::read_file(download);

    wintest::Child old_copy(exe, L"hand-off");
    CHECK_EQUAL(old_copy.wait(), static_cast<DWORD>(0), "the old executable hands off and exits");
    // The marker exists a moment before the new copy has written it and let go of it: wait for its text.
    const bool marked = wintest::wait_until(
        [&] {
            const std::string text = wintest::read_file(folder / L"marker");
            return !text.empty() && text != "<missing>";
        },
        std::chrono::seconds(30));
    CHECK(marked, "the executable is started again by the script");
    CHECK_EQUAL(wintest::read_file(folder / L"marker"), std::string("version 2 after-exit"),
                "the new version runs, started after the old one had exited");
    CHECK(wintest::read_file(exe) == new_bytes, "the executable is replaced by the download");
    CHECK(!wintest::exists(download), "the download is moved, not copied");
    CHECK(wintest::wait_until([&] { return !wintest::exists(script); }, std::chrono::seconds(10)),
          "the script deletes itself");
}

} // namespace

int main() {
    wintest::TempFolder root(L"update-hand-off");
    hand_off_in(root.path() / L"Corvane apps");
    // cmd.exe reads the batch file in the console's code page; the paths reach it only as arguments.
    hand_off_in(root.path() / L"Zoë's Ørsted 東京 \U0001F600 apps");
    return wintest::finish();
}
