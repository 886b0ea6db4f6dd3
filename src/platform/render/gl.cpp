/*
 * Defines the GL function pointers and fills them through the caller's lookup. The same macro
 * lists drive definition and loading, so both cover the same names.
 */
#include "platform/render/gl.hpp"

namespace canopy::gl {

#define CANOPY_GL_DEFINE(type, name) type name = nullptr;
CANOPY_GL_FUNCTIONS(CANOPY_GL_DEFINE)
CANOPY_GL_OPTIONAL_FUNCTIONS(CANOPY_GL_DEFINE)
#undef CANOPY_GL_DEFINE

bool load(ProcLookup lookup, const char** missing) {
// The first required name that resolves to null ends loading, leaving later pointers unset;
// optional ones may be null even after success.
#define CANOPY_GL_LOAD(type, name)                     \
    name = reinterpret_cast<type>(lookup("gl" #name)); \
    if (!name) {                                       \
        if (missing) *missing = "gl" #name;            \
        return false;                                  \
    }
    CANOPY_GL_FUNCTIONS(CANOPY_GL_LOAD)
#undef CANOPY_GL_LOAD
#define CANOPY_GL_LOAD_OPTIONAL(type, name) name = reinterpret_cast<type>(lookup("gl" #name));
    CANOPY_GL_OPTIONAL_FUNCTIONS(CANOPY_GL_LOAD_OPTIONAL)
#undef CANOPY_GL_LOAD_OPTIONAL
    return true;
}

}  // namespace canopy::gl
