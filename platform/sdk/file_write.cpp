/*
 * Writes whole buffers to descriptors and swaps finished files into place. The byte writers share
 * one loop that carries on after partial writes, while the vector writer tracks its position in
 * the piece list itself. AtomicFile goes from constructor to writes on its descriptor to Commit,
 * which closes before it renames. Its state lies in fd_, temp_ and done_: a negative fd_ means
 * nothing is left to close, an empty temp_ that there is nothing to rename or unlink, and done_
 * that the object is finished. ReplaceFileContents runs that whole sequence for a buffer in
 * memory.
 */
#include "platform/sdk/file_write.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>

namespace hostsdk {
namespace {

// Caps one call at 1 GiB, since systems limit a single transfer; a 2.5 GiB buffer takes at least
// three calls.
constexpr size_t kMaxChunk = size_t{1} << 30;

// The unique part of a temporary name: process, a counter and random bits, so
// names differ between threads, processes and runs.
std::string UniquePart() {
    static std::atomic<unsigned> counter{0};
    // One generator per thread, because mt19937 may not be shared without a lock; the counter is
    // atomic instead.
    static thread_local std::mt19937 rng{std::random_device{}()};
    char buf[48];
    std::snprintf(buf, sizeof buf, ".%lx-%x-%08x", static_cast<unsigned long>(::getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), static_cast<unsigned>(rng()));
    return buf;
}

// `name` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string CutName(const std::string& name, size_t bytes) {
    if (name.size() <= bytes) return name;
    // name[cut] is the first byte dropped. If it is a continuation byte (10xxxxxx), the cut would
    // split a character, so it moves back to the lead byte: "aé" (3 bytes) cut to 2 becomes "a".
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

void SyncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which means the current directory. Failures are
    // ignored here because the rename has already taken place.
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

// Calls `write(p, n, done)` until all `size` bytes are taken; `done` counts the
// bytes written so far.
template <typename Write>
bool WriteLoop(const void* data, size_t size, Write write) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(p + done, std::min(size - done, kMaxChunk), done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A zero return sets no errno and would make this loop spin forever, so it becomes an
        // error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
    return WriteLoop(data, size, [fd](const char* p, size_t n, size_t) { return ::write(fd, p, n); });
}

bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    return WriteLoop(data, size, [fd, offset](const char* p, size_t n, size_t done) {
        return ::pwrite(fd, p, n, static_cast<off_t>(offset + done));
    });
}

// Takes the pieces by value because it edits them to record progress. With pieces of 4, 0 and 6
// bytes and 7 written, the first two are skipped and the third starts 3 bytes in with 3 left.
bool WriteVectorAt(int fd, std::vector<iovec> pieces, uint64_t offset) {
    size_t first = 0;
    while (first < pieces.size()) {
        const int count = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = ::pwritev(fd, pieces.data() + first, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        size_t done = static_cast<size_t>(n);
        // Zero bytes is a failure only if the leading piece has data; leading empty pieces are
        // stepped over below, so the loop still advances.
        if (done == 0 && pieces[first].iov_len > 0) {
            errno = EIO;
            return false;
        }
        offset += done;
        while (first < pieces.size() && done >= pieces[first].iov_len) done -= pieces[first++].iov_len;
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }
    return true;
}

AtomicFile::AtomicFile(const std::filesystem::path& target, unsigned flags, std::string_view suffix)
    : target_(target), flags_(flags) {
    const std::string name = target_.filename().string();
    if (name.empty() || name == "." || name == "..") {
        error_ = EINVAL;
        return;
    }
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st {};
    // When stat fails, the target is treated as new and the file keeps mode 0666 less the umask.
    if (::stat(target_.c_str(), &st) == 0) {
        // A read-only file stays as it is, as an open for writing would fail.
        if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
            error_ = EACCES;
            return;
        }
        keepMode = S_ISREG(st.st_mode);
        mode = st.st_mode & 07777;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string unique = UniquePart() + std::string(suffix);
        if (unique.size() >= kMaxFileNameBytes) {
            error_ = ENAMETOOLONG;
            return;
        }
        // The name gives way, not the unique part: with 30 unique bytes, 225 remain for the name.
        temp_ = target_.parent_path() / (CutName(name, kMaxFileNameBytes - unique.size()) + unique);
        // O_EXCL makes a name already in use fail with EEXIST, the one error that is retried with
        // a fresh name.
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = errno;
        // After EEXIST the name belongs to another file; clearing it keeps Discard from unlinking
        // that file and makes Commit refuse.
        temp_.clear();
        return;
    }
    // The umask does not apply to the target's own bits.
    if (keepMode && ::fchmod(fd_, mode) != 0) {
        error_ = errno;
        Discard();
    }
}

AtomicFile::~AtomicFile() {
    if (!done_) Discard();
}

bool AtomicFile::Close() {
    if (done_) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    // A descriptor already closed or released counts as success, so Commit can follow Close or
    // Release.
    if (fd_ < 0) return true;
    if ((flags_ & kSync) && ::fsync(fd_) != 0) {
        error_ = errno;
        Discard();
        return false;
    }
    const int fd = fd_;
    // Cleared before close, so that Discard after a failed close does not close the same number
    // twice; another thread may have reused it.
    fd_ = -1;
    if (::close(fd) != 0) {
        error_ = errno;
        Discard();
        return false;
    }
    return true;
}

int AtomicFile::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool AtomicFile::Commit() {
    if (done_ || temp_.empty()) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (!Close()) return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        Discard();
        return false;
    }
    done_ = true;
    if (flags_ & kSync) SyncFolder(target_.parent_path());
    return true;
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // After a commit done_ is set, so a later Discard leaves the path alone; repeated calls are
    // harmless too.
    if (!temp_.empty() && !done_) ::unlink(temp_.c_str());
    done_ = true;
}

int ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, unsigned flags) {
    AtomicFile file(target, flags);
    if (!file.IsOpen()) return file.Error() ? file.Error() : EIO;
    if (!WriteAll(file.Fd(), bytes.data(), bytes.size())) {
        // Saved first, as the close and unlink in Discard may overwrite errno.
        const int error = errno;
        file.Discard();
        return error;
    }
    return file.Commit() ? 0 : file.Error();
}

}  // namespace hostsdk
