#pragma once
// A tiny PNG writer and reader for the window's screenshots and the picture checker. The writer
// emits 8-bit RGBA with zlib stored blocks (no compression); the reader accepts what the writer
// writes: 8-bit RGB or RGBA, non-interlaced, stored deflate blocks, any row filter. Anything else is
// refused with a message naming what is unsupported.
#include <cstdint>
#include <string>
#include <vector>

namespace canopy::png {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
    uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

uint32_t crc32(const uint8_t* data, std::size_t n, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, std::size_t n);

std::vector<uint8_t> encode(const Image& img);
bool write(const std::string& path, const Image& img, std::string& error);

bool decode(const std::vector<uint8_t>& bytes, Image& out, std::string& error);
bool read(const std::string& path, Image& out, std::string& error);

}  // namespace canopy::png
