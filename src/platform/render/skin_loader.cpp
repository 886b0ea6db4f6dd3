/*
 * Turns a model file into a SkinnedModel through Assimp, mirroring positions, rotations and
 * matrices on x as they are copied. The node tree is walked first, because bones and animation
 * channels are then tied to nodes by name through nodeIndex. Meshes with bones follow, giving
 * palette slots and unindexed, flat shaded triangles, then the clips and the bounds. It all
 * gathers in a local model that is moved to the caller only at the end, so an early failure leaves
 * the caller's model alone.
 */
#include "platform/render/skin_loader.hpp"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <filesystem>
#include <functional>
#include <map>

namespace canopy::render {

namespace {

// glTF to the game: x mirrored.
Vec3 in(aiVector3D v) { return {-v.x, v.y, v.z}; }
// Mirroring x turns rotations about y and z the other way and leaves those about x alone: 90
// degrees about y becomes -90, 90 about x stays 90.
Quat in(aiQuaternion q) { return {q.x, -q.y, -q.z, q.w}; }
// The mirror is applied on both sides of the matrix, so an entry changes sign when exactly one of
// its row and column is 0. The x translation at (0, 3) flips, as it does for a plain vector, while
// (0, 0) is negated twice and stays.
Mat4 in(const aiMatrix4x4& a) {
    Mat4 m;
    const float rows[4][4] = {{a.a1, a.a2, a.a3, a.a4},
                              {a.b1, a.b2, a.b3, a.b4},
                              {a.c1, a.c2, a.c3, a.c4},
                              {a.d1, a.d2, a.d3, a.d4}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.at(r, c) = ((r == 0) != (c == 0)) ? -rows[r][c] : rows[r][c];
    return m;
}

// The whole name must match, in any letter case: "Skin" gives Skin, but "skin.001" or an empty
// name gives Fixed.
ColorRole roleOf(const std::string& material) {
    std::string k = material;
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (k == "main") return ColorRole::Main;
    if (k == "shade") return ColorRole::Shade;
    if (k == "skin") return ColorRole::Skin;
    return ColorRole::Fixed;
}

}  // namespace

bool loadSkinnedModel(const std::string& path, SkinnedModel& out, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file");
    Assimp::Importer importer;
    const aiScene* sc = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_LimitBoneWeights | aiProcess_ValidateDataStructure);
    if (!sc) return fail(importer.GetErrorString());
    if ((sc->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !sc->mRootNode || sc->mNumMeshes == 0)
        return fail("holds no complete mesh");

    SkinnedModel m;
    m.name = std::filesystem::path(path).stem().string();
    // Nodes, parents first.
    std::map<std::string, int> nodeIndex;
    // A node takes its index before its children are visited, so a parent's index is below its
    // children's. paletteOf relies on that to finish in one pass.
    std::function<void(const aiNode*, int)> walk = [&](const aiNode* n, int parent) {
        SkinNode node;
        node.name = n->mName.C_Str();
        node.parent = parent;
        aiVector3D s, t;
        aiQuaternion r;
        n->mTransformation.Decompose(s, r, t);
        node.rest.t = in(t);
        node.rest.r = in(r);
        // Scale lies along the node's own axes and has no direction, so the mirror leaves it as it
        // is.
        node.rest.s = {s.x, s.y, s.z};
        const int self = static_cast<int>(m.nodes.size());
        // emplace keeps the first node of a name; a later namesake still enters the node list, but
        // bones and channels bind to the first.
        nodeIndex.emplace(node.name, self);
        m.nodes.push_back(node);
        for (unsigned c = 0; c < n->mNumChildren; ++c) walk(n->mChildren[c], self);
    };
    walk(sc->mRootNode, -1);

    // Bones (shared by name across the meshes) and the weighted vertices, a material per mesh.
    std::map<std::string, int> boneIndex;
    int unweighted = 0;
    for (unsigned mi = 0; mi < sc->mNumMeshes; ++mi) {
        const aiMesh* mesh = sc->mMeshes[mi];
        if (!mesh->HasBones()) continue;
        const aiMaterial* mat =
            mesh->mMaterialIndex < sc->mNumMaterials ? sc->mMaterials[mesh->mMaterialIndex] : nullptr;
        aiString matName;
        aiColor4D color(1, 1, 1, 1);
        if (mat) {
            mat->Get(AI_MATKEY_NAME, matName);
            if (mat->Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS) mat->Get(AI_MATKEY_COLOR_DIFFUSE, color);
        }
        const ColorRole role = roleOf(matName.C_Str());
        struct Influence {
            int bone[4] = {0, 0, 0, 0};
            float weight[4] = {0, 0, 0, 0};
            int n = 0;
        };
        std::vector<Influence> inf(mesh->mNumVertices);
        for (unsigned bi = 0; bi < mesh->mNumBones; ++bi) {
            const aiBone* bone = mesh->mBones[bi];
            const std::string name = bone->mName.C_Str();
            auto node = nodeIndex.find(name);
            if (node == nodeIndex.end()) return fail("bone " + name + " has no node");
            // The candidate slot is the next free one in the palette. A bone already seen through
            // another mesh keeps its slot and the inverse bind matrix of the mesh that named it
            // first.
            auto [it, fresh] = boneIndex.try_emplace(name, static_cast<int>(m.boneNode.size()));
            if (fresh) {
                if (static_cast<int>(m.boneNode.size()) >= kMaxBones)
                    return fail("more than " + std::to_string(kMaxBones) + " bones");
                m.boneNode.push_back(node->second);
                m.inverseBind.push_back(in(bone->mOffsetMatrix));
            }
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& vw = bone->mWeights[w];
                if (vw.mVertexId >= mesh->mNumVertices || vw.mWeight <= 0) continue;
                Influence& f = inf[vw.mVertexId];
                // At most four influences fit a vertex; further ones are dropped, and the division
                // by total further down makes up for the lost weight.
                if (f.n < 4) f.bone[f.n] = it->second, f.weight[f.n] = vw.mWeight, ++f.n;
            }
        }
        for (unsigned fi = 0; fi < mesh->mNumFaces; ++fi) {
            const aiFace& face = mesh->mFaces[fi];
            if (face.mNumIndices != 3) continue;
            // Flat shaded: the face's own normal (the corners wind the other way once mirrored).
            const unsigned idx[3] = {face.mIndices[0], face.mIndices[2], face.mIndices[1]};
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) p[k] = in(mesh->mVertices[idx[k]]);
            Vec3 n = cross(p[1] - p[0], p[2] - p[0]);
            // The cross product's length is twice the triangle's area; near zero there is no
            // direction to normalize.
            if (lengthSq(n) < 1e-14f) continue;
            n = normalize(n);
            for (int k = 0; k < 3; ++k) {
                const Influence& f = inf[idx[k]];
                float total = 0;
                for (int j = 0; j < f.n; ++j) total += f.weight[j];
                if (total <= 0) ++unweighted;
                SkinVertex v{};
                v.px = p[k].x, v.py = p[k].y, v.pz = p[k].z;
                v.nx = n.x, v.ny = n.y, v.nz = n.z;
                // A Fixed material's colour goes into the vertices, while the other roles start
                // from white. Vertex colours then multiply either: 0.5 on a Fixed 0.5 gives 0.25.
                Color c = role == ColorRole::Fixed ? Color{color.r, color.g, color.b, 1} : Color{1, 1, 1, 1};
                if (mesh->HasVertexColors(0)) {
                    const aiColor4D vc = mesh->mColors[0][idx[k]];
                    c = {c.r * vc.r, c.g * vc.g, c.b * vc.b, 1};
                }
                v.r = c.r, v.g = c.g, v.b = c.b;
                // Written as the distance from Main in the enum, so Main is 0 and the values
                // follow the order of ColorRole.
                v.role = static_cast<float>(static_cast<int>(role) - static_cast<int>(ColorRole::Main));
                for (int j = 0; j < 4; ++j) {
                    v.joints[j] = static_cast<float>(f.bone[j]);
                    // Scaled to sum to 1: 0.6 and 0.2 become 0.75 and 0.25. Unused slots name bone
                    // 0 with weight 0.
                    v.weights[j] = total > 0 ? f.weight[j] / total : 0;
                }
                m.vertices.push_back(v);
            }
        }
    }
    if (m.boneNode.empty()) return fail("holds no skinned mesh (no bones)");
    if (m.vertices.empty()) return fail("holds no triangles");
    if (unweighted) return fail(std::to_string(unweighted) + " vertices carry no bone weight");

    for (unsigned ai = 0; ai < sc->mNumAnimations; ++ai) {
        const aiAnimation* a = sc->mAnimations[ai];
        // Times in the file are ticks; 25 a second is assumed where no rate is given, so 50 ticks
        // last 2 seconds.
        const double tps = a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25.0;
        Clip clip;
        clip.name = a->mName.C_Str();
        clip.key = clip.name;
        std::transform(clip.key.begin(), clip.key.end(), clip.key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        clip.duration = static_cast<float>(a->mDuration / tps);
        for (unsigned ci = 0; ci < a->mNumChannels; ++ci) {
            const aiNodeAnim* na = a->mChannels[ci];
            auto node = nodeIndex.find(na->mNodeName.C_Str());
            if (node == nodeIndex.end()) continue;
            Channel ch;
            ch.node = node->second;
            for (unsigned k = 0; k < na->mNumPositionKeys; ++k) {
                ch.tTimes.push_back(static_cast<float>(na->mPositionKeys[k].mTime / tps));
                ch.t.push_back(in(na->mPositionKeys[k].mValue));
            }
            for (unsigned k = 0; k < na->mNumRotationKeys; ++k) {
                ch.rTimes.push_back(static_cast<float>(na->mRotationKeys[k].mTime / tps));
                ch.r.push_back(in(na->mRotationKeys[k].mValue));
            }
            for (unsigned k = 0; k < na->mNumScalingKeys; ++k) {
                ch.sTimes.push_back(static_cast<float>(na->mScalingKeys[k].mTime / tps));
                const aiVector3D s = na->mScalingKeys[k].mValue;
                ch.s.push_back({s.x, s.y, s.z});
            }
            clip.channels.push_back(std::move(ch));
        }
        m.clips.push_back(std::move(clip));
    }

    // Bounds of the vertices as stored, before any pose. Reading vertices[0] depends on the empty
    // check above.
    m.boundsMin = m.boundsMax = {m.vertices[0].px, m.vertices[0].py, m.vertices[0].pz};
    for (const SkinVertex& v : m.vertices) {
        m.boundsMin = {std::min(m.boundsMin.x, v.px), std::min(m.boundsMin.y, v.py),
                       std::min(m.boundsMin.z, v.pz)};
        m.boundsMax = {std::max(m.boundsMax.x, v.px), std::max(m.boundsMax.y, v.py),
                       std::max(m.boundsMax.z, v.pz)};
    }
    out = std::move(m);
    return true;
}

}  // namespace canopy::render
