/*
 * Maps game progress onto string keys of the engine's settings store and rebuilds that store when
 * progress is reset. Nothing read from the store is cached here, so values reflect an erase or an
 * outside write at the next call. Level locks and stars build their key from a prefix and a
 * number, and the player level is computed from the stored experience on each call. The three
 * resets differ in the key list they hand to resetProgress, which carries those values across the
 * erase.
 */
#include "services/constants.hpp"

#include <algorithm>

#include "platform/core/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

bool Constants::showActPanal = false;
int Constants::selectedLevel = 0;
const std::array<int, 12> Constants::playerLevelExperience = {0,    10,   110,   310,   500,   1000,
                                                              2000, 5000, 10000, 15000, 20000, 5000000};

namespace {
// Fetched on each call rather than held, so a change of the current engine cannot leave a
// reference to an old store.
SettingsStore& store() { return engine().store(); }
}  // namespace

std::string Constants::key(std::string_view prefix, int n) { return std::string(prefix) + std::to_string(n); }

int Constants::Coins() { return store().getInt("Coins", defaultCoins); }
// A debit larger than the balance ends at 0: with 100 coins, Coins(Coins() - 150) stores 0.
void Constants::Coins(int value) { store().setInt("Coins", std::max(value, 0)); }

bool Constants::PlayedGameOnce() { return store().getInt("playedGameOnce", 0) == 1; }
void Constants::PlayedGameOnce(bool b) { store().setInt("playedGameOnce", b ? 1 : 0); }

float Constants::Volume() { return store().getFloat("Volume", static_cast<float>(defaultVolume)); }
void Constants::Volume(float v) { store().setFloat("Volume", v); }
float Constants::Sensitivity() {
    return store().getFloat("Sensitivity", static_cast<float>(defualtSensitivity));
}
void Constants::Sensitivity(float v) { store().setFloat("Sensitivity", v); }

bool Constants::isLevelLocked(int levelNum) {
    // Returns before the store is read, so level 0 is open even right after a reset.
    if (levelNum == 0) return false;
    return store().getInt(key(levelPref, levelNum), 0) == 0;
}

// Takes the number before the one to open: 3 tests and sets "Level4". The result tells the caller
// whether this call did the unlocking, so a repeat returns false.
bool Constants::UnlockNextLevel(int levelNum) {
    const std::string k = key(levelPref, levelNum + 1);
    if (store().getInt(k, 0) != 0) return false;
    store().setInt(k, 1);
    return true;
}

int Constants::GetLevelStars(int levelNumber) const {
    return store().getInt(key(levelStarPrefs, levelNumber), 0);
}

int Constants::setLevelStars(int levelNumber, int stars) const {
    stars = std::min(stars, totalStars);
    return store().getInt(key(levelStarPrefs, levelNumber), stars);
}

int Constants::playerXP() { return store().getInt("playerXP", 10); }
void Constants::playerXP(int value) { store().setInt("playerXP", store().getInt("playerXP", 0) + value); }

int Constants::levelForXp(int xp) {
    // The first threshold above xp ends the search and the level is the index before it: 110
    // passes the entry 110, stops at 310 (index 3) and gives level 2.
    for (std::size_t i = 0; i < playerLevelExperience.size(); ++i)
        if (xp < playerLevelExperience[i]) return static_cast<int>(i) - 1;
    return static_cast<int>(playerLevelExperience.size()) - 1;
}
int Constants::playerLevel() { return levelForXp(playerXP()); }
bool Constants::isXpReached(int xplevel) { return playerLevel() >= xplevel; }

void Constants::resetProgress(const std::vector<KeptKey>& keep) {
    struct Read {
        bool present;
        int i;
        float f;
    };
    std::vector<Read> values;
    values.reserve(keep.size());
    for (const KeptKey& k : keep) {
        // Presence must be recorded before the erase, and the getters alone cannot tell an absent
        // key from one holding its default.
        Read r{store().hasKey(k.name), 0, 0};
        if (k.kind == KeptKey::Float)
            r.f = store().getFloat(k.name, k.floatDefault);
        else
            r.i = store().getInt(k.name, k.intDefault);
        if (k.kind == KeptKey::Bool) r.i = r.i == 1 ? 1 : 0;
        values.push_back(r);
    }
    store().deleteAll();
    // values[i] belongs to keep[i], so this loop has to walk the list as the reading loop did.
    for (std::size_t i = 0; i < keep.size(); ++i) {
        const KeptKey& k = keep[i];
        if (k.onlyIfPresent && !values[i].present) continue;
        if (k.kind == KeptKey::Float)
            store().setFloat(k.name, values[i].f);
        else
            store().setInt(k.name, values[i].i);
    }
}

namespace {
Constants::KeptKey playerAge() {
    Constants::KeptKey k{"PlayerAge", Constants::KeptKey::Int, 13, 0, true};
    return k;
}
// The trailing false means an absent key comes back after a reset holding `def`.
Constants::KeptKey intKey(std::string name, int def = 0) {
    return Constants::KeptKey{std::move(name), Constants::KeptKey::Int, def, 0, false};
}
Constants::KeptKey floatKey(std::string name, float def) {
    return Constants::KeptKey{std::move(name), Constants::KeptKey::Float, 0, def, false};
}
Constants::KeptKey boolKey(std::string name) {
    return Constants::KeptKey{std::move(name), Constants::KeptKey::Bool, 0, 0, false};
}
}  // namespace

std::vector<Constants::KeptKey> Constants::deletePrefsKeys() {
    return {intKey("isConsentYes", -1),    boolKey("isRated"),
            boolKey("playedGameOnce"),     floatKey("Volume", 1.0f),
            floatKey("Sensitivity", 2.0f), playerAge()};
}

// An absent volume key is written as 0.0 and then counts as present, so soundManger::start must
// have stored its defaults before the reset for sound to stay on.
std::vector<Constants::KeptKey> Constants::newGameKeys() {
    return {intKey(key("skinUnlocked", 0)), intKey("set"),          intKey("isConsentYes"),
            intKey("FirstQuality"),         intKey("qualityLevel"), floatKey("click", 0.0f),
            floatKey("bg", 0.0f),           floatKey("sfx", 0.0f),  playerAge()};
}

// Delegates so the two resets cannot drift apart: a key added to newGameKeys is kept by both.
std::vector<Constants::KeptKey> Constants::levelResetKeys() { return newGameKeys(); }

void Constants::DeletePrefs() { resetProgress(deletePrefsKeys()); }
void Constants::NewGameReset() { resetProgress(newGameKeys()); }
void Constants::LevelProgressReset() { resetProgress(levelResetKeys()); }

}  // namespace canopy
