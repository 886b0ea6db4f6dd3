/*
 * Turns integers into little-endian bytes and back, and loads or swaps whole files. The
 * fixed-width functions share one template in each direction, so put and get must agree on byte
 * order. Loading sizes the buffer from the end position, while replacing goes through a temporary
 * file beside the target and a rename.
 */
#include "platform/core/baked_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace canopy::baked {

namespace {

// Emits the lowest byte first whatever the host's byte order: 0x0102 as 32 bits becomes 02 01 00
// 00.
template <class T>
void put(std::vector<unsigned char>& out, T v) {
    for (std::size_t i = 0; i < sizeof v; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Checks the length before touching anything, so a failed read leaves r and v unchanged.
template <class T>
bool get(Reader& r, T& v) {
    if (r.left < sizeof v) return false;
    v = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) v |= static_cast<T>(r.p[i]) << (8 * i);
    r.p += sizeof v, r.left -= sizeof v;
    return true;
}

}  // namespace

void put32(std::vector<unsigned char>& out, std::uint32_t v) { put(out, v); }
void put64(std::vector<unsigned char>& out, std::uint64_t v) { put(out, v); }
bool Reader::get32(std::uint32_t& v) { return get(*this, v); }
bool Reader::get64(std::uint64_t& v) { return get(*this, v); }

bool readWhole(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff end = in.tellg();
    out.assign(end > 0 ? static_cast<std::size_t>(end) : 0, 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // gcount is what really arrived, so a file that shrank after tellg loses its zero padding
    // here.
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return true;
}

bool replace(const std::string& path, const std::vector<unsigned char>& bytes, std::string* problem) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            if (problem) *problem = temp + ": could not be written";
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        // The message is taken before the cleanup below, because remove overwrites ec.
        if (problem) *problem = path + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace canopy::baked
