#include "platform/render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "platform/render/culling.hpp"
#include "platform/render/gl.hpp"
#include "platform/render/shaders.hpp"

namespace canopy::render {

namespace {

// Every draw is instanced: the mesh's vertices (locations 0-2) and, per instance, the model matrix
// (3-6), a colour that tints the vertex colour (7, alpha included) and how far a struck body is
// drawn towards the flash colour (14; a skinned character keeps it beside its palette row). The meshes are
// flat shaded (one normal a face), so the light is worked out per vertex: the fragments only look up the
// shadow and blend the lit and the shadowed colour. Water is its own program (built from the same source with
// WATER defined): its waves move the vertices and its highlight is per pixel. A software rasteriser pays for
// every varying and every instruction of each pixel, so the plain program keeps both to the minimum. The
// skinned characters' programs are built with SKINNED defined and kSkinGlsl before the source.
const char* kMainVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec4 iColor;
layout(location = 14) in float iFlash;
uniform mat4 uViewProj;
uniform mat4 uLightVP;
uniform vec3 uEye;
uniform float uFogDensity;
uniform vec3 uSunDir;  // the way the light travels
uniform vec3 uSunColor;
uniform vec3 uFogColor;
uniform float uEmissive;
out vec3 vLit;     // the final colour in full sun
out vec3 vShaded;  // and in shadow
out vec3 vLight;   // where the shadow map is looked up, in 0..1
out float vAlpha;
#ifdef WATER
uniform float uTime;
out vec3 vWorld;
out vec3 vNormal;
out float vFog;
#endif
vec3 finish(vec3 c, vec3 base, float fog) {
    c = mix(c, base, uEmissive);
    c = max(mix(c, uFogColor, fog), vec3(0.0));
    return mix(c, sqrt(c), 0.15);  // a slight lift of the darks (close to a 1/1.1 gamma)
}
void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
#ifdef SKINNED
    mat4 s = skinning();
    vec4 w = model * (s * vec4(aPos, 1.0));
    vec3 n = mat3(model) * (mat3(s) * aNormal);
    vec3 tint = aRole < 0.5 ? iColor.rgb : aRole < 1.5 ? iShade.rgb : aRole < 2.5 ? iSkin.rgb : vec3(1.0);
    float flash = iRow.y;
#else
    vec4 w = model * vec4(aPos, 1.0);
    vec3 n = mat3(model) * aNormal;
    vec3 tint = iColor.rgb;
    float flash = iFlash;
#endif
#ifdef WATER
    // Waves only rise from the authored surface: water laid just above its rim or shore never
    // dips through it (and two water layers keep their distance, moving alike).
    w.y += 0.03 * (1.0 + sin(w.x * 0.9 + uTime * 1.6)) + 0.025 * (1.0 + sin(w.z * 1.3 + uTime * 1.1));
    n = vec3(-0.06 * 0.9 * cos(w.x * 0.9 + uTime * 1.6), 1.0, -0.05 * 1.3 * cos(w.z * 1.3 + uTime * 1.1));
#endif
    n = normalize(n);
    vec3 base = aColor * tint;
    vAlpha = iColor.a;
    vec4 l = uLightVP * w;  // orthographic: w is 1
    vLight = vec3(l.xy * 0.5 + 0.5, l.z * 0.5 + 0.5 - 0.0015);
    vec3 toEye = uEye - w.xyz;
    float d = length(toEye);
    float fog = clamp(1.0 - exp(-pow(d * uFogDensity, 1.6)), 0.0, 1.0);
    vec3 sky = vec3(0.55, 0.68, 0.8), ground = vec3(0.3, 0.27, 0.2);
    vec3 ambient = base * mix(ground, sky, n.y * 0.5 + 0.5) * 0.55;
#ifdef WATER
    vWorld = w.xyz;
    vNormal = n;
    vFog = fog;
#else
    // A soft rim of sky light keeps dark fur readable against the ground.
    float rim = 1.0 - max(dot(n, toEye / max(d, 1e-4)), 0.0);
    ambient += sky * (rim * rim * rim) * 0.22;
#endif
    vec3 sun = base * uSunColor * max(dot(n, -uSunDir), 0.0) * 0.85;
    vLit = finish(ambient + sun, base, fog);
    vShaded = finish(ambient, base, fog);
    // A struck body: every part, whatever its colour and light, towards a warm white.
    const vec3 kFlash = vec3(1.0, 0.62, 0.46);
    vLit = mix(vLit, kFlash, flash);
    vShaded = mix(vShaded, kFlash, flash);
    gl_Position = uViewProj * w;
}
)";

const char* kMainFs = R"(
in vec3 vLit;
in vec3 vShaded;
in vec3 vLight;
in float vAlpha;
uniform int uShadows;
// Outside the map its border (depth 1) compares as lit.
uniform sampler2DShadow uShadowMap;
out vec4 fragColor;
#ifdef WATER
in vec3 vWorld;
in vec3 vNormal;
in float vFog;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uEye;
uniform vec3 uFogColor;
#endif
void main() {
    float lit = uShadows != 0 ? texture(uShadowMap, vLight) : 1.0;
    vec3 c = mix(vShaded, vLit, lit);
#ifdef WATER
    vec3 n = normalize(vNormal), v = normalize(uEye - vWorld), h = normalize(v - uSunDir);
    float rim = 1.0 - max(dot(n, v), 0.0);
    float specular = pow(max(dot(n, h), 0.0), 60.0);
    vec3 sky = vec3(0.55, 0.68, 0.8);
    c = mix(c, mix(sky, uFogColor, vFog), rim * rim * rim * 0.6) + uSunColor * specular * 0.8 * (1.0 - vFog);
#endif
    fragColor = vec4(c, vAlpha);
}
)";

const char* kDepthVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
uniform mat4 uLightVP;
void main() {
#ifdef SKINNED
    vec4 local = skinning() * vec4(aPos, 1.0);
#else
    vec4 local = vec4(aPos, 1.0);
#endif
    gl_Position = uLightVP * mat4(iModel0, iModel1, iModel2, iModel3) * local;
}
)";
// Skinned characters add their bone weights (locations 8-10), the colours of their parts' roles and
// their palette's row in the bone texture (11-13): each vertex is moved by its bones and coloured
// by its role (main, shade, skin, or its own colour).
const char* kSkinGlsl = R"(#define SKINNED 1
layout(location = 8) in float aRole;
layout(location = 9) in vec4 aJoints;
layout(location = 10) in vec4 aWeights;
layout(location = 11) in vec4 iShade;
layout(location = 12) in vec4 iSkin;
layout(location = 13) in vec4 iRow;
uniform sampler2D uBones;
mat4 bone(float j) {
    int c = int(j) * 4, r = int(iRow.x);
    return mat4(texelFetch(uBones, ivec2(c, r), 0), texelFetch(uBones, ivec2(c + 1, r), 0),
                texelFetch(uBones, ivec2(c + 2, r), 0), texelFetch(uBones, ivec2(c + 3, r), 0));
}
mat4 skinning() {
    return aWeights.x * bone(aJoints.x) + aWeights.y * bone(aJoints.y) + aWeights.z * bone(aJoints.z) +
           aWeights.w * bone(aJoints.w);
}
)";
const char* kDepthFs = R"(#version 330 core
void main() {}
)";

// The sky is painted once per sun direction into a texture over the sphere of view directions
// (a stereographic map from straight down: p = dir.xz / (1 + dir.y), |p| <= 2 kept), and each frame
// only looks it up where no geometry covers the screen.
const char* kSkyBakeVs = R"(#version 330 core
out vec2 vP;
void main() {
    vec2 q = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vP = q * 2.0;
    gl_Position = vec4(q, 0.0, 1.0);
}
)";
const char* kSkyBakeFs = R"(#version 330 core
in vec2 vP;
uniform vec3 uSunDir;
uniform vec3 uFogColor;
out vec4 fragColor;
float hills(float a) {
    return 0.035 * sin(a * 7.0) + 0.025 * sin(a * 17.0 + 1.3) + 0.012 * sin(a * 41.0 + 0.4) + 0.045;
}
void main() {
    float r2 = dot(vP, vP);
    vec3 dir = vec3(2.0 * vP.x, 1.0 - r2, 2.0 * vP.y) / (1.0 + r2);
    vec3 zenith = vec3(0.25, 0.5, 0.85);
    vec3 c = mix(uFogColor, zenith, clamp(dir.y * 1.6, 0.0, 1.0));
    float sun = max(dot(dir, -uSunDir), 0.0);
    c += vec3(1.0, 0.9, 0.7) * (pow(sun, 400.0) * 2.0 + pow(sun, 12.0) * 0.25);
    // Clouds: soft bands.
    if (dir.y > 0.02) {
        vec2 uv = dir.xz / dir.y * 0.6;
        float cl = sin(uv.x * 3.0) * sin(uv.y * 2.3 + 1.0) + 0.5 * sin(uv.x * 7.1 + uv.y * 5.3);
        c = mix(c, vec3(1.0), smoothstep(0.6, 1.3, cl) * 0.5 * clamp(dir.y * 4.0, 0.0, 1.0));
    }
    // The far jungle: a ridge of tree tops on the horizon.
    float ang = atan(dir.z, dir.x);
    float h = hills(ang);
    if (dir.y < h) c = mix(vec3(0.16, 0.3, 0.17), uFogColor, 0.55 + 0.3 * clamp((h - dir.y) * 8.0, 0.0, 1.0));
    fragColor = vec4(min(c, vec3(1.0)), 1.0);
}
)";
const char* kSkyVs = R"(#version 330 core
uniform mat4 uInvViewProj;  // of a view at the origin: the far plane's points are directions
uniform vec2 uCorner[5];    // the part of the screen where sky can show, a fan
out vec3 vDir;
void main() {
    vec2 p = uCorner[gl_VertexID];
    vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
    vDir = far.xyz * sign(far.w);
    gl_Position = vec4(p, 0.9999, 1.0);
}
)";
const char* kSkyFs = R"(#version 330 core
in vec3 vDir;
uniform sampler2D uSky;
out vec4 fragColor;
void main() {
    vec3 d = normalize(vDir);
    fragColor = vec4(texture(uSky, d.xz / (1.0 + max(d.y, -0.6)) * 0.25 + 0.5).rgb, 1.0);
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

// Beyond this distance (metres from the eye) round parts are drawn with coarser meshes: a tree's
// crown there covers a few dozen pixels.
constexpr float kCoarseBeyond = 60;

// The coarser stand-in of a mesh for far objects and the shadow map (the same mesh where none).
const std::string& coarserMesh(const std::string& name) {
    static const std::string sphere = "sphere", blob = "blob", farBlob = "blob_far", cylinder = "cylinder",
                             trunk = "trunk";
    if (name == sphere) return blob;
    if (name == blob) return farBlob;
    if (name == cylinder) return trunk;
    return name;
}

// The meshes are closed or seen from one side only, their triangles wound so that the face's normal
// (b - a) x (c - a) points outwards. World, eye and clip space are all left-handed, so an outward face
// turns towards the eye clockwise on screen: the faces turned away are skipped before they are shaded.
// Dynamic geometry (grass, ribbons, chips) and see-through surfaces are drawn from both sides.
void cullBackFaces(bool on) {
    if (on) {
        gl::Enable(GL_CULL_FACE);
        gl::FrontFace(GL_CW);
        gl::CullFace(GL_BACK);
    } else {
        gl::Disable(GL_CULL_FACE);
    }
}

// Each appends to its vector the frame's made geometry in world space, from the view and `time`.
// Grass: tufts and a few flowers scattered on a fixed world grid over the ground near the camera
// (fog hides where the scatter ends). They are decoration: nothing collides with them.
void buildGrass(const SceneView& view, const Frustum& viewFrustum, float time, std::vector<Vertex>& grass) {
    const CameraView& cam = view.camera;
    const MeshData* cone = primitiveMesh("blade");
    const MeshData* sphere = primitiveMesh("blob_far");  // a blossom a few pixels wide
    const float cell = 2.5f, radius = 34;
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
            GroundTop top;
            if (!grassGroundAt(view, p.x, p.z, top)) continue;
            p.y = top.y;
            if (!viewFrustum.intersects({p + Vec3{0, 0.4f, 0}, 0.8f})) continue;  // behind or aside
            const bool flower = (h >> 24) % 9 == 0;
            const int blades = flower ? 1 : 3;
            for (int b = 0; b < blades; ++b) {
                float a = static_cast<float>(b) * 2.1f + jx * 6.f;
                float sway = 0.08f * std::sin(time * 1.7f + p.x * 0.3f + p.z * 0.2f);
                Vec3 base = p + Vec3{std::cos(a) * 0.18f, 0, std::sin(a) * 0.18f};
                // On a slope each blade stands on the ground under it, its uphill edge sunk in it.
                GroundTop under;
                if (top.raised && grassGroundAt(view, base.x, base.z, under))
                    base.y = under.y - 0.07f * std::max(top.tilt, under.tilt);
                Mat4 m =
                    Mat4::translate(base) * Mat4::rotateZ(sway + (b - 1) * 0.25f) *
                    Mat4::scale(flower ? Vec3{0.14f, 0.45f, 0.14f} : Vec3{0.12f, 0.35f + 0.3f * jz, 0.12f});
                Color c = flower
                              ? ((h >> 4) % 2 ? Color{0.95f, 0.85f, 0.2f, 1} : Color{0.9f, 0.35f, 0.45f, 1})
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
}

// Guidance lines: ribbons just above the ground, bright so they read as a path.
void buildRibbons(const SceneView& view, float time, std::vector<Vertex>& ribbon) {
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
}

// Particles: small tumbling chips rising from the emitter and fading, looping every 1.2 s; bursts:
// a quick spray of chips flying out from where a blow landed.
void buildChips(const SceneView& view, float time, std::vector<Vertex>& chips) {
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
    // Bursts: a quick spray of chips flying out from where a blow landed.
    for (const BurstItem& b : view.bursts) {
        const float phase = std::clamp(b.age / BurstItem::kBurstSeconds, 0.f, 1.f);
        for (int k = 0; k < 14; ++k) {
            uint32_t h = b.seed * 2654435761u + static_cast<uint32_t>(k) * 40503u + 17u;
            auto rnd = [&h] {
                h ^= h << 13, h ^= h >> 17, h ^= h << 5;
                return static_cast<float>(h % 10000) / 10000.f;
            };
            const float ang = rnd() * 6.2832f, up = rnd() * 1.6f - 0.3f, sp = 1.5f + 2.f * rnd();
            Vec3 pos = b.position + Vec3{std::cos(ang) * sp * phase, (up - 2.f * phase) * phase,
                                         std::sin(ang) * sp * phase} *
                                        0.8f;
            const float size = 0.09f * (1 - phase) + 0.01f;
            Mat4 m = Mat4::translate(pos) * Mat4::rotateY(ang + phase * 8) * Mat4::scale({size, size, size});
            for (const Vertex& v : cube->vertices) {
                Vec3 q = m.point({v.px, v.py, v.pz});
                chips.push_back({q.x, q.y, q.z, v.nx, v.ny, v.nz, b.color.r, b.color.g, b.color.b});
            }
        }
    }
}

}  // namespace

int skyRegion(const Mat4& invViewProj, float lowestY, float out[10]) {
    // The far plane's point under each screen position, as a direction from the eye: its height is
    // linear over the screen and its length never above the longest corner's, so the half plane
    // height >= lowestY * longest holds every direction at least lowestY (normalised) high.
    auto dir = [&](float x, float y) {
        const float* m = invViewProj.m;
        const float w = m[3] * x + m[7] * y + m[11] + m[15];
        const float k = w < 0 ? -1.f : 1.f;
        return Vec3{(m[0] * x + m[4] * y + m[8] + m[12]) * k, (m[1] * x + m[5] * y + m[9] + m[13]) * k,
                    (m[2] * x + m[6] * y + m[10] + m[14]) * k} /
               std::max(std::fabs(w), 1e-20f);
    };
    const float square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    float longest = 0;
    for (const auto& c : square) longest = std::max(longest, length(dir(c[0], c[1])));
    const float limit = lowestY * longest;
    auto above = [&](const float* c) { return dir(c[0], c[1]).y - limit; };
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const float* a = square[i];
        const float* b = square[(i + 1) % 4];
        const float ha = above(a), hb = above(b);
        if (ha >= 0) out[2 * n] = a[0], out[2 * n + 1] = a[1], ++n;
        if ((ha >= 0) != (hb >= 0)) {
            const float t = ha / (ha - hb);
            out[2 * n] = a[0] + (b[0] - a[0]) * t, out[2 * n + 1] = a[1] + (b[1] - a[1]) * t, ++n;
        }
    }
    for (int i = n; i < 5; ++i) out[2 * i] = out[2 * i + 1] = 0;
    return n;
}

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
    gl::DeleteBuffers(1, &meshBuffer_.vbo);
    gl::DeleteVertexArrays(1, &meshBuffer_.vao);
    gl::DeleteBuffers(1, &dynamic_.vbo);
    gl::DeleteVertexArrays(1, &dynamic_.vao);
    gl::DeleteBuffers(1, &instanceVbo_);
    gl::DeleteVertexArrays(1, &skyVao_);
    for (unsigned fbo : {frameFbo_[0], frameFbo_[1], keptShadowFbo_, spareShadowFbo_})
        if (fbo) gl::DeleteFramebuffers(1, &fbo);
    for (unsigned tex : {frameTex_[0], frameTex_[1], keptShadowTex_, spareShadowTex_})
        if (tex) gl::DeleteTextures(1, &tex);
    gl::DeleteProgram(main_.id);
    gl::DeleteProgram(water_.id);
    gl::DeleteProgram(depth_.id);
    gl::DeleteProgram(skinned_.id);
    gl::DeleteProgram(skinnedDepth_.id);
    gl::DeleteProgram(sky_.id);
    gl::DeleteProgram(skyBake_.id);
    if (skyFbo_) gl::DeleteFramebuffers(1, &skyFbo_);
    if (skyTex_) gl::DeleteTextures(1, &skyTex_);
}

void Renderer::bakeSky(Vec3 sunDir, Vec3 fogColor) {
    if (skyTex_ && sunDir.x == skySun_.x && sunDir.y == skySun_.y && sunDir.z == skySun_.z) return;
    constexpr int kSize = 1024;
    if (!skyTex_) {
        gl::GenTextures(1, &skyTex_);
        gl::BindTexture(GL_TEXTURE_2D, skyTex_);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::GenFramebuffers(1, &skyFbo_);
        gl::BindFramebuffer(GL_FRAMEBUFFER, skyFbo_);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, skyTex_, 0);
    }
    skySun_ = sunDir;
    gl::BindFramebuffer(GL_FRAMEBUFFER, skyFbo_);
    gl::Viewport(0, 0, kSize, kSize);
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_BLEND);
    gl::UseProgram(skyBake_.id);
    gl::Uniform3f(skyBake_.loc("uSunDir"), sunDir.x, sunDir.y, sunDir.z);
    gl::Uniform3f(skyBake_.loc("uFogColor"), fogColor.x, fogColor.y, fogColor.z);
    gl::BindVertexArray(skyVao_);
    gl::DrawArrays(GL_TRIANGLES, 0, 3);
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::bindInstanceLayout() {
    gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    for (int c = 0; c < 4; ++c) {
        gl::EnableVertexAttribArray(3 + c);
        gl::VertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                reinterpret_cast<void*>(offsetof(Instance, model) + c * 4 * sizeof(float)));
        gl::VertexAttribDivisor(3 + c, 1);
    }
    gl::EnableVertexAttribArray(7);
    gl::VertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                            reinterpret_cast<void*>(offsetof(Instance, color)));
    gl::VertexAttribDivisor(7, 1);
    gl::EnableVertexAttribArray(14);
    gl::VertexAttribPointer(14, 1, GL_FLOAT, GL_FALSE, sizeof(Instance),
                            reinterpret_cast<void*>(offsetof(Instance, flash)));
    gl::VertexAttribDivisor(14, 1);
}

bool Renderer::init(std::string& error, const std::string& cacheDir) {
    ProgramCache cache(cacheDir);
    const std::string version = "#version 330 core\n";
    const char* water = "#define WATER 1\n";
    struct Variant {
        Program* program;
        const char *vs, *fs;  // what comes before the sources
    };
    for (const Variant& v :
         {Variant{&main_, "", ""}, Variant{&water_, water, water}, Variant{&skinned_, kSkinGlsl, ""}}) {
        v.program->id =
            cache.link((version + v.vs + kMainVs).c_str(), (version + v.fs + kMainFs).c_str(), error);
        if (!v.program->id) return false;
    }
    for (auto [program, defines] : {std::pair{&depth_, ""}, std::pair{&skinnedDepth_, kSkinGlsl}}) {
        program->id = cache.link((version + defines + kDepthVs).c_str(), kDepthFs, error);
        if (!program->id) return false;
    }
    for (Program* p : {&skinned_, &skinnedDepth_}) {
        gl::UseProgram(p->id);
        gl::Uniform1i(p->loc("uBones"), static_cast<int>(SkinnedDraw::kBoneUnit));
    }
    gl::UseProgram(0);
    sky_.id = cache.link(kSkyVs, kSkyFs, error);
    if (!sky_.id) return false;
    skyBake_.id = cache.link(kSkyBakeVs, kSkyBakeFs, error);
    if (!skyBake_.id) return false;
    gl::GenBuffers(1, &instanceVbo_);
    gl::GenVertexArrays(1, &skyVao_);
    gl::GenVertexArrays(1, &meshBuffer_.vao);
    gl::GenVertexArrays(1, &dynamic_.vao);
    gl::GenBuffers(1, &dynamic_.vbo);
    gl::BindVertexArray(dynamic_.vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, dynamic_.vbo);
    setupVertexLayout();
    bindInstanceLayout();
    gl::BindVertexArray(0);
    ready_ = true;
    warm();
    return true;
}

void Renderer::warm() {
    // A software rasteriser builds its code for each program and state on the draw that first
    // needs it: draw one tiny instance in every state a frame uses, here, before any scene shows.
    const GpuMesh* cube = mesh("cube");
    if (!cube) return;
    Instance one{};
    Mat4 far = Mat4::translate({0, 0, 1e6f});
    std::copy(far.m, far.m + 16, one.model);
    std::fill(one.color, one.color + 4, 1.f);
    RenderStats ignored;
    ensureShadowMap(SceneView{}.shadowMapSize);
    if (shadowOk_) {
        gl::BindFramebuffer(GL_FRAMEBUFFER, frameFbo_[0]);
        gl::Viewport(0, 0, 1, 1);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LESS);
        gl::DepthMask(GL_TRUE);
        gl::UseProgram(depth_.id);
        cullBackFaces(true);
        drawInstances(*cube, &one, 1, false, ignored);
        skins_.warm(skinnedDepth_.id, depth_.id, true);
        gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    gl::Viewport(0, 0, 1, 1);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, frameTex_[0]);
    gl::UseProgram(water_.id);
    gl::Uniform1i(water_.loc("uShadowMap"), 0);
    gl::UseProgram(main_.id);
    gl::Uniform1i(main_.loc("uShadowMap"), 0);
    for (int pass = 0; pass < 3; ++pass) {  // opaque, see-through, water
        const bool blended = pass > 0;
        if (pass == 2) gl::UseProgram(water_.id);
        cullBackFaces(!blended);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LESS);
        gl::DepthMask(blended ? GL_FALSE : GL_TRUE);
        if (blended) {
            gl::Enable(GL_BLEND);
            gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        drawInstances(*cube, &one, 1, false, ignored);
        if (pass < 2) skins_.warm(skinned_.id, main_.id, false);
        gl::Disable(GL_BLEND);
    }
    bakeSky(SceneView{}.sunDirection, {0.72f, 0.8f, 0.78f});
    gl::Viewport(0, 0, 1, 1);
    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LEQUAL);
    gl::DepthMask(GL_FALSE);
    gl::UseProgram(sky_.id);
    gl::ActiveTexture(GL_TEXTURE1);
    gl::BindTexture(GL_TEXTURE_2D, skyTex_);
    gl::Uniform1i(sky_.loc("uSky"), 1);
    float whole[10];
    skyRegion(Mat4::identity(), -1.f, whole);
    gl::Uniform2fv(sky_.loc("uCorner"), 5, whole);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindVertexArray(skyVao_);
    gl::DrawArrays(GL_TRIANGLE_FAN, 0, 4);
    gl::DepthMask(GL_TRUE);
    gl::DepthFunc(GL_LESS);
    gl::Finish();
    gl::BindVertexArray(0);
    gl::UseProgram(0);
}

const Renderer::GpuMesh* Renderer::mesh(const std::string& name) {
    auto it = meshes_.find(name);
    if (it != meshes_.end()) return &it->second;
    const MeshData* data = primitiveMesh(name);
    if (!data) return nullptr;
    GpuMesh m;
    m.first = meshBuffer_.used;
    m.count = static_cast<int>(data->vertices.size());
    m.data = data;
    reserveMeshBuffer(meshBuffer_.used + m.count);
    // Vertices are read when a draw is made, so writing after the ones drawn waits for nothing.
    gl::BindBuffer(GL_ARRAY_BUFFER, meshBuffer_.vbo);
    gl::BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(m.first * sizeof(Vertex)),
                      static_cast<GLsizeiptr>(m.count * sizeof(Vertex)), data->vertices.data());
    meshBuffer_.used += m.count;
    return &(meshes_[name] = m);
}

void Renderer::reserveMeshBuffer(int vertices) {
    MeshBuffer& b = meshBuffer_;
    if (vertices <= b.capacity) return;
    const int capacity = std::max({vertices, b.capacity * 2, 1 << 16});
    unsigned vbo = 0;
    gl::GenBuffers(1, &vbo);
    gl::BindBuffer(GL_COPY_WRITE_BUFFER, vbo);
    gl::BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(Vertex)), nullptr,
                   GL_STATIC_DRAW);
    if (b.vbo) {
        gl::BindBuffer(GL_COPY_READ_BUFFER, b.vbo);
        gl::CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                              static_cast<GLsizeiptr>(b.used * sizeof(Vertex)));
        gl::DeleteBuffers(1, &b.vbo);
    }
    b.vbo = vbo, b.capacity = capacity;
    gl::BindVertexArray(b.vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, b.vbo);
    setupVertexLayout();
    bindInstanceLayout();
    gl::BindVertexArray(0);
}

void Renderer::ensureShadowMap(int size) {
    if (frameFbo_[0] && size == shadowSize_) return;
    for (unsigned* fbo : {&frameFbo_[0], &frameFbo_[1], &keptShadowFbo_, &spareShadowFbo_})
        if (*fbo) gl::DeleteFramebuffers(1, fbo), *fbo = 0;
    for (unsigned* tex : {&frameTex_[0], &frameTex_[1], &keptShadowTex_, &spareShadowTex_})
        if (*tex) gl::DeleteTextures(1, tex), *tex = 0;
    shadowSize_ = size;
    shadowSchedule_.forget();
    ++keptVersion_;
    shadowOk_ = true;
    for (auto [fbo, tex] :
         {std::pair{&frameFbo_[0], &frameTex_[0]}, std::pair{&frameFbo_[1], &frameTex_[1]},
          std::pair{&keptShadowFbo_, &keptShadowTex_}, std::pair{&spareShadowFbo_, &spareShadowTex_}}) {
        gl::GenTextures(1, tex);
        gl::BindTexture(GL_TEXTURE_2D, *tex);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                       nullptr);
        // Compared in the sampler and filtered: one lookup gives a soft 2x2 edge.
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const float border[4] = {1, 1, 1, 1};
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        gl::TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        gl::GenFramebuffers(1, fbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, *fbo);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, *tex, 0);
        gl::DrawBuffer(GL_NONE);
        gl::ReadBuffer(GL_NONE);
        shadowOk_ = shadowOk_ && gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::addItem(const DrawItem& item, bool shadowPass) {
    if (skins_.add(item, shadowPass)) return;  // a skinned character, drawn with the others of its model
    const Mat4 base = skins_.placed(item, placement(item));
    // Far off ground: where a cell of it covers fewer pixels than this, its coarser mesh (at 1280x720
    // with the usual 60 degrees, from about 80 m of 2 m cells; the same look at every window size).
    constexpr float kFarCellPixels = 16;
    const Model& drawn =
        item.far && item.farSpan * pixelsPerRadian_ < kFarCellPixels ? *item.far : *item.model;
    for (const ModelPart& p : drawn.parts) {
        // Water planes use the fine grid so that the waves can move it; the shadow map and far
        // objects take coarser meshes where there are some.
        const bool coarse = shadowPass || item.distance > kCoarseBeyond;
        const GpuMesh* m = mesh(item.water && p.mesh == "plane" ? std::string("water")
                                : coarse                        ? coarserMesh(p.mesh)
                                                                : p.mesh);
        if (!m) continue;
        auto [slot, fresh] = batchIndex_.try_emplace(m, batchIndex_.size());
        if (fresh) {
            if (batches_.size() <= slot->second) batches_.emplace_back();
            batches_[slot->second].mesh = m;
            batches_[slot->second].instances.clear();
        }
        Instance inst;
        const Mat4 model =
            base * (p.limb == Limb::None ? p.local : limbTransform(drawn, p.limb, item.pose) * p.local);
        std::copy(model.m, model.m + 16, inst.model);
        const Color c = shadowPass ? Color{1, 1, 1, 1} : roleColor(item, p);
        inst.color[0] = c.r * item.tint.r, inst.color[1] = c.g * item.tint.g,
        inst.color[2] = c.b * item.tint.b;
        inst.color[3] = item.water ? 0.82f : (item.transparent ? item.main.a : 1.f);
        inst.flash = shadowPass ? 0.f : item.flash;
        batches_[slot->second].instances.push_back(inst);
    }
}

void Renderer::flushBatches(bool shadowPass, RenderStats& stats) {
    auto lone = [&](std::size_t i) { return batches_[i].instances.size() == 1; };
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&batches_[a].instances[0], &batches_[b].instances[0], sizeof(Instance)) == 0;
    };
    for (std::size_t i = 0; i < batchIndex_.size();) {
        const Batch& b = batches_[i];
        // Meshes drawn once each with the same instance (the chunks of one ground): one draw.
        std::size_t end = i + 1;
        if (lone(i))
            while (end < batchIndex_.size() && lone(end) && same(i, end)) ++end;
        if (end > i + 1) {
            firsts_.clear(), counts_.clear();
            for (std::size_t k = i; k < end; ++k) {
                firsts_.push_back(batches_[k].mesh->first), counts_.push_back(batches_[k].mesh->count);
                if (capture_ && !shadowPass) captureInstances(*batches_[k].mesh, b.instances.data(), 1);
                stats.triangles += batches_[k].mesh->count / 3;
            }
            gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
            gl::BufferData(GL_ARRAY_BUFFER, sizeof(Instance), b.instances.data(), GL_STREAM_DRAW);
            gl::BindVertexArray(meshBuffer_.vao);
            gl::MultiDrawArrays(GL_TRIANGLES, firsts_.data(), counts_.data(),
                                static_cast<int>(firsts_.size()));
            stats.drawCalls++;
        } else if (!b.instances.empty()) {
            drawInstances(*b.mesh, b.instances.data(), static_cast<int>(b.instances.size()), !shadowPass,
                          stats);
        }
        i = end;
    }
    batchIndex_.clear();
    if (shadowPass)
        skins_.flush(skinnedDepth_.id, depth_.id, true, stats, nullptr);
    else
        skins_.flush(skinned_.id, main_.id, false, stats, capture_);
}

void Renderer::captureInstances(const GpuMesh& m, const Instance* inst, int n) {
    for (int i = 0; i < n; ++i) {
        Mat4 model;
        std::copy(inst[i].model, inst[i].model + 16, model.m);
        capture(m.data->vertices, model);
    }
}

void Renderer::drawInstances(const GpuMesh& m, const Instance* inst, int n, bool capturing,
                             RenderStats& stats) {
    if (capture_ && capturing) captureInstances(m, inst, n);
    gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Instance)), inst, GL_STREAM_DRAW);
    gl::BindVertexArray(meshBuffer_.vao);
    gl::DrawArraysInstanced(GL_TRIANGLES, m.first, m.count, n);
    stats.drawCalls++;
    stats.triangles += m.count / 3 * n;
}

void Renderer::drawItem(const DrawItem& item, RenderStats& stats) {
    addItem(item, false);
    flushBatches(false, stats);
}

void Renderer::capture(const std::vector<Vertex>& verts, const Mat4& model) {
    for (const Vertex& v : verts) {
        const Vec3 p = model.point({v.px, v.py, v.pz});
        capture_->insert(capture_->end(), {p.x, p.y, p.z});
    }
}

void Renderer::drawDynamic(const std::vector<Vertex>& verts, RenderStats& stats, float alpha) {
    if (verts.empty()) return;
    if (capture_) capture(verts, Mat4::identity());
    Instance one{};
    const Mat4 id;
    std::copy(id.m, id.m + 16, one.model);
    std::fill(one.color, one.color + 3, 1.f);
    one.color[3] = alpha;
    gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    gl::BufferData(GL_ARRAY_BUFFER, sizeof one, &one, GL_STREAM_DRAW);
    gl::BindVertexArray(dynamic_.vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, dynamic_.vbo);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(Vertex)), verts.data(),
                   GL_STREAM_DRAW);
    gl::DrawArraysInstanced(GL_TRIANGLES, 0, static_cast<int>(verts.size()), 1);
    stats.drawCalls++;
    stats.triangles += static_cast<int>(verts.size() / 3);
}

void Renderer::drawWorldUi(const SceneView& view, RenderStats& stats) {
    // Unlit plates, farthest first, each layer over the one before. They test depth against the
    // scene (a tree or a hill in front hides them) but write none, so the layers never fight.
    if (view.worldUi.empty()) return;
    std::vector<const WorldUiItem*> items;
    for (const WorldUiItem& w : view.worldUi) items.push_back(&w);
    std::sort(items.begin(), items.end(),
              [](const WorldUiItem* a, const WorldUiItem* b) { return a->distance > b->distance; });
    gl::Uniform1f(main_.loc("uEmissive"), 1);
    gl::DepthFunc(GL_LEQUAL);
    for (const WorldUiItem* w : items)
        for (std::size_t k = 0; k < w->layers.size(); ++k)
            drawDynamic(worldUiPlate(*w, k, view.camera), stats, w->layers[k].color.a);
    gl::DepthFunc(GL_LESS);
    gl::Uniform1f(main_.loc("uEmissive"), 0);
}

Mat4 Renderer::sunBox(const SceneView& view, Vec3 focus) const {
    // Round the eye the shadow distance every way, so turning needs no new box.
    const float extent = std::clamp(view.shadowDistance, 30.f, 60.f);
    const Quat lrot = Quat::lookRotation(
        view.sunDirection, std::fabs(view.sunDirection.y) > 0.95f ? Vec3::forward() : Vec3::up());
    const Mat4 lview = Mat4::view(focus - view.sunDirection * 80.f, lrot);
    return Mat4::ortho(-extent, extent, -extent, extent, 1, 200) * lview;
}

uint64_t Renderer::gatherCasters(const SceneView& view, Vec3 focus, const Mat4& lightVP,
                                 std::vector<Caster>& stills, std::vector<std::size_t>* movers) const {
    // The key over the still casters: the box, and each one's mesh and placement. It adds up one
    // hash per caster, so it does not depend on the items' order (nearest the eye first, which
    // changes as the eye moves), only on the set and the placements.
    auto hash = [](uint64_t h, const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        return h;
    };
    const Frustum lightBox(lightVP);
    uint64_t key = hash(1469598103934665603ull, lightVP.m, sizeof lightVP.m);
    stills.clear();
    if (movers) movers->clear();
    for (std::size_t i : order_) {
        const DrawItem& it = view.items[i];
        if (!it.castShadows || (it.transparent && !it.faded) ||
            distance(it.world.point({}), focus) > view.shadowDistance + 40 ||
            !lightBox.intersects(spheres_[i]))
            continue;
        if (it.model->animated || it.carrier) {  // characters, and what they may carry
            if (movers) movers->push_back(i);
            continue;
        }
        const Mat4 w = placement(it);
        const uint64_t h = hash(hash(1469598103934665603ull, &it.model, sizeof it.model), w.m, sizeof w.m);
        stills.push_back({h, i});
        key += h;
    }
    return key;
}

void Renderer::drawCasters(const SceneView& view, const std::vector<Caster>& casters, std::size_t begin,
                           std::size_t end, RenderStats& stats) {
    for (std::size_t k = begin; k < end; ++k) addItem(view.items[casters[k].item], true);
    flushBatches(true, stats);
}

TexelRect Renderer::moverTexels(const SceneView& view, const Mat4& lightVP) {
    moverSpheres_.clear();
    for (std::size_t i : movers_) {
        const DrawItem& it = view.items[i];
        if (skins_.bounds(it, moverSpheres_)) continue;
        if (it.owner && skins_.modelFor(it.model->name)) return {0, 0, shadowSize_, shadowSize_};  // unknown
        // As addItem draws it in the shadow pass.
        const Mat4 base = skins_.placed(it, placement(it));
        for (const ModelPart& p : it.model->parts) {
            const GpuMesh* m =
                mesh(it.water && p.mesh == "plane" ? std::string("water") : coarserMesh(p.mesh));
            if (!m) continue;
            auto [at, fresh] = meshSpheres_.try_emplace(m->data);
            if (fresh) {
                Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
                for (const Vertex& v : m->data->vertices) {
                    lo = {std::min(lo.x, v.px), std::min(lo.y, v.py), std::min(lo.z, v.pz)};
                    hi = {std::max(hi.x, v.px), std::max(hi.y, v.py), std::max(hi.z, v.pz)};
                }
                at->second = {(lo + hi) * 0.5f, length(hi - lo) * 0.5f};
            }
            const Mat4 model =
                base * (p.limb == Limb::None ? p.local : limbTransform(*it.model, p.limb, it.pose) * p.local);
            moverSpheres_.push_back(transformed(at->second, model));
        }
    }
    return shadowTexels(moverSpheres_, lightVP, shadowSize_);
}

void Renderer::drawSpare(const SceneView& view, const SpareSlice& spare, int width, int height,
                         RenderStats& stats) {
    if (!spare.begin && spare.slice.end <= spare.slice.begin) return;
    // Depth is order-free: a map drawn in slices over several frames comes out as drawn at once.
    // Drawn after the scene, the slice is not among what the first draw sampling this frame's map
    // waits for; the map is first used in a later frame.
    gl::BindFramebuffer(GL_FRAMEBUFFER, spareShadowFbo_);
    gl::Viewport(0, 0, shadowSize_, shadowSize_);
    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LESS);
    gl::Enable(GL_POLYGON_OFFSET_FILL);
    gl::PolygonOffset(2.f, 4.f);
    cullBackFaces(true);
    if (spare.begin) gl::Clear(GL_DEPTH_BUFFER_BIT);
    // Still casters are never skinned: the plain depth program draws them all.
    gl::UseProgram(depth_.id);
    gl::UniformMatrix4fv(depth_.loc("uLightVP"), 1, GL_FALSE, spare.lightVP.m);
    drawCasters(view, spareStills_, spare.slice.begin, spare.slice.end, stats);
    stats.spareCasters += static_cast<int>(spare.slice.end - spare.slice.begin);
    cullBackFaces(false);
    gl::Disable(GL_POLYGON_OFFSET_FILL);
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::Viewport(0, 0, width, height);
}

void Renderer::prepare(const SceneView& view) {
    if (!ready_) return;
    if (!view.contentDir.empty()) skins_.load(view.contentDir + "/models");
    if (!primitivesUp_)
        for (const std::string& name : primitiveMeshNames()) mesh(name);
    primitivesUp_ = true;
    for (const DrawItem& item : view.items) {
        if (!item.model || (item.owner && skins_.modelFor(item.model->name))) continue;
        if (item.far)
            for (const ModelPart& p : item.far->parts) mesh(p.mesh);
        for (const ModelPart& p : item.model->parts) {
            if (item.water && p.mesh == "plane") {
                mesh("water");
                continue;
            }
            mesh(p.mesh);
            mesh(coarserMesh(p.mesh));
        }
    }
}

RenderStats Renderer::draw(const SceneView& view, int width, int height, float time,
                           const std::function<void()>& meanwhile) {
    RenderStats stats;
    if (!ready_ || width <= 0 || height <= 0) return stats;
    const CameraView& cam = view.camera;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const Mat4 viewProj = cam.projection(aspect) * cam.view();
    pixelsPerRadian_ = static_cast<float>(height) / 2 / std::tan(cam.fov * 3.14159265f / 360);
    const Vec3 fogColor{0.72f, 0.8f, 0.78f};
    const float fogDensity = 1.f / std::max(60.f, cam.farZ * 0.75f);
    if (!view.contentDir.empty()) skins_.load(view.contentDir + "/models");
    skins_.prepare(view, time);

    // Fallback ground for scenes that bring none: a wide jungle floor under the camera.
    std::vector<DrawItem> extra;
    if (cam.found && !view.hasGround) {
        DrawItem g;
        g.model = modelFor("terrain");
        float sx = std::round(cam.eye.x / 10) * 10, sz = std::round(cam.eye.z / 10) * 10;
        g.world = Mat4::translate({sx, -0.02f, sz}) * Mat4::scale({60, 1, 60});
        g.main = {0.3f, 0.52f, 0.2f, 1};
        g.castShadows = false;
        g.ground = true;
        extra.push_back(g);
    }

    // What the camera can see, nearest first (the depth test then rejects what lies behind before
    // it is shaded), and what lies in the sun's box around the view for the shadow pass.
    const Frustum viewFrustum(viewProj);
    order_.clear();
    for (std::size_t i = 0; i < view.items.size(); ++i) order_.push_back(i);
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return view.items[a].distance < view.items[b].distance; });
    spheres_.resize(view.items.size());
    for (std::size_t i = 0; i < view.items.size(); ++i)
        spheres_[i] = transformed(modelBounds(*view.items[i].model), placement(view.items[i]));
    visible_.clear();
    for (std::size_t i : order_) {
        if (viewFrustum.intersects(spheres_[i]))
            visible_.push_back(i);
        else
            stats.culled++;
    }

    // The frame is cleared before the shadow pass. The first draw that samples this frame's shadow
    // map waits until the rasteriser has finished everything queued (the map is still a target of a
    // queued pass); a clear queued before the map's passes is done by then, not begun.
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::Viewport(0, 0, width, height);
    gl::DepthMask(GL_TRUE);
    gl::ClearColor(fogColor.x, fogColor.y, fogColor.z, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Shadow pass: an orthographic box along the sun around what the camera looks at.
    Mat4 lightVP;
    SpareSlice spare;
    if (view.shadows && cam.found) ensureShadowMap(view.shadowMapSize);
    const bool shadows = view.shadows && cam.found && shadowOk_;
    if (shadows) {
        const Vec3 focus = shadowSchedule_.follow(cam.eye);
        lightVP = sunBox(view, focus);
        const uint64_t key = gatherCasters(view, focus, lightVP, stills_, &movers_);
        for (Program* p : {&skinnedDepth_, &depth_}) {
            gl::UseProgram(p->id);
            gl::UniformMatrix4fv(p->loc("uLightVP"), 1, GL_FALSE, lightVP.m);
        }
        gl::Viewport(0, 0, shadowSize_, shadowSize_);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LESS);
        gl::DepthMask(GL_TRUE);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonOffset(2.f, 4.f);
        cullBackFaces(true);
        // Slices of a spare map follow its casters' own order, which the items' order does not change.
        auto byHash = [](std::vector<Caster>& casters) {
            std::sort(casters.begin(), casters.end(),
                      [](const Caster& a, const Caster& b) { return a.hash < b.hash; });
        };
        ShadowSchedule::Slice rest;
        stats.kept = shadowSchedule_.kept(key, rest);
        switch (stats.kept) {
            case ShadowSchedule::Kept::Keep:
                break;
            case ShadowSchedule::Kept::Swap:
                stats.spareCasters += static_cast<int>(rest.end - rest.begin);
                if (rest.end > rest.begin) {
                    byHash(stills_);
                    gl::BindFramebuffer(GL_FRAMEBUFFER, spareShadowFbo_);
                    drawCasters(view, stills_, rest.begin, rest.end, stats);
                }
                std::swap(keptShadowFbo_, spareShadowFbo_);
                std::swap(keptShadowTex_, spareShadowTex_);
                ++keptVersion_;
                break;
            case ShadowSchedule::Kept::Redraw:
                gl::BindFramebuffer(GL_FRAMEBUFFER, keptShadowFbo_);
                gl::Clear(GL_DEPTH_BUFFER_BIT);
                drawCasters(view, stills_, 0, stills_.size(), stats);
                ++keptVersion_;
                break;
        }
        // A share of the spare map of the box the eye heads into, drawn after the scene (see
        // drawSpare).
        Vec3 next;
        if (shadowSchedule_.ahead(next)) {
            spare.lightVP = sunBox(view, next);
            const uint64_t nextKey = gatherCasters(view, next, spare.lightVP, spareStills_, nullptr);
            spare.begin = shadowSchedule_.beginSpare(next, nextKey, spareStills_.size());
            spare.slice = shadowSchedule_.nextSlice();
            if (spare.begin || spare.slice.end > spare.slice.begin) byHash(spareStills_);
        }
        // This frame's map: the kept one (copied again where it differs), then what moves, which
        // draws nothing outside the texels that the next copy into this map restores.
        const int f = frameMap_ ^= 1;
        const TexelRect whole{0, 0, shadowSize_, shadowSize_};
        const TexelRect stale = frameKept_[f] == keptVersion_ ? frameMovers_[f] : whole;
        const TexelRect moving = moverTexels(view, lightVP);
        if (!stale.empty()) {
            stats.copiedTexels = (stale.x1 - stale.x0) * (stale.y1 - stale.y0);
            gl::BindFramebuffer(GL_READ_FRAMEBUFFER, keptShadowFbo_);
            gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, frameFbo_[f]);
            gl::BlitFramebuffer(stale.x0, stale.y0, stale.x1, stale.y1, stale.x0, stale.y0, stale.x1,
                                stale.y1, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        }
        frameKept_[f] = keptVersion_;
        frameMovers_[f] = moving;
        gl::BindFramebuffer(GL_FRAMEBUFFER, frameFbo_[f]);
        gl::Enable(GL_SCISSOR_TEST);
        gl::Scissor(moving.x0, moving.y0, moving.x1 - moving.x0, moving.y1 - moving.y0);
        for (std::size_t i : movers_) addItem(view.items[i], true);
        flushBatches(true, stats);
        gl::Disable(GL_SCISSOR_TEST);
        gl::Flush();  // the map is drawn from now, while what follows is made
        cullBackFaces(false);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
        stats.shadowPass = true;
    }

    // What the main pass draws from vertices made here, made while the rasteriser draws the shadow
    // map (the first draw that samples the map waits for it).
    grass_.clear(), ribbon_.clear(), chips_.clear();
    if (cam.found) {
        buildGrass(view, viewFrustum, time, grass_);
        buildRibbons(view, time, ribbon_);
        buildChips(view, time, chips_);
    }
    stats.grassVertices = static_cast<int>(grass_.size());
    if (meanwhile) meanwhile();

    bakeSky(view.sunDirection, fogColor);
    gl::Viewport(0, 0, width, height);
    gl::Disable(GL_CULL_FACE);
    gl::Disable(GL_BLEND);
    const Mat4 invVP = inverse(cam.projection(aspect) * Mat4::view({}, cam.rotation));
    // Below the horizon the floor and the hills cover the view: the sky is drawn from a little
    // under it up (the whole screen when there is no scene camera).
    float corners[10];
    const int cornerCount = skyRegion(invVP, cam.found ? -0.25f : -1.f, corners);
    auto drawSky = [&] {
        if (cornerCount < 3) return;
        // Only where nothing opaque was drawn: the sky sits at the far end of the depth range.
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LEQUAL);
        gl::DepthMask(GL_FALSE);
        gl::UseProgram(sky_.id);
        gl::UniformMatrix4fv(sky_.loc("uInvViewProj"), 1, GL_FALSE, invVP.m);
        gl::ActiveTexture(GL_TEXTURE1);
        gl::BindTexture(GL_TEXTURE_2D, skyTex_);
        gl::Uniform1i(sky_.loc("uSky"), 1);
        gl::ActiveTexture(GL_TEXTURE0);
        gl::Uniform2fv(sky_.loc("uCorner"), 5, corners);
        gl::BindVertexArray(skyVao_);
        gl::DrawArrays(GL_TRIANGLE_FAN, 0, cornerCount);
        stats.drawCalls++;
        gl::DepthFunc(GL_LESS);
    };
    if (!cam.found) {
        drawSky();
        gl::DepthMask(GL_TRUE);
        gl::BindVertexArray(0);
        gl::UseProgram(0);
        return stats;
    }

    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LESS);
    gl::DepthMask(GL_TRUE);
    Vec3 sc{view.sunColor.r * view.sunIntensity, view.sunColor.g * view.sunIntensity,
            view.sunColor.b * view.sunIntensity};
    for (Program* p : {&skinned_, &water_, &main_}) {
        gl::UseProgram(p->id);
        gl::UniformMatrix4fv(p->loc("uViewProj"), 1, GL_FALSE, viewProj.m);
        gl::UniformMatrix4fv(p->loc("uLightVP"), 1, GL_FALSE, lightVP.m);
        gl::Uniform3f(p->loc("uSunDir"), view.sunDirection.x, view.sunDirection.y, view.sunDirection.z);
        gl::Uniform3f(p->loc("uSunColor"), sc.x, sc.y, sc.z);
        gl::Uniform3f(p->loc("uEye"), cam.eye.x, cam.eye.y, cam.eye.z);
        gl::Uniform3f(p->loc("uFogColor"), fogColor.x, fogColor.y, fogColor.z);
        gl::Uniform1f(p->loc("uFogDensity"), fogDensity);
        gl::Uniform1f(p->loc("uEmissive"), 0);
        gl::Uniform1i(p->loc("uShadows"), shadows ? 1 : 0);
        gl::Uniform1f(p->loc("uTime"), time);
        gl::Uniform1i(p->loc("uShadowMap"), 0);
    }
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, frameTex_[frameMap_]);

    // Opaque models: every part of one mesh in one instanced draw, nearest objects first.
    // The wide floors go last: where something stands in front, their pixels fail the depth test
    // before they are shaded.
    cullBackFaces(true);
    for (bool ground : {false, true}) {
        for (std::size_t i : visible_)
            if (!view.items[i].transparent && view.items[i].ground == ground) addItem(view.items[i], false);
        if (ground)
            for (const DrawItem& it : extra) addItem(it, false);
        flushBatches(false, stats);
        // A software rasteriser starts on what it was given only at a flush: the models are drawn
        // while the ground is set up, and the ground while the rest of the frame is. More flushes
        // cost its threads more than they overlap.
        gl::Flush();
    }
    cullBackFaces(false);

    // Grass (built before the opaque pass).
    drawDynamic(grass_, stats);

    // Guidance lines (built before the opaque pass).
    if (!ribbon_.empty()) {
        gl::Uniform1f(main_.loc("uEmissive"), 0.7f);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonOffset(-1.f, -2.f);
        drawDynamic(ribbon_, stats);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
    }

    // Particles and bursts (built before the opaque pass).
    if (!chips_.empty()) {
        gl::Uniform1f(main_.loc("uEmissive"), 0.5f);
        drawDynamic(chips_, stats);
    }

    gl::Uniform1f(main_.loc("uEmissive"), 0);
    drawSky();

    // See-through models, then water (a wavy surface with sky reflections), farthest first, blended
    // over what lies under them.
    gl::Enable(GL_BLEND);
    gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::DepthMask(GL_FALSE);
    for (bool water : {false, true}) {
        gl::UseProgram(water ? water_.id : main_.id);
        for (auto it = visible_.rbegin(); it != visible_.rend(); ++it) {
            const DrawItem& item = view.items[*it];
            if (item.transparent && item.water == water) drawItem(item, stats);
        }
    }
    gl::UseProgram(main_.id);
    drawWorldUi(view, stats);
    gl::DepthMask(GL_TRUE);
    gl::Disable(GL_BLEND);
    drawSpare(view, spare, width, height, stats);
    gl::BindVertexArray(0);
    gl::UseProgram(0);
    return stats;
}

}  // namespace canopy::render
