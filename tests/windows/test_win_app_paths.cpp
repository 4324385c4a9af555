// The data folder's base under Windows: %APPDATA% read as UTF-16, so any user or folder name works.
#include "zizedide_zorodi/store/app_paths_platform.h"
#include "zizedide_zorodi/store/data_file_names.h"

#include "tests/windows/win_support.h"

#include <shlobj.h>

namespace {

std::filesystem::path roaming_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)))
        result = folder;
    ::CoTaskMemFree(folder);
    return result;
}

} // namespace

int main() {
    using zorodi::detail::environment_path;
    const std::filesystem::path data_folder_name(zorodi::DATA_FOLDER_NAME);
    CHECK_EQUAL(data_folder_name.wstring(), std::wstring(L"Corvane Zizedide Zorodi"),
                "the data folder is called Corvane Zizedide Zorodi");

    const std::filesystem::path appdata = environment_path("APPDATA");
    CHECK(!appdata.empty(), "APPDATA is set in a user session");
    CHECK_EQUAL(appdata.wstring(), roaming_folder().wstring(),
                "APPDATA is the roaming application data folder");

    wintest::TempFolder root(L"app-paths");
    // Letters outside every ANSI code page and one outside the BMP (a surrogate pair).
    const std::wstring odd = (root.path() / L"Zoë Ørsted — 東京 \U0001F600\\AppData\\Roaming").wstring();
    ::SetEnvironmentVariableW(L"APPDATA", odd.c_str());
    CHECK_EQUAL(environment_path("APPDATA").wstring(), odd, "a non-ASCII APPDATA comes back unchanged");
    const std::filesystem::path data_dir = environment_path("APPDATA") / data_folder_name;
    CHECK_EQUAL(data_dir.wstring(), odd + L"\\Corvane Zizedide Zorodi",
                "the data folder is APPDATA\\Corvane Zizedide Zorodi");
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    const std::filesystem::path settings = data_dir / zorodi::SETTINGS_FILE_NAME;
    CHECK(!error && wintest::write_file(settings, "{}") && wintest::read_file(settings) == "{}",
          "the data folder below a non-ASCII APPDATA can be created and written");

    // Longer than MAX_PATH: the value is read in two calls, the second with the size the first reported.
    const std::wstring long_value = L"C:\\" + std::wstring(300, L'é');
    ::SetEnvironmentVariableW(L"APPDATA", long_value.c_str());
    CHECK_EQUAL(environment_path("APPDATA").wstring(), long_value,
                "an APPDATA longer than MAX_PATH is read whole");

    ::SetEnvironmentVariableW(L"APPDATA", nullptr);
    CHECK(environment_path("APPDATA").empty(), "an unset APPDATA reads as empty, so the home folder is used");
    ::SetEnvironmentVariableW(L"APPDATA", L"");
    CHECK(environment_path("APPDATA").empty(), "an empty APPDATA reads as empty");
    return wintest::finish();
}
