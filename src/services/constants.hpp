#pragma once
// The progress store: static operations over the engine's settings store (coins, the played-once
// flag, volume, sensitivity, level locks and stars, experience and the player level), the numbered
// key form, and the progress resets. Not a component: every operation reads and writes
// `engine().store()` of the current engine context, on the main thread.
//
// Keys are case-sensitive. Numbered keys are a prefix followed by the decimal number without leading
// zeros ("Level" + 3 is "Level3"). Booleans are stored as 1 and 0; a boolean read tests for exactly 1.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace canopy {

class Constants {
  public:
    // Build indices of the three scenes.
    enum Scene { Splash = 0, MainMenu = 1, Gameplay = 2 };

    static constexpr int defaultCoins = 100;
    static constexpr int defaultVolume = 1;
    static constexpr int defualtSensitivity = 2;
    static constexpr const char* levelPref = "Level";
    static constexpr int totalStars = 3;
    static constexpr const char* levelStarPrefs = "star";

    // Shared fields with no reader in the game.
    static bool showActPanal;
    static int selectedLevel;
    // Entry i is the experience at which player level i begins; strictly rising.
    static const std::array<int, 12> playerLevelExperience;

    // prefix + the decimal form of n ("skinUnlocked", 0 -> "skinUnlocked0").
    static std::string key(std::string_view prefix, int n);

    // "Coins", default 100; writes store max(value, 0).
    static int Coins();
    static void Coins(int value);
    // "playedGameOnce" == 1; writes 1 or 0.
    static bool PlayedGameOnce();
    static void PlayedGameOnce(bool b);
    // "Volume" (default 1.0) and "Sensitivity" (default 2.0), stored unchanged.
    static float Volume();
    static void Volume(float v);
    static float Sensitivity();
    static void Sensitivity(float v);

    // False for level 0 or when "Level" + levelNum holds a value other than 0.
    static bool isLevelLocked(int levelNum);
    // Unlocks "Level" + (levelNum + 1): false (and nothing written) when it is already unlocked.
    static bool UnlockNextLevel(int levelNum);

    // Instance operations that use no instance state.
    int GetLevelStars(int levelNumber) const;
    // Clamps stars to at most totalStars and returns "star" + levelNumber read with the clamped count
    // as its default. Stores nothing.
    int setLevelStars(int levelNumber, int stars) const;

    // "playerXP", default 10. Writing adds: stores (the stored value read with default 0) + value.
    static int playerXP();
    static void playerXP(int value);
    // The level whose threshold the experience has reached: -1 below the first entry, 11 at or above
    // the last.
    static int playerLevel();
    static int levelForXp(int xp);
    static bool isXpReached(int xplevel);

    // --- progress resets ---
    // A kept key: read with its default before the erase, written back after it. Bool keys read an
    // integer and write back 1 when it was exactly 1, else 0. With onlyIfPresent an absent key stays
    // absent; otherwise an absent key comes back holding its read default.
    struct KeptKey {
        enum Kind { Int, Float, Bool };
        std::string name;
        Kind kind = Int;
        int intDefault = 0;
        float floatDefault = 0;
        bool onlyIfPresent = false;
    };
    // Reads every kept key, erases the whole store (keys of outside SDKs included), then writes the
    // kept keys back in list order.
    static void resetProgress(const std::vector<KeptKey>& keep);
    // The three resets. Each also keeps "PlayerAge" when it was present (the age gate's answer must
    // outlive a new game).
    // Keeps "isConsentYes" (-1), "isRated" (bool), "playedGameOnce" (bool), "Volume" (1.0),
    // "Sensitivity" (2.0).
    static void DeletePrefs();
    // The menu's new game: keeps "skinUnlocked0", "set", "isConsentYes", "FirstQuality",
    // "qualityLevel" (ints, 0) and "click", "bg", "sfx" (floats, 0.0).
    static void NewGameReset();
    // The level's game-complete and play-again reset: the same keys as NewGameReset, the three
    // volumes included, so that completing the game keeps its sound.
    static void LevelProgressReset();
    static std::vector<KeptKey> deletePrefsKeys();
    static std::vector<KeptKey> newGameKeys();
    static std::vector<KeptKey> levelResetKeys();

    // Reward dispatch of rewarded advertisements (main thread only). Defined with the ads code
    // (ads/reward_dispatch.cpp).
    static void RewardedAd(const std::string& _rewardType, int _reward);
    static void RewardedAdFailedShow(const std::string& _rewardType, int _reward, bool UserClosedAd);
};

}  // namespace canopy
