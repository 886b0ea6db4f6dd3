#pragma once
// What the files of derived data (navigation tiles, grounds' heights) are made of: little-endian
// integers put into a byte list and read back with a bounds check, a whole file read by its size,
// and a file replaced whole (written under a temporary name, then renamed, so a reader never sees
// a torn one and concurrent writers each leave a complete file).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace canopy::baked {

void put32(std::vector<unsigned char>& out, std::uint32_t v);
void put64(std::vector<unsigned char>& out, std::uint64_t v);

// Reads from p on; each get fails (reading nothing) when fewer bytes are left than it needs.
struct Reader {
    const unsigned char* p;
    std::size_t left;
    bool get32(std::uint32_t& v);
    bool get64(std::uint64_t& v);
};

// The file's bytes, or false when it cannot be opened (a file cut short while read comes back
// short: the reader's checksum says so).
bool readWhole(const std::string& path, std::vector<unsigned char>& out);
// Writes `bytes` as `path`. False with *problem saying what failed (nothing is left behind).
bool replace(const std::string& path, const std::vector<unsigned char>& bytes, std::string* problem);

}  // namespace canopy::baked
