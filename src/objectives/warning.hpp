#pragma once
// A zone that flashes a message for 5 s when the player walks in. Re-entering while the message still
// shows does not restart its timer.
#include "platform/engine.hpp"

namespace canopy {

class Warning : public Component {
  public:
    ObjRef displayMsg;
    bool warned = false;

    void start() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
    void playerEntered();
    void playerLeft();
    void OffWarning();

    static void reflect(TypeBuilder<Warning>& t);
};

}  // namespace canopy
