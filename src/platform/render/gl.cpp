#include "platform/render/gl.hpp"

namespace canopy::gl {

#define CANOPY_GL_DEFINE(type, name) type name = nullptr;
CANOPY_GL_FUNCTIONS(CANOPY_GL_DEFINE)
#undef CANOPY_GL_DEFINE

bool load(ProcLookup lookup, const char** missing) {
#define CANOPY_GL_LOAD(type, name)                     \
    name = reinterpret_cast<type>(lookup("gl" #name)); \
    if (!name) {                                       \
        if (missing) *missing = "gl" #name;            \
        return false;                                  \
    }
    CANOPY_GL_FUNCTIONS(CANOPY_GL_LOAD)
#undef CANOPY_GL_LOAD
    return true;
}

}  // namespace canopy::gl
