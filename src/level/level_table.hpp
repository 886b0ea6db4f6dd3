#pragma once
// The levels as data: content/levels.json holds one row per level number with what the level's
// set-up does (spawn pose, content switched on, the level clock, the health bar, the trees, the
// tutorial, whether thirst and hunger drain), plus an "otherwise" row for any other number. It is read
// once per content folder, at the first use, through the content reader: a bad value is an error
// naming the file and the JSON pointer, and the level that row describes falls back to "otherwise".
#include <memory>
#include <string>
#include <vector>

namespace canopy {

struct LevelSetup {
    // The ObjectivesManager pose that the spawner takes: "preBridgePosition", "waterBridgePosition",
    // "postBridgePosition" or "afterBridgePosition".
    std::string spawn = "preBridgePosition";
    std::vector<int> objectives;         // objective indices, in task order (0..10)
    std::vector<int> inGameObjects;      // entries of ObjectivesManager.inGameObjects switched on
    std::vector<int> compulsaryobjects;  // entries of ObjectivesManager.compulsaryobjects switched on
    bool hidePlaces = false;             // the eating and drinking places start hidden
    bool clearTrees = false;             // the trees blocker off and the blocking trees destroyed
    bool taskButton = false;             // the plain task button comes 5 s after the set-up
    bool healthBar = false;              // the health bar group is switched on at the set-up
    float handOverAfter = -1;            // seconds to the hand-over to the player; < 0: none here
    enum class Clock { Keep, Start, Stop } clock = Clock::Keep;  // the level clock at the set-up
    bool tutorial = false;  // the tutorial runs (else every control shows at once)
    bool drains = false;    // thirst and hunger drain; resume restarts the clock
};

class LevelTable {
  public:
    // The row of a level number, or the "otherwise" row.
    const LevelSetup& level(int n) const;
    std::size_t size() const { return rows_.size(); }

    // Reads `file`; every problem appends "FILE: POINTER: what" to errors. Rows with errors take
    // the "otherwise" row's values.
    static LevelTable read(const std::string& file, std::vector<std::string>& errors);

    // The table of the current engine's content folder, read at its first use in the process; its
    // errors go to this engine's log and content error list (once per engine). Without a content
    // folder: an empty table.
    static std::shared_ptr<const LevelTable> current();

  private:
    std::vector<LevelSetup> rows_;
    LevelSetup otherwise_;
    std::vector<std::string> errors_;  // what reading it found, told to each engine that uses it
};

// The level number in the settings store ("currentLevel", default 0).
int currentLevelNumber();
// Its row in the current table.
const LevelSetup& currentLevelSetup();

}  // namespace canopy
