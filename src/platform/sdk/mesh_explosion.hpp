#pragma once
// The mesh-explosion facility: shatters a scene object into fragments that fly apart, fall, come to
// rest on the level of the object's base and despawn. The object itself is destroyed at the end of
// the frame. Fragments are scene roots of the active scene, untagged, each a small box with the
// look (material and colour) of the object's first mesh renderer, a solid box collider on a
// kinematic body (so they touch level geometry and other objects, never each other) and a
// MeshFragment driving it.
//
// The shattered object may carry a MeshExplosion component with its tuning; without one the
// defaults of MeshExplosion apply. Directions and speeds come from the engine's seeded random source.
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

// Tuning of the explosion of the object it sits on (optional).
class MeshExplosion : public Component {
  public:
    int fragments = 12;      // how many pieces (1..64)
    float pieceSize = 0.5f;  // edge length of a piece, metres
    float speed = 6;         // outward speed, metres per second
    float lift = 4;          // extra upward speed, metres per second
    float spin = 360;        // top spin rate, degrees per second
    float despawnTime = 3;   // lifetime of a piece, seconds
    float height = 4;        // the pieces start spread over this height above the object's base

    static void reflect(TypeBuilder<MeshExplosion>& t);
};

// One flying piece: ballistic motion under gravity in scaled time until it rests on `groundY`.
class MeshFragment : public Component {
  public:
    Vec3 velocity;
    Vec3 spinAxis = Vec3::up();
    float spinRate = 0;  // degrees per second
    float gravity = 9.81f;
    float groundY = 0;
    bool resting = false;

    void update() override;
    static void reflect(TypeBuilder<MeshFragment>& t);
};

// Shatters `target` (see the top of this file). Returns the fragments made; the target is destroyed
// either way. A target already being destroyed makes no fragments.
std::vector<GameObject*> explodeMesh(GameObject& target);

}  // namespace canopy
