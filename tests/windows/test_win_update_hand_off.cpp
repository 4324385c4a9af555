// The update hand-off under Windows end to end: the old executable writes _apply_update.bat, starts it
// detached and exits; the script keeps the executable as .previous, moves the download over it, starts it
// and deletes itself. A download that does not stay up is rolled back: the previous copy is put back,
// started, and finds the restored marker.
#include "tests/windows/win_support.h"

namespace {

enum class Download { Version2, NotAProgram };

void hand_off_in(const std::filesystem::path& folder, Download kind) {
    std::printf("in %s (%s)\n", wintest::utf8(folder.wstring()).c_str(),
                kind == Download::Version2 ? "version 2" : "not a program");
    const std::filesystem::path here = wintest::own_executable().parent_path();
    std::filesystem::create_directories(folder);
    const std::filesystem::path exe = folder / L"zizedide_zorodi.exe";
    const std::filesystem::path download = folder / L"_update_download.exe";
    const std::filesystem::path script = folder / L"_apply_update.bat";
    CHECK(::CopyFileW((here / L"update_stand_in_v1.exe").c_str(), exe.c_str(), TRUE),
          "version 1 is installed");
    if (kind == Download::Version2)
        CHECK(::CopyFileW((here / L"update_stand_in_v2.exe").c_str(), download.c_str(), TRUE),
              "version 2 is downloaded beside it");
    else
        CHECK(wintest::write_file(download, std::string(4096, 'Z')),
              "bytes that are no program are downloaded");
    const std::string old_bytes = wintest::read_file(exe);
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
    CHECK(marked, "an executable is started again by the script");
    CHECK(!wintest::exists(download), "the download is moved, not copied");
    if (kind == Download::Version2) {
        CHECK_EQUAL(wintest::read_file(folder / L"marker"), std::string("version 2 after-exit"),
                    "the new version runs, started after the old one had exited");
        CHECK(wintest::read_file(exe) == new_bytes, "the executable is replaced by the download");
        CHECK(wintest::read_file(folder / L"zizedide_zorodi.exe.previous") == old_bytes,
              "the previous version is kept beside it");
        CHECK(!wintest::exists(folder / L"_update_restored"), "nothing was restored");
        CHECK(!wintest::exists(folder / L"zizedide_zorodi.exe.exited"),
              "a copy that stays up leaves no note");
    } else {
        CHECK_EQUAL(wintest::read_file(folder / L"marker"), std::string("version 1 after-exit"),
                    "the previous version is started again");
        CHECK(wintest::read_file(exe) == old_bytes, "the previous version is put back");
        CHECK(wintest::exists(folder / L"_update_restored"), "the restored copy finds the marker");
    }
    wintest::write_file(folder / L"stop", "yes");
    CHECK(wintest::wait_until([&] { return wintest::exists(folder / L"stopped"); }, std::chrono::seconds(30)),
          "the started copy ends when asked");
    // Wine's cmd holds the script open while the copy runs under its second run, so the deletion lands once
    // that copy has ended; Windows' cmd lets go between lines.
    CHECK(wintest::wait_until([&] { return !wintest::exists(script); }, std::chrono::seconds(30)),
          "the script deletes itself");
}

} // namespace

int main() {
    wintest::TempFolder root(L"update-hand-off");
    hand_off_in(root.path() / L"Corvane apps", Download::Version2);
    // cmd.exe reads the batch file in the console's code page; the paths reach it only as arguments.
    hand_off_in(root.path() / L"Zoë's Ørsted 東京 \U0001F600 & apps", Download::Version2);
    hand_off_in(root.path() / L"Corvane rollback", Download::NotAProgram);
    return wintest::finish();
}
