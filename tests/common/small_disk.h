// A small disk for tests of full-disk behaviour: a tmpfs of its own mounted
// on a temporary folder (the tests run as root here), filled up on request.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace keldra_test {

class SmallDisk {
public:
    // A tmpfs of `bytes`; ok() is false when it cannot be mounted.
    explicit SmallDisk(size_t bytes = 1 << 20) {
        char tmpl[] = "/tmp/keldra_disk_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        const std::string opts = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", tmpl, "tmpfs", 0, opts.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

    // Fills what is left of the disk with one file, so that the next write
    // of any size fails with ENOSPC.
    void Fill() const {
        int fd = ::open((dir_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return;
        std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {}
        while (::write(fd, block.data(), 1) > 0) {}
        ::close(fd);
    }

private:
    std::string dir_;
    bool mounted_ = false;
};

}  // namespace keldra_test
