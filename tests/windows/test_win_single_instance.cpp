// The single-instance mutex under Windows, between real processes: this program starts copies of itself
// as the holder ("hold") and as later starts ("try").
#include "zizedide_zorodi/platform/single_instance_mutex.h"

#include "tests/windows/win_support.h"

namespace {

std::wstring event_name(const wchar_t* what, DWORD owner) {
    return L"Local\\zorodi-single-instance-test-" + std::wstring(what) + L"-" + std::to_wstring(owner);
}

// Takes the lock, tells the test it has it and holds it until released; exit 0, or 2 when refused.
int hold(DWORD owner) {
    if (!zorodi::acquire_single_instance_mutex())
        return 2;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(L"ready", owner).c_str());
    HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, event_name(L"release", owner).c_str());
    if (!ready || !release)
        return 3;
    ::SetEvent(ready);
    ::WaitForSingleObject(release, 60000);
    return 0;
}

// A later start: 0 when it gets the lock, ERROR_ALREADY_EXISTS (183) when refused; a second call in the
// same process must give the same answer.
int try_lock() {
    const bool first = zorodi::acquire_single_instance_mutex();
    const bool again = zorodi::acquire_single_instance_mutex();
    if (first != again)
        return 4;
    return first ? 0 : ERROR_ALREADY_EXISTS;
}

bool name_exists() {
    HANDLE seen = ::OpenMutexW(SYNCHRONIZE, FALSE, zorodi::SINGLE_INSTANCE_MUTEX_NAME);
    if (!seen)
        return false;
    ::CloseHandle(seen);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "hold")
        return hold(static_cast<DWORD>(std::stoul(argv[2])));
    if (argc == 2 && std::string(argv[1]) == "try")
        return try_lock();

    const std::filesystem::path self = wintest::own_executable();
    const DWORD me = ::GetCurrentProcessId();
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, event_name(L"ready", me).c_str());
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, event_name(L"release", me).c_str());

    CHECK(!name_exists(), "no copy holds the mutex before the test");
    wintest::Child holder(self, L"hold " + std::to_wstring(me));
    HANDLE waits[] = {ready, holder.handle()};
    const bool holding =
        holder.started() && ::WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    CHECK(holding, "the first copy takes the lock");
    CHECK(name_exists(), "the mutex Global\\CorvaneZizedideZorodi_SingleInstance exists while it runs");

    {
        wintest::Child second(self, L"try");
        CHECK_EQUAL(second.wait(), static_cast<DWORD>(ERROR_ALREADY_EXISTS),
                    "a second copy is refused with ERROR_ALREADY_EXISTS (183)");
    }

    ::SetEvent(release);
    CHECK_EQUAL(holder.wait(), static_cast<DWORD>(0), "the first copy exits");
    CHECK(!name_exists(), "the mutex is gone once its holder has exited");
    {
        wintest::Child later(self, L"try");
        CHECK_EQUAL(later.wait(), static_cast<DWORD>(0),
                    "a copy started after the holder exited gets the lock");
    }
    ::CloseHandle(ready);
    ::CloseHandle(release);
    return wintest::finish();
}
