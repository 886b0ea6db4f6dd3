#pragma once
// The broken bridge: each carried plank (a collider tagged "plank") that enters is placed as one more
// bridge board; the last board completes level 2.
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

class DropObects : public Component {
  public:
    std::vector<ObjRef> bridgePieces;  // boards shown one per placed plank
    std::vector<ObjRef> planks;        // the four pickable planks, plank 1 to 4
    std::string objectivePref;         // settings key: 1 = the bridge starts whole
    int totalPlacedPieces = 0;

    void start() override;
    void onTriggerEnter(Collider& other) override;
    // Places `plank` (an object tagged "plank"). A plank object counts once; once the bridge is whole
    // further planks are ignored.
    void plankEntered(GameObject& plank);
    void showPanel();  // the level-complete panel, 2 s after the last board

    static void reflect(TypeBuilder<DropObects>& t);

  private:
    std::vector<ObjRef> placed_;
    bool completed_ = false;
};

}  // namespace canopy
