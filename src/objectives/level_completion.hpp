#pragma once
// The record a level's first completion leaves in the settings store.
#include <string>

namespace canopy {

// Completion of the level whose "levelStatus" number is `n`: on the first completion (the key is not
// 1) stores 1 under `unlockKey` and grants the first skin not yet owned (its "skinUnlocked" key, its
// picture, GameManager.isSkinUnlocked); then stores "levelStatus" + n = 1. Returns the granted skin
// index, or -1 when nothing was granted.
int recordLevelCompletion(int n, const std::string& unlockKey);

// "level_" + the current level + "_completed", when the ads manager exists.
void logLevelCompleted();

}  // namespace canopy
