/*
 * Writes the update script and starts it in a process that outlives this one. A first child opens
 * a new session, forks again and exits; the grandchild becomes /bin/sh. The caller reaps the first
 * child, then reads the pipe until an error number arrives or the pipe closes, so it learns
 * whether the shell started but does not wait for the script. Failures the caller sees are thrown
 * as runtime_error.
 */
#include "zizedide_zorodi/update/install_posix.h"

#include "zizedide_zorodi/update/apply_update_script.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorodi {

namespace {

[[noreturn]] void fail(const std::string& step, int error) {
    throw std::runtime_error(step + " failed: " + std::strerror(error));
}

void write_script(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << posix_apply_update_script();
    // Closing flushes the buffer, so a full disk may show in the stream state only after this.
    out.close();
    if (!out)
        fail("writing the update script " + path, errno ? errno : EIO);
}

// Only async-signal-safe calls from here on: the child of a threaded process.
void close_descriptors_from(int first, int keep) {
    const long limit = sysconf(_SC_OPEN_MAX);
    // An unlimited or very high limit is cut to 65536 to bound the loop.
    const int last = limit > 0 && limit < 65536 ? int(limit) : 65536;
    for (int fd = first; fd < last; ++fd) {
        if (fd != keep)
            close(fd);
    }
}

[[noreturn]] void report_and_exit(int report_fd, int error) {
    [[maybe_unused]] const ssize_t ignored = write(report_fd, &error, sizeof(error));
    _exit(127);
}

[[noreturn]] void run_detached(char* const argv[], int report_fd) {
    if (setsid() < 0)
        report_and_exit(report_fd, errno);
    const pid_t grandchild = fork();
    if (grandchild < 0)
        report_and_exit(report_fd, errno);
    if (grandchild > 0)
        _exit(0); // the middle process ends at once, so the interpreter belongs to no one here
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
    }
    // report_fd must survive until execv, or a failed exec could not be told to the caller.
    close_descriptors_from(3, report_fd);
    execv("/bin/sh", argv);
    report_and_exit(report_fd, errno);
}

} // namespace

void start_posix_update_hand_off(const std::string& script_path, const std::string& new_exe_path,
                                 const std::string& current_exe_path, pid_t waited_pid) {
    write_script(script_path);

    // Everything that allocates is done before fork; in the child of a threaded process the heap
    // lock may be held for good.
    std::string pid_text = std::to_string(waited_pid);
    std::string shell = "/bin/sh";
    std::vector<std::string> args{shell, script_path, pid_text, new_exe_path, current_exe_path};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it silently.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        fail("starting the update script", errno);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        fail("starting the update script", error);
    }
    if (child == 0) {
        close(report[0]);
        run_detached(argv.data(), report[1]);
    }
    // While this write end stayed open, the read below would never see the end of the pipe.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t got = 0;
    // Zero bytes mean the exec succeeded; a whole int is the errno of the step that failed.
    do {
        got = read(report[0], &exec_error, sizeof(exec_error));
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof(exec_error)))
        fail("starting /bin/sh for the update script", exec_error);
}

} // namespace zorodi
