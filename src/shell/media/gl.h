/*
 * Declares the renderer's OpenGL functions as pointers in a namespace of their own, all generated
 * from one macro list. The same list is expanded three times: here for the extern declarations,
 * and in gl.cpp for the definitions and for the lookup by name, so the three cannot drift apart.
 * The pointers are shared by the whole program and hold null until load() has run with a context
 * current. After that, code calls them like plain functions, and buildProgram() uses them to turn
 * a pair of shader sources into a linked program.
 */
#pragma once
// The OpenGL 3.3 core entry points the renderer uses, loaded through SDL once a context exists.
#include <string>

#include <GL/glcorearb.h>

namespace ms::gl {

// The X argument is a macro applied to each pair of pointer type and function name, the name
// without its gl prefix. For example, X(PFNGLCLEARPROC, Clear) becomes an extern Clear here, a
// null Clear in gl.cpp, and a lookup of "glClear" in load(). To use another GL function, add one
// entry; a name the context cannot supply then makes load() fail unless optionalEntry() excuses
// it. A name may appear once, as a second entry would define the pointer twice. Every line but the
// last needs its trailing backslash, and a line comment inside the list would swallow the entries
// after it.
#define MS_GL_FUNCTIONS(X)                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                             \
    X(PFNGLATTACHSHADERPROC, AttachShader)                               \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                   \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                 \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                       \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                         \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)         \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                         \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                     \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                     \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                             \
    X(PFNGLSCISSORPROC, Scissor)                                     \
    X(PFNGLBUFFERDATAPROC, BufferData)                                   \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)           \
    X(PFNGLCLEARPROC, Clear)                                             \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                             \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                             \
    X(PFNGLCREATESHADERPROC, CreateShader)                               \
    X(PFNGLCULLFACEPROC, CullFace)                                       \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                             \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                           \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                     \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                     \
    X(PFNGLDISABLEPROC, Disable)                                         \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)       \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                   \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                   \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                               \
    X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced)             \
    X(PFNGLENABLEPROC, Enable)                                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)         \
    X(PFNGLFINISHPROC, Finish)                                           \
    X(PFNGLFLUSHPROC, Flush)                                             \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)               \
    X(PFNGLFRONTFACEPROC, FrontFace)                                     \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                         \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                 \
    X(PFNGLGETERRORPROC, GetError)                                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                               \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                       \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                 \
    X(PFNGLGETSTRINGPROC, GetString)                                     \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                   \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                 \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                             \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                   \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                   \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                               \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                 \
    X(PFNGLSTENCILOPPROC, StencilOp)                                     \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, GetFramebufferAttachmentParameteriv) \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                   \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                             \
    X(PFNGLTEXPARAMETERFVPROC, TexParameterfv)                           \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                     \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                     \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                     \
    X(PFNGLUNIFORM3FPROC, Uniform3f)                                     \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                   \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                   \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                       \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                   \
    X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)                 \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                 \
    X(PFNGLVIEWPORTPROC, Viewport)

// The declarations must stay extern: without it, each source file including this header would
// define its own copies and the link would fail. Being inside ms::gl also keeps short names such
// as Clear, Enable and Flush from colliding with functions elsewhere. The helper macro is dropped
// right after use, while the list itself stays defined because gl.cpp expands it again.
#define MS_GL_DECLARE(type, name) extern type name;
// There are no semicolons between the entries in the list, so the helper macro carries its own;
// the expansion here is a run of complete declarations and needs none after it.
MS_GL_FUNCTIONS(MS_GL_DECLARE)
#undef MS_GL_DECLARE

// Loads every entry point of the current context; false with the first missing name.
bool load(std::string& missing);

// A program from sources without their #version line: the shading language's header, then `defines`,
// then each source. 0 with the compiler's or linker's message in `error`.
GLuint buildProgram(const char* vertex, const char* fragment, std::string& error, const std::string& defines = {});

}  // namespace ms::gl
