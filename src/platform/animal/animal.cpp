/*
 * Drives a character from the stick, the on-screen controls and trigger contacts. Each update
 * first settles death, then a playing mode, then tries to start a mode, and only if none of these
 * holds the frame does it move the object. tryActivate() and endMode() bracket a mode and keep
 * mode_, activeMode and currentState in step. Animator states are both output and input here: the
 * code plays them by name and reads the current one back to learn that a death pose or an ability
 * is over. Zone contacts are stamped with the physics step, so they lapse by themselves.
 */
#include "platform/animal/animal.hpp"

#include <cmath>

#include "platform/animal/controller_hooks.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/animal/mobile_joystick.hpp"
#include "platform/animal/respawner.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.f;
constexpr float kTwoPi = 6.28318530717959f;
// The mode ID whose ability index tryActivate() takes from the game's hook.
constexpr const char* kAttackMode = "Attack1";

// Returns 0 without a physics world, which is also the value that means no contact seen.
uint64_t physicsStep() {
    PhysicsWorld* w = PhysicsWorld::current();
    return w ? w->stepCount() : 0;
}

// Walks up the parents, so a collider on a child of a zone counts as the zone. A null root
// contains nothing, which is how a zone the game does not have is handled.
bool isOrUnder(const GameObject* o, const GameObject* root) {
    for (; o && root; o = o->parent())
        if (o == root) return true;
    return false;
}

// Calls f on each live mode component of the object itself, in component order, until f returns
// true (it then returns true). Builds no list: it runs every frame. The component list is read by
// index, so f may add components to the object as long as it returns true afterwards.
template <class F>
bool firstOwnMode(const GameObject& o, F&& f) {
    if (!o.activeInHierarchy()) return false;
    const TypeInfo* type = Registry::get().typeOf<AnimalMode>();
    const auto& comps = o.components();
    for (std::size_t i = 0; i < comps.size(); ++i) {
        Component* c = comps[i].get();
        // A removed component no longer resolves through its handle.
        if (!c->type().isA(type) || detail::resolveComponent(c->handle()) != c) continue;
        if (f(*static_cast<AnimalMode*>(c))) return true;
    }
    return false;
}

// Gives the ground direction at unit length, or a zero vector when the input is vertical or nearly
// zero. Callers test for that zero before using it.
Vec3 flat(Vec3 v) {
    v.y = 0;
    const float l = length(v);
    return l > 1e-6f ? v / l : Vec3{};
}

}  // namespace

// ---------------- modes ----------------

std::string AnimalMode::abilityName(int index) const {
    return index >= 1 && index <= abilityCount() ? abilities[static_cast<std::size_t>(index - 1)]
                                                 : std::string();
}

std::string AnimalMode::stateOf(int index) const {
    // A missing or empty entry falls back to the ability's own name, so a short states list is
    // valid.
    if (index >= 1 && static_cast<std::size_t>(index) <= states.size() &&
        !states[static_cast<std::size_t>(index - 1)].empty())
        return states[static_cast<std::size_t>(index - 1)];
    return abilityName(index);
}

AbilityStatus AnimalMode::statusOf(int index) const {
    if (index >= 1 && static_cast<std::size_t>(index) <= statuses.size())
        return statuses[static_cast<std::size_t>(index - 1)];
    return AbilityStatus::PlayOnce;
}

float AnimalMode::durationOf(int index) const {
    if (index >= 1 && static_cast<std::size_t>(index) <= durations.size())
        return durations[static_cast<std::size_t>(index - 1)];
    return 1.f;
}

int AnimalMode::indexOf(std::string_view ability) const {
    for (int i = 0; i < abilityCount(); ++i)
        if (abilities[static_cast<std::size_t>(i)] == ability) return i + 1;
    return 0;
}

void AnimalMode::reflect(TypeBuilder<AnimalMode>& t) {
    t.field("ID", &AnimalMode::ID)
        .field("input", &AnimalMode::input)
        .field("abilities", &AnimalMode::abilities)
        .field("states", &AnimalMode::states)
        .field("statuses", &AnimalMode::statuses)
        .field("durations", &AnimalMode::durations)
        .field("abilityIndex", &AnimalMode::abilityIndex)
        .field("zoneAbilities", &AnimalMode::zoneAbilities)
        .field("coolDown", &AnimalMode::coolDown);
}
CANOPY_COMPONENT(AnimalMode)

// ---------------- the animal ----------------

Animator* Animal::animator() const { return gameObject().getComponent<Animator>(); }

bool Animal::inDeathPose() const { return inDeathPose(animator()); }

// An empty deathState matches nothing; otherwise an animator with no state yet would count as
// dead.
bool Animal::inDeathPose(const Animator* a) const {
    return a && !deathState.empty() && a->state() == deathState;
}

bool Animal::inputEnabled() const { return currentState != kStateDeath && !inDeathPose(); }

// True only if a contact was stamped in the current step. A stamp of 0 is ruled out first, since
// it would equal the step count when there is no world.
bool Animal::inEatingZone() const { return eatingSeen_ != 0 && eatingSeen_ == physicsStep(); }
bool Animal::inDrinkingZone() const { return drinkingSeen_ != 0 && drinkingSeen_ == physicsStep(); }

void Animal::playIfPresent(const std::string& state) {
    Animator* a = animator();
    if (!a || state.empty()) return;
    // Tests the table first because Play() logs an error for an unknown state, and a table may
    // leave out states named here.
    if (a->controller && !a->controller->state(state)) return;
    a->Play(state);
}

void Animal::start() {
    // The fist colliders may be stored enabled; they must not hit anything before a punch.
    DisablePunch();
    locoState_ = idleState;
}

// Keeps the camera found last, but checks on each call that it still follows this object and is
// active. Only when that fails are all the cameras searched again.
GameObject* Animal::cameraObject() {
    if (GameObject* c = camera_.get()) {
        auto* cam = c->getComponent<FreeLookCamera>();
        if (cam && cam->Target.get() == &gameObject() && c->activeInHierarchy()) return c;
    }
    camera_.reset();
    for (FreeLookCamera* cam : engine().findObjectsOfType<FreeLookCamera>())
        if (cam->Target.get() == &gameObject()) {
            camera_ = &cam->gameObject();
            return &cam->gameObject();
        }
    return nullptr;
}

void Animal::update() {
    const float dt = static_cast<float>(gameTime().deltaTime);
    Animator* a = animator();
    // "isLive" (or anything else) took the animator out of the death pose: state 10 is over.
    if (currentState == kStateDeath && a && !inDeathPose(a)) {
        currentState = kStateIdle;
        // An empty locoState_ lets locomotion() take over from whatever state the animator is in
        // now.
        locoState_.clear();
    }
    if (currentState == kStateDeath || inDeathPose(a)) {  // !inputEnabled(), with the animator at hand
        // activeMode is tested as well because mode_ reads null once the mode's component is gone,
        // while the name remains to be cleared.
        if (mode_ || !activeMode.empty()) endMode();
        return;
    }

    // A playing mode runs to its end; nothing else starts meanwhile.
    if (AnimalMode* m = mode_.get()) {
        const AbilityStatus status = m->statusOf(activeAbility);
        bool over = false;
        const double elapsed = gameTime().time - modeStarted_;
        // Three ways to end: a held-by-input ability when its control is let go; a held-by-time
        // one, or one whose state the animator cannot play, after its duration; any other when the
        // animator has moved to a different state.
        if (status == AbilityStatus::HoldByInput) {
            over = !TouchControl::heldNow(m->inputName());
        } else if (status == AbilityStatus::HoldByTime || !a || !a->controller ||
                   !a->controller->state(modeState_)) {
            over = elapsed >= m->durationOf(activeAbility);
        } else {
            if (a->state() == modeState_) modeStateEntered_ = true;
            over = a->state() != modeState_ || (elapsed > 0 && !modeStateEntered_);
        }
        if (!over) return;
        // Falls through, so another mode or movement can start in the same frame.
        endMode();
    } else if (!activeMode.empty()) {
        endMode();  // the mode's component went away
    }

    // A mode that refuses, for instance during its cool-down, does not stop the search; a later
    // mode on the same control may still start.
    if (firstOwnMode(gameObject(), [&](AnimalMode& m) {
            return m.enabled() && TouchControl::pressedNow(m.inputName()) && tryActivate(m);
        }))
        return;
    locomotion(dt);
}

void Animal::locomotion(float dt) {
    MobileJoystick* stick = MobileJoystick::current();
    const Vec3 in = stick ? stick->output() : Vec3{};
    // Capped at 1 so that a diagonal such as (1, 1), with length 1.41, is no faster than straight
    // ahead.
    const float mag = std::min(1.f, std::sqrt(in.x * in.x + in.y * in.y));
    sprinting = controllerHooks().sprintHeld() && !customSpeed;
    const bool moving = mag >= deadZone;
    currentState = moving ? kStateLocomotion : kStateIdle;

    const std::string& want = !moving ? idleState : (sprinting ? sprintState : walkState);
    Animator* a = animator();
    // Changes the animation only when the animator is in a state that belongs to locomotion, or in
    // none. Another state, such as one reached by a trigger, plays on while the object still
    // moves.
    if (a && (locoState_.empty() || a->state() == locoState_ || a->state().empty() ||
              a->state() == idleState || a->state() == walkState || a->state() == sprintState)) {
        // Playing the same state again would restart its clip every frame.
        if (a->state() != want) playIfPresent(want);
        if (locoState_ != want) locoState_ = want;
    }
    // The animation is already chosen by now, so with time frozen the pose still follows the
    // stick. The negated test also stops a dt that is not a number.
    if (!moving || !(dt > 0)) return;

    Vec3 fwd{0, 0, 1}, right{1, 0, 0};
    if (GameObject* cam = cameraObject()) {
        const Vec3 f = flat(cam->forward());
        // A camera looking straight down has no ground direction; the world axes stay in use.
        if (lengthSq(f) > 0) {
            fwd = f;
            // The forward turned a quarter about the vertical: (0, 0, 1) gives (1, 0, 0), the same
            // pair as the defaults above.
            right = Vec3{f.z, 0, -f.x};
        }
    }
    const Vec3 dir = flat(right * in.x + fwd * in.y);
    if (lengthSq(dir) == 0) return;
    const float speed = sprinting ? sprintSpeed : walkSpeed;
    GameObject& o = gameObject();
    const Vec3 from = o.position();
    // dir has unit length, so mag alone carries how far the stick is pushed: at (0.3, 0.4) it is
    // 0.5, and a walk of 2.5 m/s becomes 1.25. The object moves along dir at once, even while it
    // is still turning.
    Vec3 to = from + dir * (speed * mag * dt);
    if (stayOnNavMesh)
        if (NavWorld* nav = NavWorld::current()) to = nav->moveAlongSurface(from, to, &standing_);
    o.setPosition(to);

    const Vec3 f = o.forward();
    const float current = std::atan2(f.x, f.z);
    const float wanted = std::atan2(dir.x, dir.z);
    // Brings the difference into -180 to 180 degrees so that the turn goes the short way: from 170
    // to -170 the raw -340 becomes 20.
    float turn = std::remainder(wanted - current, kTwoPi);
    // At 540 degrees per second and a frame of 1/60 s the limit is 9 degrees.
    const float maxTurn = turnSpeed * kDegToRad * dt;
    if (std::fabs(turn) > maxTurn) turn = std::copysign(maxTurn, turn);
    // Built from the heading alone, so any tilt the object had is dropped.
    o.setRotation(Quat::axisAngle(Vec3::up(), current + turn));
}

// Checks the input itself, because tryActivate() relies on its callers for that. A disabled mode
// is passed over, but the first enabled one with this ID decides even when it refuses.
bool Animal::ActivateMode(const std::string& modeId) {
    if (!inputEnabled() || mode_) return false;
    bool activated = false;
    firstOwnMode(gameObject(), [&](AnimalMode& m) {
        if (!m.enabled() || m.ID != modeId) return false;
        activated = tryActivate(m);
        return true;  // the first matching mode decides
    });
    return activated;
}

bool Animal::tryActivate(AnimalMode& m) {
    if (mode_ || m.abilityCount() == 0) return false;
    // A refusal changes nothing, so repeated presses do not prolong the cool-down.
    if (gameTime().time < m.readyAt_) return false;

    // 1. the controller's own choice
    int index = m.abilityIndex;
    if (m.zoneAbilities) {
        // Eating wins where both zones overlap. A zone counts only if the mode has an ability of
        // that name.
        if (inEatingZone() && m.indexOf("Eat"))
            index = m.indexOf("Eat");
        else if (inDrinkingZone() && m.indexOf("Drink"))
            index = m.indexOf("Drink");
    }
    // Any index outside the list, including the default -1, means a random ability.
    if (index < 1 || index > m.abilityCount()) index = engine().randomRange(1, m.abilityCount() + 1);
    // 2. the game's override of the attack mode
    if (m.ID == kAttackMode) {
        index = controllerHooks().attackAbility();
        // The game may know more attacks than this mode has: an answer of 2 with one ability
        // becomes 1.
        if (index > m.abilityCount()) index = m.abilityCount();
    }
    // 3. play and mark playing
    mode_ = &m;
    activeMode = m.ID;
    activeAbility = index;
    currentState = kStateMode;
    modeStarted_ = gameTime().time;
    modeState_ = m.stateOf(index);
    modeStateEntered_ = false;
    playIfPresent(modeState_);
    if (Animator* a = animator(); a && a->state() == modeState_) modeStateEntered_ = true;
    // 4. the game's reactions to the eat, drink and roar abilities
    if (m.statusOf(index) == AbilityStatus::PlayOnce) {
        const std::string name = m.abilityName(index);
        if (name == "Roar")
            controllerHooks().performed(ControllerAction::Roar);
        else if (name == "Eat")
            controllerHooks().performed(ControllerAction::Eat);
        else if (name == "Drink")
            controllerHooks().performed(ControllerAction::Drink);
    }
    // 5. cool-down
    m.readyAt_ = gameTime().time + m.coolDown;
    return true;
}

void Animal::endMode() {
    // An interrupted clip may never reach the event that switches the fists off.
    DisablePunch();
    mode_.reset();
    activeMode.clear();
    activeAbility = 0;
    // Leaves the death state untouched.
    if (currentState == kStateMode) currentState = kStateIdle;
    // In the death pose, playing idle would bring the animal back up.
    if (inputEnabled()) {
        playIfPresent(idleState);
        locoState_ = idleState;
    }
}

void Animal::EnablePunch() {
    for (auto& f : fists)
        if (Collider* c = f.get()) c->setEnabled(true);
}

void Animal::DisablePunch() {
    for (auto& f : fists)
        if (Collider* c = f.get()) c->setEnabled(false);
}

void Animal::Die() {
    // A second call while dead must not report to the respawner again.
    if (currentState == kStateDeath) return;
    // Ending the mode may play idle, so it comes before the death pose.
    if (mode_) endMode();
    currentState = kStateDeath;
    playIfPresent(deathState);
    Respawner::reportState(gameObject(), kStateDeath);
}

// No update() would end the mode while disabled, and the fists would stay live.
void Animal::onDisable() {
    if (mode_) endMode();
}

void Animal::seeZone(Collider& other) {
    const ControllerHooks& game = controllerHooks();
    const GameObject* o = &other.gameObject();
    if (isOrUnder(o, game.zone(ControllerZone::Eating))) eatingSeen_ = physicsStep();
    if (isOrUnder(o, game.zone(ControllerZone::Drinking))) drinkingSeen_ = physicsStep();
}

void Animal::onTriggerEnter(Collider& other) {
    seeZone(other);
    // Only entering kills; onTriggerStay() does not, so an animal revived inside the zone is not
    // killed again by staying there.
    if (isOrUnder(&other.gameObject(), controllerHooks().zone(ControllerZone::Death))) Die();
}

void Animal::onTriggerStay(Collider& other) { seeZone(other); }

void Animal::reflect(TypeBuilder<Animal>& t) {
    t.field("walkSpeed", &Animal::walkSpeed)
        .field("sprintSpeed", &Animal::sprintSpeed)
        .field("turnSpeed", &Animal::turnSpeed)
        .field("customSpeed", &Animal::customSpeed)
        .field("stayOnNavMesh", &Animal::stayOnNavMesh)
        .field("deadZone", &Animal::deadZone)
        .field("fists", &Animal::fists)
        .field("idleState", &Animal::idleState)
        .field("walkState", &Animal::walkState)
        .field("sprintState", &Animal::sprintState)
        .field("deathState", &Animal::deathState)
        .field("currentState", &Animal::currentState)
        .field("activeMode", &Animal::activeMode)
        .field("activeAbility", &Animal::activeAbility)
        .field("sprinting", &Animal::sprinting)
        .prop("inputEnabled", &Animal::inputEnabled)
        .prop("inEatingZone", &Animal::inEatingZone)
        .prop("inDrinkingZone", &Animal::inDrinkingZone)
        .op("ActivateMode", &Animal::ActivateMode)
        .op("EnablePunch", &Animal::EnablePunch)
        .op("DisablePunch", &Animal::DisablePunch)
        .op("Die", &Animal::Die);
}
CANOPY_COMPONENT(Animal)

}  // namespace canopy
