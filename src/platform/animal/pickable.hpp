#pragma once
// Picking objects up and dropping them: Pickable sits on an item (a plank), PickUpDrop on the player.
//
// The player focuses an item while its body touches the item's trigger collider (seen in the last
// physics step); focusing shows the game's pick button and hides its action button (ControllerHooks), losing the focus without
// carrying reverses that (an item just dropped is focused again only after the player has left its
// reach). The "pick" control picks the focused item up, the "drop" control drops the
// carried one:
//   pick:  the game's itemPicked() first; then the item is held at `holder` (parented, no offset),
//          the pick button hidden, the drop button shown; then the item's OnPicked bindings run.
//   drop:  the game's itemDropped() first; then the item goes back under its original parent,
//          `dropDistance` in front of the player on the ground; then the item's OnDropped bindings.
// A carried item that is switched off (the bridge takes a plank) is released as a drop, where it
// is, without being moved.
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

class PickUpDrop;

class Pickable : public Component {
  public:
    std::vector<Binding> OnPicked;
    std::vector<Binding> OnDropped;

    bool isPicked() const { return picked_; }
    static void reflect(TypeBuilder<Pickable>& t);

  private:
    friend class PickUpDrop;
    bool picked_ = false;
    ObjRef homeParent_;
};

class PickUpDrop : public Component {
  public:
    ObjRef holder;              // where a carried item sits (the player's hand)
    float dropDistance = 1.2f;  // metres in front of the player
    Ref<Pickable> item;         // carried
    Ref<Pickable> focused;      // in reach

    void TryPick();
    void TryDrop();
    bool carrying() const { return static_cast<bool>(item); }

    void update() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    static void reflect(TypeBuilder<PickUpDrop>& t);

  private:
    void release(bool place);
    void showFocusButtons(bool focusedNow);
    uint64_t focusSeen_ = 0;
    bool focusShown_ = false;
    // The item just dropped is not focused again until the player has left its reach.
    Ref<Pickable> dropped_;
    uint64_t droppedSeen_ = 0;
};

}  // namespace canopy
