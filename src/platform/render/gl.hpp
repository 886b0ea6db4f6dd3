/*
 * Gives the renderer OpenGL as a set of global function pointers, built from two macro lists that
 * pair a pointer type from glcorearb.h with a short name. One list holds the required functions,
 * the other those a driver may do without. Both lists stay defined after this header while the
 * declaring helper does not, so other code can expand them again with its own X and stay in step
 * with what is declared here. A ProcLookup turns a name into an address, and load() reports
 * through its result and `missing`. Until load() has filled a pointer, nothing may be called
 * through it.
 */
#pragma once
// OpenGL 3.3 core entry points, loaded at run time through the window's procedure lookup. Call
// gl::load() once with a current context before any other call here; the names drop the "gl" prefix
// (gl::Clear, gl::DrawElements).
#include <GL/glcorearb.h>

namespace canopy::gl {

// clang-format off
#define CANOPY_GL_FUNCTIONS(X) \
    X(PFNGLCLEARPROC, Clear) X(PFNGLCLEARCOLORPROC, ClearColor) X(PFNGLVIEWPORTPROC, Viewport) \
    X(PFNGLENABLEPROC, Enable) X(PFNGLDISABLEPROC, Disable) X(PFNGLBLENDFUNCPROC, BlendFunc) \
    X(PFNGLDEPTHMASKPROC, DepthMask) X(PFNGLDEPTHFUNCPROC, DepthFunc) X(PFNGLCULLFACEPROC, CullFace) \
    X(PFNGLFRONTFACEPROC, FrontFace) \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset) X(PFNGLGETERRORPROC, GetError) \
    X(PFNGLREADPIXELSPROC, ReadPixels) X(PFNGLPIXELSTOREIPROC, PixelStorei) X(PFNGLFINISHPROC, Finish) \
    X(PFNGLGETSTRINGPROC, GetString) \
    X(PFNGLGENBUFFERSPROC, GenBuffers) X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
    X(PFNGLBINDBUFFERPROC, BindBuffer) X(PFNGLBUFFERDATAPROC, BufferData) \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData) \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) \
    X(PFNGLDRAWELEMENTSPROC, DrawElements) X(PFNGLDRAWARRAYSPROC, DrawArrays) \
    X(PFNGLCREATESHADERPROC, CreateShader) X(PFNGLSHADERSOURCEPROC, ShaderSource) \
    X(PFNGLCOMPILESHADERPROC, CompileShader) X(PFNGLGETSHADERIVPROC, GetShaderiv) \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog) X(PFNGLDELETESHADERPROC, DeleteShader) \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram) X(PFNGLATTACHSHADERPROC, AttachShader) \
    X(PFNGLLINKPROGRAMPROC, LinkProgram) X(PFNGLGETPROGRAMIVPROC, GetProgramiv) \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog) X(PFNGLDELETEPROGRAMPROC, DeleteProgram) \
    X(PFNGLUSEPROGRAMPROC, UseProgram) X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
    X(PFNGLUNIFORM1IPROC, Uniform1i) X(PFNGLUNIFORM1FPROC, Uniform1f) X(PFNGLUNIFORM3FPROC, Uniform3f) \
    X(PFNGLUNIFORM4FPROC, Uniform4f) X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) \
    X(PFNGLGENTEXTURESPROC, GenTextures) X(PFNGLDELETETEXTURESPROC, DeleteTextures) \
    X(PFNGLBINDTEXTUREPROC, BindTexture) X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D) X(PFNGLTEXPARAMETERIPROC, TexParameteri) \
    X(PFNGLTEXPARAMETERFVPROC, TexParameterfv) \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer) X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers) X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) X(PFNGLDRAWBUFFERPROC, DrawBuffer) \
    X(PFNGLREADBUFFERPROC, ReadBuffer) \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced) X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor) \
    X(PFNGLGETINTEGERVPROC, GetIntegerv) X(PFNGLGETSTRINGIPROC, GetStringi) \
    X(PFNGLUNIFORM2FPROC, Uniform2f) X(PFNGLUNIFORM2FVPROC, Uniform2fv) X(PFNGLCOLORMASKPROC, ColorMask) X(PFNGLFLUSHPROC, Flush) \
    X(PFNGLFENCESYNCPROC, FenceSync) X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync) X(PFNGLDELETESYNCPROC, DeleteSync) \
    X(PFNGLSCISSORPROC, Scissor) X(PFNGLISENABLEDPROC, IsEnabled) X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate) \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate) X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex) \
    X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced)
// Entry points a driver may lack (program binaries, OpenGL 4.1): null when it does.
#define CANOPY_GL_OPTIONAL_FUNCTIONS(X) \
    X(PFNGLGETPROGRAMBINARYPROC, GetProgramBinary) X(PFNGLPROGRAMBINARYPROC, ProgramBinary) \
    X(PFNGLPROGRAMPARAMETERIPROC, ProgramParameteri)
// clang-format on

#define CANOPY_GL_DECLARE(type, name) extern type name;
// Each entry becomes one extern variable: X(PFNGLCLEARPROC, Clear) turns into extern
// PFNGLCLEARPROC Clear. That only declares it, so a name in use needs exactly one definition in
// some source file or the link fails. To add a function, add its pair to a list. In the required
// list its absence makes load() fail; in the optional list it leaves a null pointer, which the
// caller must test before calling. Calls look the same for both lists, so nothing at a call site
// tells them apart. The pointers belong to the whole program, not to one context.
CANOPY_GL_FUNCTIONS(CANOPY_GL_DECLARE)
CANOPY_GL_OPTIONAL_FUNCTIONS(CANOPY_GL_DECLARE)
#undef CANOPY_GL_DECLARE

using ProcLookup = void* (*)(const char* name);
// Loads every entry point; returns false and names the first missing required one in `missing`.
bool load(ProcLookup lookup, const char** missing);

}  // namespace canopy::gl
