/*
 * Packs RGBA pictures into PNG bytes and unpacks them again without a compression library.
 * Encoding emits the signature, an IHDR, one IDAT and an IEND, with the pixels in stored deflate
 * blocks. Decoding walks the chunks, joins the IDAT data, unpacks the stored blocks and then
 * undoes the row filters, widening RGB to RGBA. The file functions wrap these two, and failures
 * come back as false with the reason in the error string.
 */
#include "platform/render/png.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace canopy::png {

namespace {

// Entry n is what remains of byte n after eight shifts, lowest bit first: 128 shifts down to 1,
// then becomes 0xedb88320. Built once, on the first call.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Each byte is widened to unsigned before the shift, so a high first byte never lands in a sign
// bit. The caller must have checked that four bytes are there.
uint32_t get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The length counts the data alone, while the CRC covers type and data, so the start is taken
// after the length is written. Empty data still gives 12 bytes.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Picks the neighbour nearest to a + b - c. Ties go to a, then b, an order the PNG standard fixes.
// For a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

// Inverting on entry and exit lets an earlier result be passed as crc to carry on over further
// bytes; 0 starts afresh.
uint32_t crc32(const uint8_t* data, std::size_t n, uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = crcTable()[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Reducing at each step keeps both sums under 65521, so each fits its 16 bits. No input gives 1.
uint32_t adler32(const uint8_t* data, std::size_t n) {
    uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Does not check the picture: the size must be positive and rgba must hold width * height * 4
// bytes, as write makes sure.
std::vector<uint8_t> encode(const Image& img) {
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(img.width));
    put32(ihdr, static_cast<uint32_t>(img.height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
    chunk(out, "IHDR", ihdr);

    std::vector<uint8_t> raw;
    const std::size_t stride = static_cast<std::size_t>(img.width) * 4;
    raw.reserve((stride + 1) * img.height);
    for (int y = 0; y < img.height; ++y) {
        // Each row starts with its filter byte; 0 means the pixels follow unchanged.
        raw.push_back(0);
        const uint8_t* row = img.rgba.data() + stride * y;
        raw.insert(raw.end(), row, row + stride);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    std::size_t pos = 0;
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, with
    // only the second marked last.
    do {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length is followed by its complement, both low byte first, unlike the big-endian
        // numbers elsewhere in the file.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum is over the unpacked rows, filter bytes included, not over the block headers.
    put32(z, adler32(raw.data(), raw.size()));
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

bool write(const std::string& path, const Image& img, std::string& error) {
    // Checked before the file is opened, so a bad picture does not empty a file already at the
    // path.
    if (img.width <= 0 || img.height <= 0 ||
        img.rgba.size() != static_cast<std::size_t>(img.width) * img.height * 4) {
        error = "png: " + path + ": the picture has no pixels or a wrong buffer size";
        return false;
    }
    std::vector<uint8_t> bytes = encode(img);
    std::ofstream f(path, std::ios::binary);
    if (!f) return error = "png: cannot write " + path, false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) return error = "png: writing " + path + " failed", false;
    return true;
}

// A failure up to the pixel size check leaves out untouched; an unknown row filter found later
// leaves it partly filled.
bool decode(const std::vector<uint8_t>& b, Image& out, std::string& error) {
    if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin()))
        return error = "not a PNG file (bad signature)", false;
    std::size_t p = 8;
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> z;
    bool sawEnd = false;
    while (p + 12 <= b.size()) {
        uint32_t len = get32(&b[p]);
        // The loop condition guarantees the 12 bytes of length, type and CRC, so this subtraction
        // cannot wrap.
        if (len > b.size() - p - 12) return error = "PNG chunk runs past the end of the file", false;
        std::string type(reinterpret_cast<const char*>(&b[p + 4]), 4);
        const uint8_t* data = &b[p + 8];
        if (crc32(&b[p + 4], len + 4) != get32(&b[p + 8 + len]))
            return error = "PNG chunk " + type + " has a bad CRC", false;
        if (type == "IHDR") {
            if (len != 13) return error = "PNG IHDR has a bad length", false;
            width = static_cast<int>(get32(data));
            height = static_cast<int>(get32(data + 4));
            if (data[8] != 8)
                return error = "PNG bit depth " + std::to_string(data[8]) + " is not supported", false;
            if (data[9] == 6)
                channels = 4;
            else if (data[9] == 2)
                channels = 3;
            else
                return error = "PNG colour type " + std::to_string(data[9]) + " is not supported", false;
            if (data[12] != 0) return error = "interlaced PNG is not supported", false;
            // Also bounds the later size products: at the limit the RGBA buffer is 2^30 bytes.
            if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
                return error = "PNG size out of range", false;
        } else if (type == "IDAT") {
            // The zlib stream may be split across IDAT chunks at any byte, so it is joined before
            // parsing.
            z.insert(z.end(), data, data + len);
        } else if (type == "IEND") {
            sawEnd = true;
            break;
        }
        p += 12 + len;
    }
    // Channels is set only by an IHDR with an accepted colour type, so zero also means none was
    // seen.
    if (!channels) return error = "PNG has no IHDR", false;
    if (!sawEnd) return error = "PNG has no IEND (truncated file)", false;
    // zlib: header, stored blocks only, Adler-32.
    if (z.size() < 6 || (z[0] & 0x0f) != 8) return error = "PNG data is not a zlib stream", false;
    std::vector<uint8_t> raw;
    std::size_t q = 2;
    for (;;) {
        if (q + 5 > z.size()) return error = "PNG zlib stream is truncated", false;
        uint8_t hdr = z[q];
        // Bit 0 marks the last block; the bits above it must be zero, which is the stored type.
        if ((hdr >> 1) != 0)
            return error = "PNG uses compressed deflate blocks (only stored blocks are read)", false;
        uint16_t n = static_cast<uint16_t>(z[q + 1] | (z[q + 2] << 8));
        uint16_t nn = static_cast<uint16_t>(z[q + 3] | (z[q + 4] << 8));
        if (static_cast<uint16_t>(~n) != nn) return error = "PNG stored block has a bad length", false;
        q += 5;
        if (q + n > z.size()) return error = "PNG stored block runs past the data", false;
        raw.insert(raw.end(), z.begin() + static_cast<long>(q), z.begin() + static_cast<long>(q + n));
        q += n;
        if (hdr & 1) break;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    // One filter byte a row: a 2x2 RGB picture needs (6 + 1) * 2 = 14 bytes. The row reads below
    // rely on this exact size.
    if (raw.size() != (stride + 1) * height) return error = "PNG pixel data has the wrong size", false;
    out.width = width;
    out.height = height;
    // Filling with 255 makes RGB pictures opaque, as their rows overwrite just three bytes of each
    // pixel.
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    // The row above the first counts as zeros for the filters.
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &raw[(stride + 1) * y];
        uint8_t filter = row[0];
        if (filter > 4) return error = "PNG row filter " + std::to_string(filter) + " is unknown", false;
        for (std::size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel one pixel back, already restored; the first
            // pixel uses 0.
            int a = i >= static_cast<std::size_t>(channels) ? cur[i - channels] : 0;
            int up = prev[i];
            int c = i >= static_cast<std::size_t>(channels) ? prev[i - channels] : 0;
            int x = row[1 + i];
            int v = filter == 0   ? x
                    : filter == 1 ? x + a
                    : filter == 2 ? x + up
                    : filter == 3 ? x + (a + up) / 2
                                  : x + paeth(a, up, c);
            // Filter sums wrap modulo 256: 250 + 10 is stored as 4.
            cur[i] = static_cast<uint8_t>(v);
        }
        for (int xpx = 0; xpx < width; ++xpx)
            for (int ch = 0; ch < channels; ++ch)
                out.at(xpx, y)[ch] = cur[static_cast<std::size_t>(xpx) * channels + ch];
        std::swap(prev, cur);
    }
    return true;
}

bool read(const std::string& path, Image& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return error = "cannot open " + path, false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!decode(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace canopy::png
