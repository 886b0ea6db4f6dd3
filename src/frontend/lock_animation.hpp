#pragma once
// Plays a level's unlock animation once after that level was unlocked in play: each call of
// CheclLevelLocked takes the first pending flag of "level2Unlocked", "level3Unlocked",
// "level4Unlocked" (level index 1, 2, 3), clears it, shows the level's lock sign with its animator on,
// and 1.4 s later switches the animator off and hides the sign. Works on MenuManager.instance.
#include "platform/engine.hpp"

namespace canopy {

class lockAnimation : public Component {
  public:
    void CheclLevelLocked();
    Sequence disableButton(int index);
    static void reflect(TypeBuilder<lockAnimation>& t);
};

}  // namespace canopy
