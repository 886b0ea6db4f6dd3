/*
 * Builds GL programs from shader source and can keep the driver's linked binaries on disk, so that
 * a later run skips compiling. The ProgramCache constructor asks the driver once whether binaries
 * work, so a GL context must be current by then; link then tries the stored file, falls back to
 * the source and stores the result. A failed build comes back as program 0 with the driver's log
 * in error, while trouble with the cache files only costs the speed-up.
 */
#include "platform/render/shaders.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/render/gl.hpp"

namespace canopy::render {

namespace fs = std::filesystem;

namespace {

unsigned compile(unsigned type, const char* src, std::string& error) {
    unsigned s = gl::CreateShader(type);
    gl::ShaderSource(s, 1, &src, nullptr);
    gl::CompileShader(s);
    int ok = 0;
    gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        gl::GetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("shader compile failed: ") + log;
        gl::DeleteShader(s);
        return 0;
    }
    return s;
}

unsigned linkWith(const char* vs, const char* fs, bool retrievable, std::string& error) {
    unsigned v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    unsigned f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        gl::DeleteShader(v);
        return 0;
    }
    unsigned p = gl::CreateProgram();
    // The hint takes effect at link time, so it has to be set before LinkProgram.
    if (retrievable) gl::ProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    gl::AttachShader(p, v);
    gl::AttachShader(p, f);
    gl::LinkProgram(p);
    // Attached shaders are only marked for deletion here; GL frees them together with the program,
    // so the callers have one name to look after.
    gl::DeleteShader(v);
    gl::DeleteShader(f);
    int ok = 0;
    gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        gl::GetProgramInfoLog(p, sizeof log, nullptr, log);
        error = std::string("shader link failed: ") + log;
        gl::DeleteProgram(p);
        return 0;
    }
    return p;
}

uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    // Bytes are taken as unsigned so that characters above 127 are not sign-extended into the
    // upper bits, which would make file names differ between platforms.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

const char* glString(unsigned name) {
    const auto* s = reinterpret_cast<const char*>(gl::GetString(name));
    return s ? s : "";
}

}  // namespace

unsigned linkProgram(const char* vs, const char* fs, std::string& error) {
    return linkWith(vs, fs, false, error);
}

ProgramCache::ProgramCache(std::string dir) : dir_(std::move(dir)) {
    // Entry points the driver does not offer are null. Returning here leaves the cache off, and
    // link then goes straight to linkProgram.
    if (dir_.empty() || !gl::GetProgramBinary || !gl::ProgramBinary || !gl::ProgramParameteri) return;
    int formats = 0;
    gl::GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    // A driver that does not know the query raises an error; it is drained here so that a later
    // check does not pick it up.
    while (gl::GetError() != GL_NO_ERROR) {
    }
    available_ = formats > 0;
    driver_ = std::string(glString(GL_VENDOR)) + '\n' + glString(GL_RENDERER) + '\n' + glString(GL_VERSION);
}

unsigned ProgramCache::link(const char* vs, const char* fs, std::string& error) {
    if (!available_) return linkProgram(vs, fs, error);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.bin",
                  static_cast<unsigned long long>(fnv1a(driver_ + '\0' + vs + '\0' + fs)));
    const fs::path file = fs::path(dir_) / "programs" / name;
    // The file: the binary format (4 bytes, native order), then the driver's bytes.
    if (std::ifstream in{file, std::ios::binary}) {
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file of 4 bytes or fewer holds no program and is treated as missing.
        if (bytes.size() > sizeof(uint32_t)) {
            uint32_t format = 0;
            std::copy_n(bytes.data(), sizeof format, reinterpret_cast<char*>(&format));
            unsigned p = gl::CreateProgram();
            gl::ProgramBinary(p, format, bytes.data() + sizeof format,
                              static_cast<int>(bytes.size() - sizeof format));
            int ok = 0;
            gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
            // A rejected binary can leave a GL error behind, which must not surface in unrelated
            // code.
            while (gl::GetError() != GL_NO_ERROR) {
            }
            if (ok) {
                hits_++;
                return p;
            }
            gl::DeleteProgram(p);  // refused (a driver update): rebuilt below
        }
    }
    unsigned p = linkWith(vs, fs, true, error);
    if (!p) return 0;
    int length = 0;
    gl::GetProgramiv(p, GL_PROGRAM_BINARY_LENGTH, &length);
    // From here on the program is good. Whatever fails while storing it, the program is still
    // returned and error is not touched.
    if (length <= 0) return p;
    std::vector<char> bytes(sizeof(uint32_t) + static_cast<std::size_t>(length));
    unsigned format = 0;
    int written = 0;
    gl::GetProgramBinary(p, length, &written, &format, bytes.data() + sizeof(uint32_t));
    if (written <= 0) return p;
    const uint32_t f32 = format;
    std::copy_n(reinterpret_cast<const char*>(&f32), sizeof f32, bytes.data());
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Written under a temporary name and renamed when complete, so a run cut short does not leave
    // half a program under the name that link reads.
    const fs::path tmp = file.string() + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out{tmp, std::ios::binary | std::ios::trunc};
        out.write(bytes.data(),
                  static_cast<std::streamsize>(sizeof(uint32_t) + static_cast<std::size_t>(written)));
        if (!out) return p;
    }
    fs::rename(tmp, file, ec);
    if (ec) fs::remove(tmp, ec);
    return p;
}

}  // namespace canopy::render
