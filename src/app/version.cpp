/*
 * Reports which build is running: the version string set at compile time and the GNU build id,
 * read from the ELF notes of the program as loaded in memory. buildId does that scan once and
 * keeps the result; when no note is found it stays empty and versionLine leaves out the build
 * part.
 */
#include "app/version.hpp"

#include <elf.h>
#include <link.h>

#include <cstring>

#ifndef CANOPY_VERSION
#error "CANOPY_VERSION comes from the build (the project version)"
#endif

namespace canopy {

const char* version() { return CANOPY_VERSION; }

namespace {

// The GNU build-id note of the main program (the first object dl_iterate_phdr visits).
int findBuildId(dl_phdr_info* info, size_t, void* out) {
    auto* id = static_cast<std::string*>(out);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        const char* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto* nh = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const char* name = p + sizeof(ElfW(Nhdr));
            // Name and descriptor are padded to four bytes: a size of 5 takes up 8.
            const char* desc = name + ((nh->n_namesz + 3) & ~3u);
            // The length 4 counts the terminating zero, which memcmp checks too.
            if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                static const char* hex = "0123456789abcdef";
                for (unsigned k = 0; k < nh->n_descsz; ++k) {
                    const auto b = static_cast<unsigned char>(desc[k]);
                    // High half first: 0xa7 becomes "a7".
                    id->push_back(hex[b >> 4]);
                    id->push_back(hex[b & 15]);
                }
                return 1;
            }
            p = desc + ((nh->n_descsz + 3) & ~3u);
        }
    }
    // A non-zero return stops dl_iterate_phdr, so the shared libraries are not visited.
    return 1;  // only the main program counts
}

}  // namespace

const std::string& buildId() {
    static const std::string id = [] {
        std::string s;
        dl_iterate_phdr(&findBuildId, &s);
        return s;
    }();
    return id;
}

std::string versionLine() {
    std::string s = std::string("canopy ") + version();
    if (!buildId().empty()) s += " (build " + buildId().substr(0, 12) + ")";
    return s;
}

}  // namespace canopy
