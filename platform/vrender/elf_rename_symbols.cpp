// elf_rename_symbols FILE NAME...: gives the dynamic symbols of a shared object
// names that contain '@'. Every linker reads "a@b" as symbol a of version b, so
// the object is linked with '_' in place of each '@' and the names are written
// here: the placeholder's bytes in the dynamic string table are replaced (same
// length) and the SysV hash table is rebuilt. The object must be linked with
// --hash-style=sysv (a GNU hash table is refused rather than left stale).
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "elf_rename_symbols: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

uint32_t ElfHash(const char* name) {
    uint32_t h = 0;
    for (auto* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h << 4) + *p;
        const uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: elf_rename_symbols FILE NAME...\n");
        return 2;
    }
    const std::string file = argv[1];
    std::vector<unsigned char> elf;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return Fail(file, "cannot read");
        elf.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
        elf[EI_CLASS] != ELFCLASS64)
        return Fail(file, "not a 64-bit ELF file");
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    if (eh.e_shentsize != sizeof(Elf64_Shdr) ||
        eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > elf.size())
        return Fail(file, "bad section table");
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), elf.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    const Elf64_Shdr *dynsym = nullptr, *hash = nullptr;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_offset + s.sh_size > elf.size() && s.sh_type != SHT_NOBITS) return Fail(file, "bad section");
        if (s.sh_type == SHT_DYNSYM) dynsym = &s;
        if (s.sh_type == SHT_HASH) hash = &s;
        if (s.sh_type == SHT_GNU_HASH)
            return Fail(file, "has a GNU hash table (link with --hash-style=sysv)");
    }
    if (!dynsym || !hash || dynsym->sh_link >= sections.size())
        return Fail(file, "no dynamic symbols or hash");
    const Elf64_Shdr& dynstr = sections[dynsym->sh_link];
    const size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
    auto symbol = [&](size_t i) {
        Elf64_Sym s;
        std::memcpy(&s, elf.data() + dynsym->sh_offset + i * sizeof(Elf64_Sym), sizeof s);
        return s;
    };
    auto* strings = reinterpret_cast<char*>(elf.data() + dynstr.sh_offset);
    auto nameOf = [&](const Elf64_Sym& s) -> const char* {
        if (s.st_name >= dynstr.sh_size || !std::memchr(strings + s.st_name, 0, dynstr.sh_size - s.st_name))
            return nullptr;
        return strings + s.st_name;
    };

    for (int a = 2; a < argc; ++a) {
        const std::string real = argv[a];
        std::string placeholder = real;
        for (char& c : placeholder)
            if (c == '@') c = '_';
        size_t found = 0;
        for (size_t i = 1; i < count; ++i) {
            const char* n = nameOf(symbol(i));
            if (n && placeholder == n) found = i;
        }
        if (!found) return Fail(file, "no dynamic symbol " + placeholder);
        const uint32_t at = symbol(found).st_name;
        // The linker may share a string's tail with another name; then that
        // name would change too.
        for (size_t i = 1; i < count; ++i) {
            const uint32_t other = symbol(i).st_name;
            if (i != found && other > at && other <= at + placeholder.size())
                return Fail(file, "the string of " + placeholder + " is shared");
        }
        std::memcpy(strings + at, real.data(), real.size());
    }

    // The SysV hash table: nbucket, nchain, buckets, chains.
    if (hash->sh_size < 8) return Fail(file, "bad hash table");
    uint32_t head[2];
    std::memcpy(head, elf.data() + hash->sh_offset, sizeof head);
    const uint32_t nbucket = head[0], nchain = head[1];
    if (nchain != count || nbucket == 0 || (2ull + nbucket + nchain) * 4 > hash->sh_size)
        return Fail(file, "hash table does not match the symbols");
    std::vector<uint32_t> buckets(nbucket, 0), chains(nchain, 0);
    for (size_t i = 1; i < count; ++i) {
        const char* n = nameOf(symbol(i));
        if (!n) return Fail(file, "bad symbol name");
        const uint32_t b = ElfHash(n) % nbucket;
        chains[i] = buckets[b];
        buckets[b] = static_cast<uint32_t>(i);
    }
    std::memcpy(elf.data() + hash->sh_offset + 8, buckets.data(), buckets.size() * 4);
    std::memcpy(elf.data() + hash->sh_offset + 8 + buckets.size() * 4, chains.data(), chains.size() * 4);

    // Beside the file, then renamed over it, so a failed write leaves the linked file.
    const std::string temp = file + ".renaming";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
        if (!out.flush()) return Fail(temp, "cannot write");
    }
    std::error_code ec;
    std::filesystem::permissions(temp, std::filesystem::status(file).permissions(), ec);
    std::filesystem::rename(temp, file, ec);
    if (ec) return Fail(file, "cannot replace: " + ec.message());
    return 0;
}
