#include "platform/nav/nav_world.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/physics/height_field.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

namespace {

// Switched on in its own right and under every ancestor (valid while a scene is still being built).
bool activeChain(const GameObject& o) {
    for (const GameObject* p = &o; p; p = p->parent())
        if (!p->activeSelf()) return false;
    return true;
}

float yawOf(Quat q) { return q.eulerDegrees().y; }

// Under raised ground: the closing face's height over the floor (higher than any agent climbs, so
// it is not taken for a step up from the floor, lower than any agent stands), and how far at least
// it stays under the ground's surface (clear of the voxels' merging of nearby spans).
constexpr float kCaveCeiling = 0.8f;
constexpr float kCaveGap = 0.45f;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(Vec3 a, Vec3 b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }

// Equal in everything the triangles are worked out from.
bool sameGround(const NavWorld::Ground& g, const physics::HeightField& f, Vec3 offset) {
    const physics::HeightField& h = g.field;
    return sameBits(g.offset, offset) && sameBits(h.originX, f.originX) && sameBits(h.originZ, f.originZ) &&
           sameBits(h.cell, f.cell) && sameBits(h.floor, f.floor) && sameBits(h.waterLevel, f.waterLevel) &&
           h.columns == f.columns && h.rows == f.rows && h.heights.size() == f.heights.size() &&
           std::memcmp(h.heights.data(), f.heights.data(), f.heights.size() * sizeof(float)) == 0;
}

// The ground off the floor as it is, triangle by triangle (the flat part is the floor's own), but
// for what dips into its water: the way ends at the water's edge.
// The mesh is built from surfaces, not solids: under ground raised higher than a gorilla the floor
// would read as a cave to walk in. A face-down copy of the triangle a little above the floor closes
// it (too low to stand under, and no ground).
void groundTriangles(const physics::HeightField& f, Vec3 o, std::vector<Vec3>& out) {
    Vec3 tri[2][3];
    bool kept[2];
    const float ceiling = f.floor + kCaveCeiling;
    for (int k = 0; k + 1 < f.rows; ++k)
        for (int i = 0; i + 1 < f.columns; ++i) {
            // A cell keeps a triangle only with a corner off the floor: most of a level is flat.
            if (!f.offFloor(f.at(i, k)) && !f.offFloor(f.at(i + 1, k)) && !f.offFloor(f.at(i, k + 1)) &&
                !f.offFloor(f.at(i + 1, k + 1)))
                continue;
            f.cellTriangles(i, k, tri, kept);
            for (int t = 0; t < 2; ++t) {
                if (!kept[t]) continue;
                const Vec3 a = tri[t][0], b = tri[t][1], c = tri[t][2];
                if (std::min({a.y, b.y, c.y}) < f.waterLevel) continue;  // into the water: no way
                out.insert(out.end(), {a + o, b + o, c + o});
                if (std::min({a.y, b.y, c.y}) - f.floor < kCaveCeiling + kCaveGap) continue;
                auto low = [&](Vec3 p) { return Vec3{p.x, ceiling, p.z} + o; };
                out.insert(out.end(), {low(a), low(c), low(b)});
            }
        }
}

// `previous`: grounds of earlier builds; one equal to a field met here is moved over with its
// triangles instead of working them out again.
void addColliderGeometry(const Collider& c, NavGeometry& geo, std::vector<NavWorld::Ground>& grounds,
                         std::vector<NavWorld::Ground>& previous) {
    const physics::WorldShape s = c.worldShape();
    switch (s.type) {
        case physics::ShapeType::Box:
            geo.addBox(s.box.center, s.box.halfExtents, yawOf(s.box.rotation));
            break;
        case physics::ShapeType::Sphere:
            geo.addBox(s.sphere.center, Vec3{1, 1, 1} * s.sphere.radius);
            break;
        case physics::ShapeType::Capsule: {
            const physics::Aabb b = physics::computeAabb(s);
            geo.addBox((b.min + b.max) * 0.5f, (b.max - b.min) * 0.5f);
            break;
        }
        case physics::ShapeType::HeightField: {
            const physics::HeightField& f = *s.field;
            auto kept = std::find_if(previous.begin(), previous.end(), [&](const NavWorld::Ground& g) {
                return sameGround(g, f, s.fieldOffset);
            });
            if (kept != previous.end()) {
                grounds.push_back(std::move(*kept));
                previous.erase(kept);
            } else {
                grounds.push_back({f, s.fieldOffset, {}});
                groundTriangles(f, s.fieldOffset, grounds.back().triangles);
            }
            geo.addTriangles(grounds.back().triangles);
            break;
        }
    }
}

}  // namespace

// ---------------- components ----------------

void NavMeshSurface::reflect(TypeBuilder<NavMeshSurface>& t) {
    t.field("agentRadius", &NavMeshSurface::agentRadius)
        .field("agentHeight", &NavMeshSurface::agentHeight)
        .field("agentMaxClimb", &NavMeshSurface::agentMaxClimb)
        .field("agentMaxSlope", &NavMeshSurface::agentMaxSlope)
        .field("cellSize", &NavMeshSurface::cellSize)
        .field("cellHeight", &NavMeshSurface::cellHeight);
}
CANOPY_COMPONENT(NavMeshSurface)

bool NavMeshObstacle::blocking() const {
    NavWorld* w = NavWorld::current();
    if (!w || !w->mesh() || areaId_ == 0 || buildSerial_ != w->buildSerial()) return false;
    return w->mesh()->isBlockerEnabled(areaId_);
}

void NavMeshObstacle::onEnable() {
    if (NavWorld* w = NavWorld::current()) w->setBlocker(*this, true);
}

void NavMeshObstacle::onDisable() {
    if (NavWorld* w = NavWorld::current()) w->setBlocker(*this, false);
}

void NavMeshObstacle::reflect(TypeBuilder<NavMeshObstacle>& t) {
    t.field("center", &NavMeshObstacle::center)
        .field("size", &NavMeshObstacle::size)
        .prop("blocking", &NavMeshObstacle::blocking);
}
CANOPY_COMPONENT(NavMeshObstacle)

bool NavMeshAgent::SetDestination(Vec3 target) {
    hasDestination_ = true;
    NavWorld* w = NavWorld::current();
    if (!w || !w->mesh()) {
        // Remembered; planned once a mesh exists.
        motion_.resetPath();
        hasDestination_ = true;
        pendingTarget_ = target;
        pending_ = true;
        return false;
    }
    motion_.speed = speed;
    motion_.angularSpeed = angularSpeed;
    motion_.stoppingDistance = stoppingDistance;
    motion_.warp(gameObject().position());
    pending_ = false;
    return motion_.setDestination(*w->mesh(), target);
}

void NavMeshAgent::setStopped(bool on) {
    if (on)
        motion_.stop();
    else
        motion_.resume();
}

void NavMeshAgent::Warp(Vec3 position) {
    gameObject().setPosition(position);
    motion_.warp(position);
}

float NavMeshAgent::remainingDistance() const {
    if (!hasDestination_) return 0;
    if (pending_) return std::numeric_limits<float>::infinity();
    return motion_.remainingDistance();
}

void NavMeshAgent::update() {
    NavWorld* w = NavWorld::current();
    if (!w || !w->mesh()) return;
    if (pending_) SetDestination(pendingTarget_);
    motion_.speed = speed;
    motion_.angularSpeed = angularSpeed;
    motion_.stoppingDistance = stoppingDistance;
    GameObject& o = gameObject();
    Vec3 p = o.position();
    Quat r = o.rotation();
    motion_.step(*w->mesh(), p, r, static_cast<float>(gameTime().deltaTime));
    if (!(p == o.position())) {
        w->putOnGround(p);
        o.setPosition(p);
    }
    if (!(r == o.rotation())) o.setRotation(r);
}

void NavMeshAgent::reflect(TypeBuilder<NavMeshAgent>& t) {
    t.field("speed", &NavMeshAgent::speed)
        .field("angularSpeed", &NavMeshAgent::angularSpeed)
        .field("stoppingDistance", &NavMeshAgent::stoppingDistance)
        .prop("destination", &NavMeshAgent::destination, &NavMeshAgent::setDestinationProp)
        .prop("isStopped", &NavMeshAgent::isStopped, &NavMeshAgent::setStopped)
        .prop("remainingDistance", &NavMeshAgent::remainingDistance)
        .prop("hasPath", &NavMeshAgent::hasPath)
        .op("SetDestination", &NavMeshAgent::SetDestination)
        .op("Stop", &NavMeshAgent::Stop)
        .op("Resume", &NavMeshAgent::Resume)
        .op("ResetPath", &NavMeshAgent::ResetPath)
        .op("Warp", &NavMeshAgent::Warp);
}
CANOPY_COMPONENT(NavMeshAgent)

// ---------------- the system ----------------

NavWorld::NavWorld() = default;
NavWorld::~NavWorld() = default;

NavWorld* NavWorld::current() {
    Engine* e = Engine::currentOrNull();
    return e ? e->system<NavWorld>() : nullptr;
}

void NavWorld::sceneLoaded(int) { rebuild(); }

bool NavWorld::rebuild() {
    const auto t0 = std::chrono::steady_clock::now();
    ++serial_;
    // The last mesh stands by for this build (taken again when built from the same inputs), also
    // across builds without one (a menu between two levels).
    if (mesh_) spareMesh_ = std::move(mesh_);
    // The grounds of earlier builds stand by for this one (a menu between two levels has none).
    for (Ground& g : grounds_) spareGrounds_.push_back(std::move(g));
    grounds_.clear();
    if (spareGrounds_.size() > kSpareGrounds)
        spareGrounds_.erase(spareGrounds_.begin(),
                            spareGrounds_.end() - static_cast<std::ptrdiff_t>(kSpareGrounds));
    buildError_.clear();
    buildMs_ = 0;

    Engine& e = engine();
    const Scene* scene = e.activeScene();
    const int sceneId = scene ? scene->id : -1;
    NavGeometry geo;
    geo.vertices.reserve(lastVertices_);
    geo.indices.reserve(lastIndices_);
    std::vector<NavArea> areas;
    std::vector<NavMeshObstacle*> obstacles;
    const NavMeshSurface* settingsFrom = nullptr;
    const TypeInfo* surfaceType = Registry::get().typeOf<NavMeshSurface>();
    const TypeInfo* obstacleType = Registry::get().typeOf<NavMeshObstacle>();
    for (Component* c : e.allComponents()) {
        if (!c || c->gameObject().isDestroying()) continue;
        const int sid = c->gameObject().sceneId();
        if (sid != sceneId && sid != 0) continue;  // the active scene and the persistent objects
        if (c->type().isA(surfaceType)) {
            auto* s = static_cast<NavMeshSurface*>(c);
            if (!activeChain(s->gameObject())) continue;
            if (!settingsFrom) settingsFrom = s;
            for (Collider* col : s->gameObject().getComponentsInChildren<Collider>(true)) {
                if (col->isTrigger || !col->enabled() || !activeChain(col->gameObject()) ||
                    col->attachedRigidbody())
                    continue;
                try {
                    addColliderGeometry(*col, geo, grounds_, spareGrounds_);
                } catch (const std::exception& ex) {
                    buildError_ =
                        "navigation geometry: collider on \"" + col->gameObject().path() + "\": " + ex.what();
                    e.services.log.error(buildError_);
                    return false;
                }
            }
        } else if (c->type().isA(obstacleType)) {
            auto* o = static_cast<NavMeshObstacle*>(c);
            o->areaId_ = 0;
            obstacles.push_back(o);
        }
    }
    if (!settingsFrom) return false;  // no navigation in this scene
    lastVertices_ = geo.vertices.size();
    lastIndices_ = geo.indices.size();

    for (NavMeshObstacle* o : obstacles) {
        const GameObject& g = o->gameObject();
        NavArea a;
        a.id = static_cast<int>(areas.size()) + 1;
        a.center = g.transformPoint(o->center);
        const Vec3 s = g.lossyScale();
        a.halfExtents =
            Vec3{std::fabs(o->size.x * s.x), std::fabs(o->size.y * s.y), std::fabs(o->size.z * s.z)} * 0.5f;
        a.yawDegrees = yawOf(g.rotation());
        a.enabled = o->enabled() && activeChain(g);
        areas.push_back(a);
    }

    NavBuildSettings bs;
    bs.agentRadius = settingsFrom->agentRadius;
    bs.agentHeight = settingsFrom->agentHeight;
    bs.agentMaxClimb = settingsFrom->agentMaxClimb;
    bs.agentMaxSlope = settingsFrom->agentMaxSlope;
    bs.cellSize = settingsFrom->cellSize;
    bs.cellHeight = settingsFrom->cellHeight;
    std::string err;
    auto navDir = [](const std::string& d) { return d.empty() ? std::string() : d + "/nav"; };
    const std::string dir = navDir(e.config().cacheDir), baked = navDir(e.config().bakedDir);
    if (!cache_ || cache_->directory() != dir || cache_->bakedDirectory() != baked)
        cache_ = std::make_unique<NavBakeCache>(dir, baked);
    mesh_ = NavMesh::build(geo, areas, bs, &err, cache_.get(), std::move(spareMesh_));
    if (!cache_->lastProblem().empty()) e.services.log.debug("navigation cache: " + cache_->lastProblem());
    buildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!mesh_) {
        buildError_ = "navigation mesh of scene \"" + (scene ? scene->name : std::string()) +
                      "\" could not be built: " + err;
        e.services.log.error(buildError_);
        return false;
    }
    for (std::size_t i = 0; i < obstacles.size(); ++i) {
        obstacles[i]->areaId_ = areas[i].id;
        obstacles[i]->buildSerial_ = serial_;
    }
    return true;
}

void NavWorld::setBlocker(NavMeshObstacle& o, bool blocks) {
    if (!mesh_ || o.areaId_ == 0 || o.buildSerial_ != serial_) return;
    mesh_->setBlockerEnabled(o.areaId_, blocks);
}

bool NavWorld::CalculatePath(Vec3 from, Vec3 to, NavMeshPath& path) const {
    if (!mesh_) {
        path.clear();
        return false;
    }
    if (!mesh_->findPath(from, to, path.corners)) return false;
    // Both ends on the same spot: a one-corner path.
    if (path.corners.size() == 2 && path.corners[0] == path.corners[1]) path.corners.pop_back();
    return true;
}

void NavWorld::putOnGround(Vec3& p) const {
    for (const Ground& g : grounds_) {
        float h;
        if (g.field.heightAt(p.x - g.offset.x, p.z - g.offset.z, h)) {
            p.y = h + g.offset.y;
            return;
        }
    }
}

bool NavWorld::SamplePosition(Vec3 p, float radius, Vec3& out) const {
    if (!mesh_ || !mesh_->sampleNearest(p, radius, out)) return false;
    putOnGround(out);
    return true;
}

Vec3 NavWorld::moveAlongSurface(Vec3 from, Vec3 to, NavStanding* standing) const {
    if (!mesh_) return to;
    // A record from another build of the mesh is not used (its polygon ids mean nothing here).
    if (standing && standing->serial != serial_) *standing = NavStanding{};
    const bool kept = standing && standing->poly != 0 && standing->at.x == from.x &&
                      standing->at.y == from.y && standing->at.z == from.z;
    Vec3 on;
    if (!kept && !mesh_->sampleNearest(from, 0.5f, on)) {
        if (standing) standing->poly = 0;
        return to;
    }
    Vec3 out = mesh_->moveAlongSurface(from, to, standing);
    putOnGround(out);
    if (standing) {
        standing->at = out;  // the kept polygon is still the one under the point
        standing->serial = serial_;
    }
    return out;
}

}  // namespace canopy
