// Writing files safely: the write-everything loop, and the replacement of a file
// through a temporary file in the same folder that is renamed into place, so a
// failed write never destroys the file that was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/uio.h>
#include <filesystem>
#include <string_view>

#include "platform/sdk/max_types.h"

namespace hostsdk {

// Writes all `size` bytes at the file position, going on after partial writes
// and interruptions. False with errno set on failure (EIO when nothing moves).
HOST_EXPORT bool WriteAll(int fd, const void* data, size_t size);
// The same at `offset` (pwrite): threads may write separate ranges of one file.
HOST_EXPORT bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);
// The buffers one after another from `offset` (pwritev), however many each call takes.
HOST_EXPORT bool WriteVectorAt(int fd, std::vector<iovec> pieces, uint64_t offset);

// Longest file name the system takes (NAME_MAX bytes).
constexpr size_t kMaxFileNameBytes = 255;

// A new, empty temporary file that replaces `target` on Commit:
//  - in the target's folder (a rename never crosses file systems), under a unique
//    name `<name>.<unique><suffix>` shortened to stay within kMaxFileNameBytes;
//  - with the target's permission bits when the target is a file;
//  - refused (EACCES) when the target exists and is read-only (no write bit, or
//    not writable for this process), as opening it for writing would be;
//  - removed again unless committed.
// A target that cannot be replaced otherwise (a folder) fails at Commit.
// `suffix` ends the temporary name (".tmp"; a writer that chooses its format by
// the extension passes ".tmp" plus the target's extension).
class HOST_EXPORT AtomicFile {
public:
    enum Flags : unsigned {
        kNone = 0,
        // fsync the file before the rename and the folder after it: for small
        // files that must survive a power cut (settings), not for images.
        kSync = 1,
    };

    explicit AtomicFile(const std::filesystem::path& target, unsigned flags = kNone,
                        std::string_view suffix = ".tmp");
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Whether the temporary file is open; else Error() says why.
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::filesystem::path& TempPath() const { return temp_; }
    const std::filesystem::path& Target() const { return target_; }
    // The errno of the step that failed, 0 when none did.
    int Error() const { return error_; }

    // Closes the file (after fsync with kSync); false with Error() set. A writer
    // that reports a failed close on its own calls this before Commit.
    bool Close();
    // Hands the descriptor to the caller, who closes it before Commit.
    int Release();
    // Closes the file when still open and renames it over the target. False with
    // Error() set on any failure; the temporary file is gone then and the target
    // untouched.
    bool Commit();
    // Removes the temporary file; the target stays as it is.
    void Discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    unsigned flags_;
    int fd_ = -1;
    int error_ = 0;
    bool done_ = false;
};

// Replaces `target` with `bytes` through an AtomicFile. 0, or the errno of the
// step that failed (the target is untouched then).
HOST_EXPORT int ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes,
                                    unsigned flags = AtomicFile::kNone);

}  // namespace hostsdk
