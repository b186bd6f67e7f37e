// Shared pieces of the fuzz targets: one in-memory file rewritten for every
// input and named by its /proc path, and a file of a chosen extension.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace keldra_fuzz {

struct MemFile {
    int fd = ::memfd_create("keldra_fuzz", 0);
    char path[64];
    MemFile() {
        if (fd < 0) std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    void Fill(const uint8_t* data, size_t size) const {
        if (::ftruncate(fd, 0) != 0) std::abort();
        if (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    }
};

// A file named with `ext` in a folder of this process (readers that go by
// the extension need one), rewritten for every input.
inline std::string WriteNamed(const std::string& ext, const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        std::string d = "/dev/shm/keldra_fuzz_" + std::to_string(::getpid());
        if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
        return d;
    }();
    std::string path = dir + "/input" + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// Writes a seed input into the folder KELDRA_FUZZ_SEEDS names (the corpus
// folder of a run), so that each target starts from files its writers made.
inline void WriteSeed(const std::string& name, const std::string& bytes) {
    const char* dir = std::getenv("KELDRA_FUZZ_SEEDS");
    if (!dir) return;
    FILE* f = std::fopen((std::string(dir) + "/seed_" + name).c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string ReadAll(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace keldra_fuzz
