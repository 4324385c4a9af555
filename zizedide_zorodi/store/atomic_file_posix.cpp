#include "zizedide_zorodi/store/atomic_file_platform.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorodi::detail {

namespace {

std::string describe(const char* step, const std::filesystem::path& path, int err) {
    return std::string(step) + " " + path.string() + ": " + std::strerror(err);
}

// Closes the descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close (deferred write errors on some file systems) is seen.
    int close_checked() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

} // namespace

std::string write_file_durably(const std::filesystem::path& path, const char* data, std::size_t size) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return describe("cannot create", path, errno);
    // Refuse anything but a plain file: writing "into" a device or fifo would not be a replace.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return describe("cannot inspect", path, errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file: " + path.string();

    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd.get(), data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return describe("cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
        return describe("cannot flush", path, errno);
    if (fd.close_checked() != 0)
        return describe("cannot close", path, errno);
    return {};
}

std::string replace_file_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename() would happily put a file over an empty directory's name on some systems; never do that.
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "target is a folder: " + to.string();
    if (::rename(from.c_str(), to.c_str()) != 0)
        return describe("cannot replace", to, errno);

    // The rename lives in the folder's entry list; sync the folder so it outlasts a power loss.
    std::filesystem::path folder = to.parent_path();
    if (folder.empty())
        folder = ".";
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return describe("cannot open folder", folder, errno);
    // Some file systems do not support syncing a folder; the data itself is already on disk.
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return describe("cannot flush folder", folder, errno);
    return {};
}

void remove_file_quietly(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path.c_str());
}

} // namespace zorodi::detail
