#include "platform/render/renderer.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/render/gl.hpp"
#include "platform/render/shaders.hpp"

namespace canopy::render {

namespace {

const char* kMainVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat4 uLightVP;
uniform vec4 uWave;  // x: time, y: 1 for water
out vec3 vWorld;
out vec3 vNormal;
out vec3 vColor;
out vec4 vLight;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vec3 n = mat3(uModel) * aNormal;
    if (uWave.y > 0.5) {
        float t = uWave.x;
        w.y += 0.06 * sin(w.x * 0.9 + t * 1.6) + 0.05 * sin(w.z * 1.3 + t * 1.1);
        n = vec3(-0.06 * 0.9 * cos(w.x * 0.9 + t * 1.6), 1.0, -0.05 * 1.3 * cos(w.z * 1.3 + t * 1.1));
    }
    vWorld = w.xyz;
    vNormal = n;
    vColor = aColor;
    vLight = uLightVP * w;
    gl_Position = uViewProj * w;
}
)";

const char* kMainFs = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec3 vColor;
in vec4 vLight;
uniform vec4 uColor;
uniform vec3 uSunDir;     // the way the light travels
uniform vec3 uSunColor;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform float uEmissive;
uniform int uShadows;
uniform float uWater;
uniform sampler2D uShadowMap;
out vec4 fragColor;
float shadow() {
    if (uShadows == 0) return 1.0;
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
    float lit = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            lit += (p.z - 0.0015 > texture(uShadowMap, p.xy + vec2(x, y) * texel).r) ? 0.0 : 1.0;
    return lit / 9.0;
}
void main() {
    vec3 n = normalize(vNormal);
    vec3 base = vColor * uColor.rgb;
    vec3 l = -uSunDir;
    float diff = max(dot(n, l), 0.0) * shadow();
    vec3 sky = vec3(0.55, 0.68, 0.8), ground = vec3(0.3, 0.27, 0.2);
    vec3 ambient = mix(ground, sky, n.y * 0.5 + 0.5) * 0.55;
    vec3 c = base * (ambient + uSunColor * diff * 0.85);
    vec3 v = normalize(uEye - vWorld);
    // A soft rim of sky light keeps dark fur readable against the ground.
    c += sky * pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.22 * (1.0 - uWater);
    if (uWater > 0.5) {
        vec3 h = normalize(l + v);
        float specular = pow(max(dot(n, h), 0.0), 60.0);
        float fres = pow(1.0 - max(dot(n, v), 0.0), 3.0);
        c = mix(c, sky, fres * 0.6) + uSunColor * specular * 0.8;
    }
    c = mix(c, base, uEmissive);
    float d = length(uEye - vWorld);
    float fog = 1.0 - exp(-pow(d * uFogDensity, 1.6));
    c = mix(c, uFogColor, clamp(fog, 0.0, 1.0));
    fragColor = vec4(pow(c, vec3(1.0 / 1.1)), uColor.a);
}
)";

const char* kDepthVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uLightVP;
void main() { gl_Position = uLightVP * uModel * vec4(aPos, 1.0); }
)";
const char* kDepthFs = R"(#version 330 core
void main() {}
)";

const char* kSkyVs = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 0.9999, 1.0);
}
)";
const char* kSkyFs = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uSunDir;
uniform vec3 uFogColor;
uniform float uTime;
out vec4 fragColor;
float hills(float a) {
    return 0.035 * sin(a * 7.0) + 0.025 * sin(a * 17.0 + 1.3) + 0.012 * sin(a * 41.0 + 0.4) + 0.045;
}
void main() {
    vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    vec3 zenith = vec3(0.25, 0.5, 0.85);
    vec3 c = mix(uFogColor, zenith, clamp(dir.y * 1.6, 0.0, 1.0));
    float sun = max(dot(dir, -uSunDir), 0.0);
    c += vec3(1.0, 0.9, 0.7) * (pow(sun, 400.0) * 2.0 + pow(sun, 12.0) * 0.25);
    // Clouds: soft bands drifting.
    if (dir.y > 0.02) {
        vec2 uv = dir.xz / dir.y * 0.6 + vec2(uTime * 0.01, 0.0);
        float cl = sin(uv.x * 3.0) * sin(uv.y * 2.3 + 1.0) + 0.5 * sin(uv.x * 7.1 + uv.y * 5.3);
        c = mix(c, vec3(1.0), smoothstep(0.6, 1.3, cl) * 0.5 * clamp(dir.y * 4.0, 0.0, 1.0));
    }
    // The far jungle: a ridge of tree tops on the horizon.
    float ang = atan(dir.z, dir.x);
    float h = hills(ang);
    if (dir.y < h) c = mix(vec3(0.16, 0.3, 0.17), uFogColor, 0.55 + 0.3 * clamp((h - dir.y) * 8.0, 0.0, 1.0));
    fragColor = vec4(c, 1.0);
}
)";

void setupVertexLayout() {
    gl::EnableVertexAttribArray(0);
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                            reinterpret_cast<void*>(offsetof(Vertex, px)));
    gl::EnableVertexAttribArray(1);
    gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                            reinterpret_cast<void*>(offsetof(Vertex, nx)));
    gl::EnableVertexAttribArray(2);
    gl::VertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                            reinterpret_cast<void*>(offsetof(Vertex, r)));
}

Color roleColor(const DrawItem& it, const ModelPart& p) {
    switch (p.role) {
        case ColorRole::Main:
            return it.main;
        case ColorRole::Shade:
            return it.shade;
        case ColorRole::Skin:
            return it.skin;
        case ColorRole::Fixed:
            return p.color;
    }
    return it.main;
}

Mat4 placement(const DrawItem& it) {
    Mat4 w = it.world;
    if (it.pose.lying > 0 || it.pose.bob != 0) {
        const float k = it.pose.lying;
        w = w * Mat4::translate({0, it.pose.bob + 0.45f * k, 0}) * Mat4::rotateZ(-1.5708f * k) *
            Mat4::translate({0, -0.45f * k, 0});
    }
    return w;
}

}  // namespace

Mat4 inverse(const Mat4& mat) {
    const float* m = mat.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Mat4 r;
    if (std::fabs(det) < 1e-12f) return r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
    return r;
}

int Renderer::Program::loc(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    int l = gl::GetUniformLocation(id, name);
    uniforms[name] = l;
    return l;
}

Renderer::~Renderer() {
    if (!ready_) return;
    for (auto& [n, m] : meshes_) {
        gl::DeleteBuffers(1, &m.vbo);
        gl::DeleteVertexArrays(1, &m.vao);
    }
    gl::DeleteBuffers(1, &dynamic_.vbo);
    gl::DeleteVertexArrays(1, &dynamic_.vao);
    gl::DeleteVertexArrays(1, &skyVao_);
    if (shadowFbo_) gl::DeleteFramebuffers(1, &shadowFbo_);
    if (shadowTex_) gl::DeleteTextures(1, &shadowTex_);
    gl::DeleteProgram(main_.id);
    gl::DeleteProgram(depth_.id);
    gl::DeleteProgram(sky_.id);
}

bool Renderer::init(std::string& error, const std::string& cacheDir) {
    ProgramCache cache(cacheDir);
    main_.id = cache.link(kMainVs, kMainFs, error);
    if (!main_.id) return false;
    depth_.id = cache.link(kDepthVs, kDepthFs, error);
    if (!depth_.id) return false;
    sky_.id = cache.link(kSkyVs, kSkyFs, error);
    if (!sky_.id) return false;
    gl::GenVertexArrays(1, &skyVao_);
    gl::GenVertexArrays(1, &dynamic_.vao);
    gl::GenBuffers(1, &dynamic_.vbo);
    gl::BindVertexArray(dynamic_.vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, dynamic_.vbo);
    setupVertexLayout();
    gl::BindVertexArray(0);
    ready_ = true;
    return true;
}

const Renderer::GpuMesh* Renderer::mesh(const std::string& name) {
    auto it = meshes_.find(name);
    if (it != meshes_.end()) return &it->second;
    const MeshData* data = primitiveMesh(name);
    if (!data) return nullptr;
    GpuMesh m;
    gl::GenVertexArrays(1, &m.vao);
    gl::GenBuffers(1, &m.vbo);
    gl::BindVertexArray(m.vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, m.vbo);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data->vertices.size() * sizeof(Vertex)),
                   data->vertices.data(), GL_STATIC_DRAW);
    setupVertexLayout();
    gl::BindVertexArray(0);
    m.count = static_cast<int>(data->vertices.size());
    m.data = data;
    return &(meshes_[name] = m);
}

void Renderer::ensureShadowMap() {
    if (shadowFbo_) return;
    gl::GenTextures(1, &shadowTex_);
    gl::BindTexture(GL_TEXTURE_2D, shadowTex_);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_, 0, GL_DEPTH_COMPONENT,
                   GL_FLOAT, nullptr);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::GenFramebuffers(1, &shadowFbo_);
    gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
    gl::DrawBuffer(GL_NONE);
    gl::ReadBuffer(GL_NONE);
    shadowOk_ = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::drawModel(const DrawItem& item, Program& prog, bool shadowPass, RenderStats& stats) {
    const Mat4 base = placement(item);
    for (const ModelPart& p : item.model->parts) {
        // Water planes use the fine grid so that the waves can move it.
        const GpuMesh* m = mesh(item.water && p.mesh == "plane" ? std::string("water") : p.mesh);
        if (!m) continue;
        Mat4 model =
            base * (p.limb == Limb::None ? p.local : limbTransform(*item.model, p.limb, item.pose) * p.local);
        gl::UniformMatrix4fv(prog.loc("uModel"), 1, GL_FALSE, model.m);
        if (!shadowPass) {
            Color c = roleColor(item, p);
            gl::Uniform4f(prog.loc("uColor"), c.r, c.g, c.b,
                          item.water ? 0.82f : (item.transparent ? item.main.a : 1.f));
        }
        if (capture_ && !shadowPass) capture(m->data->vertices, model);
        gl::BindVertexArray(m->vao);
        gl::DrawArrays(GL_TRIANGLES, 0, m->count);
        stats.drawCalls++;
        stats.triangles += m->count / 3;
    }
}

void Renderer::capture(const std::vector<Vertex>& verts, const Mat4& model) {
    for (const Vertex& v : verts) {
        const Vec3 p = model.point({v.px, v.py, v.pz});
        capture_->insert(capture_->end(), {p.x, p.y, p.z});
    }
}

void Renderer::drawDynamic(const std::vector<Vertex>& verts, RenderStats& stats) {
    if (verts.empty()) return;
    if (capture_) capture(verts, Mat4::identity());
    gl::BindVertexArray(dynamic_.vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, dynamic_.vbo);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(Vertex)), verts.data(),
                   GL_STREAM_DRAW);
    gl::DrawArrays(GL_TRIANGLES, 0, static_cast<int>(verts.size()));
    stats.drawCalls++;
    stats.triangles += static_cast<int>(verts.size() / 3);
}

RenderStats Renderer::draw(const SceneView& view, int width, int height, float time) {
    RenderStats stats;
    if (!ready_ || width <= 0 || height <= 0) return stats;
    const CameraView& cam = view.camera;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const Mat4 viewProj = cam.projection(aspect) * cam.view();
    const Vec3 fogColor{0.72f, 0.8f, 0.78f};
    const float fogDensity = 1.f / std::max(60.f, cam.farZ * 0.75f);

    // Fallback ground for scenes that bring none: a wide jungle floor under the camera.
    std::vector<DrawItem> extra;
    if (cam.found && !view.hasGround) {
        DrawItem g;
        g.model = modelFor("terrain");
        float sx = std::round(cam.eye.x / 10) * 10, sz = std::round(cam.eye.z / 10) * 10;
        g.world = Mat4::translate({sx, -0.02f, sz}) * Mat4::scale({60, 1, 60});
        g.main = {0.3f, 0.52f, 0.2f, 1};
        g.castShadows = false;
        extra.push_back(g);
    }

    // Shadow pass: an orthographic box along the sun around what the camera looks at.
    Mat4 lightVP;
    if (view.shadows && cam.found) ensureShadowMap();
    const bool shadows = view.shadows && cam.found && shadowOk_;
    if (shadows) {
        Vec3 focus = cam.eye + cam.rotation.rotate(Vec3::forward()) * 18.f;
        const float extent = 40;
        Quat lrot = Quat::lookRotation(view.sunDirection,
                                       std::fabs(view.sunDirection.y) > 0.95f ? Vec3::forward() : Vec3::up());
        Mat4 lview = Mat4::view(focus - view.sunDirection * 80.f, lrot);
        lightVP = Mat4::ortho(-extent, extent, -extent, extent, 1, 200) * lview;
        gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        gl::Viewport(0, 0, shadowSize_, shadowSize_);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthMask(GL_TRUE);
        gl::Clear(GL_DEPTH_BUFFER_BIT);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonOffset(2.f, 4.f);
        gl::UseProgram(depth_.id);
        gl::UniformMatrix4fv(depth_.loc("uLightVP"), 1, GL_FALSE, lightVP.m);
        for (const DrawItem& it : view.items)
            if (it.castShadows && it.distance < 90) drawModel(it, depth_, true, stats);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
        stats.shadowPass = true;
    }

    gl::Viewport(0, 0, width, height);
    gl::ClearColor(fogColor.x, fogColor.y, fogColor.z, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl::Disable(GL_CULL_FACE);
    gl::Disable(GL_BLEND);

    // Sky.
    gl::Disable(GL_DEPTH_TEST);
    gl::DepthMask(GL_FALSE);
    gl::UseProgram(sky_.id);
    Mat4 invVP = inverse(cam.projection(aspect) * Mat4::view({}, cam.rotation));
    gl::UniformMatrix4fv(sky_.loc("uInvViewProj"), 1, GL_FALSE, invVP.m);
    gl::Uniform3f(sky_.loc("uSunDir"), view.sunDirection.x, view.sunDirection.y, view.sunDirection.z);
    gl::Uniform3f(sky_.loc("uFogColor"), fogColor.x, fogColor.y, fogColor.z);
    gl::Uniform1f(sky_.loc("uTime"), time);
    gl::BindVertexArray(skyVao_);
    gl::DrawArrays(GL_TRIANGLES, 0, 3);
    if (!cam.found) return stats;

    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LESS);
    gl::DepthMask(GL_TRUE);
    gl::UseProgram(main_.id);
    gl::UniformMatrix4fv(main_.loc("uViewProj"), 1, GL_FALSE, viewProj.m);
    gl::UniformMatrix4fv(main_.loc("uLightVP"), 1, GL_FALSE, lightVP.m);
    Vec3 sc{view.sunColor.r * view.sunIntensity, view.sunColor.g * view.sunIntensity,
            view.sunColor.b * view.sunIntensity};
    gl::Uniform3f(main_.loc("uSunDir"), view.sunDirection.x, view.sunDirection.y, view.sunDirection.z);
    gl::Uniform3f(main_.loc("uSunColor"), sc.x, sc.y, sc.z);
    gl::Uniform3f(main_.loc("uEye"), cam.eye.x, cam.eye.y, cam.eye.z);
    gl::Uniform3f(main_.loc("uFogColor"), fogColor.x, fogColor.y, fogColor.z);
    gl::Uniform1f(main_.loc("uFogDensity"), fogDensity);
    gl::Uniform1f(main_.loc("uEmissive"), 0);
    gl::Uniform1i(main_.loc("uShadows"), shadows ? 1 : 0);
    gl::Uniform1f(main_.loc("uWater"), 0);
    gl::Uniform4f(main_.loc("uWave"), time, 0, 0, 0);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, shadowTex_);
    gl::Uniform1i(main_.loc("uShadowMap"), 0);

    for (const DrawItem& it : extra) drawModel(it, main_, false, stats);
    for (const DrawItem& it : view.items)
        if (!it.transparent) drawModel(it, main_, false, stats);

    // Grass: tufts and a few flowers scattered on a fixed world grid over the ground near the camera
    // (fog hides where the scatter ends). They are decoration: nothing collides with them.
    {
        std::vector<GroundPatch> grounds = view.grounds;
        if (!view.hasGround) grounds.push_back({-1e9f, 1e9f, -1e9f, 1e9f, 0});
        std::vector<Vertex> grass;
        const MeshData* cone = primitiveMesh("cone");
        const MeshData* sphere = primitiveMesh("sphere");
        const float cell = 2.5f, radius = 42;
        const int cx = static_cast<int>(std::floor(cam.eye.x / cell)),
                  cz = static_cast<int>(std::floor(cam.eye.z / cell));
        const int reach = static_cast<int>(radius / cell);
        for (int gz = cz - reach; gz <= cz + reach; ++gz)
            for (int gx = cx - reach; gx <= cx + reach; ++gx) {
                uint32_t h = static_cast<uint32_t>(gx) * 73856093u ^ static_cast<uint32_t>(gz) * 19349663u;
                h = (h ^ (h >> 13)) * 1274126177u;
                if ((h & 0xff) > 110) continue;
                float jx = static_cast<float>((h >> 8) & 0xff) / 255.f,
                      jz = static_cast<float>((h >> 16) & 0xff) / 255.f;
                Vec3 p{(static_cast<float>(gx) + jx) * cell, 0, (static_cast<float>(gz) + jz) * cell};
                Vec3 d = p - cam.eye;
                d.y = 0;
                if (lengthSq(d) > radius * radius) continue;
                const GroundPatch* g = nullptr;
                for (const GroundPatch& gp : grounds)
                    if (p.x >= gp.minX && p.x <= gp.maxX && p.z >= gp.minZ && p.z <= gp.maxZ) g = &gp;
                if (!g) continue;
                p.y = g->topY;
                const bool flower = (h >> 24) % 9 == 0;
                const int blades = flower ? 1 : 3;
                for (int b = 0; b < blades; ++b) {
                    float a = static_cast<float>(b) * 2.1f + jx * 6.f;
                    float sway = 0.08f * std::sin(time * 1.7f + p.x * 0.3f + p.z * 0.2f);
                    Mat4 m = Mat4::translate(p + Vec3{std::cos(a) * 0.18f, 0, std::sin(a) * 0.18f}) *
                             Mat4::rotateZ(sway + (b - 1) * 0.25f) *
                             Mat4::scale(flower ? Vec3{0.14f, 0.45f, 0.14f}
                                                : Vec3{0.12f, 0.35f + 0.3f * jz, 0.12f});
                    Color c =
                        flower ? ((h >> 4) % 2 ? Color{0.95f, 0.85f, 0.2f, 1} : Color{0.9f, 0.35f, 0.45f, 1})
                               : Color{0.25f + 0.1f * jx, 0.5f + 0.15f * jz, 0.16f, 1};
                    const Color stem{0.25f, 0.5f, 0.16f, 1};
                    for (const Vertex& v : cone->vertices) {
                        Vec3 q = m.point({v.px, v.py, v.pz});
                        Color k = flower ? stem : c;
                        grass.push_back({q.x, q.y, q.z, 0, 1, 0, k.r, k.g, k.b});
                    }
                    if (flower) {  // a blossom on the stem
                        Mat4 head = m * Mat4::translate({0, 1, 0}) * Mat4::scale({1.6f, 0.4f, 1.6f});
                        for (const Vertex& v : sphere->vertices) {
                            Vec3 q = head.point({v.px, v.py, v.pz});
                            grass.push_back({q.x, q.y, q.z, v.nx, v.ny, v.nz, c.r, c.g, c.b});
                        }
                    }
                }
            }
        if (!grass.empty()) {
            gl::UniformMatrix4fv(main_.loc("uModel"), 1, GL_FALSE, Mat4::identity().m);
            gl::Uniform4f(main_.loc("uColor"), 1, 1, 1, 1);
            drawDynamic(grass, stats);
        }
    }

    // Guidance lines: ribbons just above the ground, bright so they read as a path.
    std::vector<Vertex> ribbon;
    for (const LineItem& l : view.lines) {
        const std::size_t n = l.points.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            Vec3 a = l.points[i], b = l.points[i + 1];
            Vec3 d = b - a;
            d.y = 0;
            Vec3 side = normalize(cross(Vec3::up(), d));
            if (lengthSq(side) < 1e-9f) continue;
            float ta = static_cast<float>(i) / static_cast<float>(n - 1),
                  tb = static_cast<float>(i + 1) / static_cast<float>(n - 1);
            float wa = (l.startWidth + (l.endWidth - l.startWidth) * ta) * 0.5f;
            float wb = (l.startWidth + (l.endWidth - l.startWidth) * tb) * 0.5f;
            Vec3 lift{0, 0.06f, 0};
            Vec3 p0 = a + lift - side * wa, p1 = a + lift + side * wa, p2 = b + lift + side * wb,
                 p3 = b + lift - side * wb;
            float pulse = 0.85f + 0.15f * std::sin(time * 4.f - static_cast<float>(i) * 0.6f);
            for (Vec3 p : {p0, p1, p2, p0, p2, p3})
                ribbon.push_back(
                    {p.x, p.y, p.z, 0, 1, 0, l.color.r * pulse, l.color.g * pulse, l.color.b * pulse});
        }
    }
    if (!ribbon.empty()) {
        gl::UniformMatrix4fv(main_.loc("uModel"), 1, GL_FALSE, Mat4::identity().m);
        gl::Uniform4f(main_.loc("uColor"), 1, 1, 1, 1);
        gl::Uniform1f(main_.loc("uEmissive"), 0.7f);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonOffset(-1.f, -2.f);
        drawDynamic(ribbon, stats);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
    }

    // Particles: small tumbling chips rising from the emitter and fading, looping every 1.2 s.
    std::vector<Vertex> chips;
    const MeshData* cube = primitiveMesh("cube");
    for (const ParticleItem& p : view.particles) {
        for (int k = 0; k < 28; ++k) {
            uint32_t h = p.seed * 2654435761u + static_cast<uint32_t>(k) * 40503u;
            auto rnd = [&h] {
                h ^= h << 13, h ^= h >> 17, h ^= h << 5;
                return static_cast<float>(h % 10000) / 10000.f;
            };
            float phase = std::fmod(time / 1.2f + rnd(), 1.f);
            float ang = rnd() * 6.2832f, sp = 1.f + 2.f * rnd();
            Vec3 pos =
                p.position + Vec3{std::cos(ang) * sp * phase, 0.3f + 3.f * phase - 2.5f * phase * phase,
                                  std::sin(ang) * sp * phase};
            float s = 0.12f * (1 - phase) + 0.03f;
            Mat4 m = Mat4::translate(pos) * Mat4::rotateY(phase * 6 + ang) * Mat4::rotateX(phase * 4) *
                     Mat4::scale({s, s, s});
            float fade = 1 - phase * 0.6f;
            for (const Vertex& v : cube->vertices) {
                Vec3 q = m.point({v.px, v.py, v.pz});
                Vec3 nn = normalize(m.vector({v.nx, v.ny, v.nz}));
                chips.push_back(
                    {q.x, q.y, q.z, nn.x, nn.y, nn.z, p.color.r * fade, p.color.g * fade, p.color.b * fade});
            }
        }
    }
    if (!chips.empty()) {
        gl::UniformMatrix4fv(main_.loc("uModel"), 1, GL_FALSE, Mat4::identity().m);
        gl::Uniform4f(main_.loc("uColor"), 1, 1, 1, 1);
        gl::Uniform1f(main_.loc("uEmissive"), 0.5f);
        drawDynamic(chips, stats);
    }
    gl::Uniform1f(main_.loc("uEmissive"), 0);

    // Water last, blended over what lies under it.
    gl::Enable(GL_BLEND);
    gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::Uniform1f(main_.loc("uWater"), 1);
    gl::Uniform4f(main_.loc("uWave"), time, 1, 0, 0);
    gl::DepthMask(GL_FALSE);
    for (const DrawItem& it : view.items)
        if (it.transparent && !it.water) {
            gl::Uniform4f(main_.loc("uWave"), time, 0, 0, 0);
            gl::Uniform1f(main_.loc("uWater"), 0);
            drawModel(it, main_, false, stats);
        }
    // Water: a wavy surface with sky reflections.
    gl::Uniform1f(main_.loc("uWater"), 1);
    gl::Uniform4f(main_.loc("uWave"), time, 1, 0, 0);
    for (const DrawItem& it : view.items)
        if (it.water) drawModel(it, main_, false, stats);
    gl::DepthMask(GL_TRUE);
    gl::Uniform1f(main_.loc("uWater"), 0);
    gl::Uniform4f(main_.loc("uWave"), time, 0, 0, 0);
    gl::Disable(GL_BLEND);
    gl::BindVertexArray(0);
    gl::UseProgram(0);
    return stats;
}

}  // namespace canopy::render
