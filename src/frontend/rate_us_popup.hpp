#pragma once
// The rate-us popup: counts level wins and, every (displayPopupAfter + 1)-th win, opens the rate
// popup two seconds later, until the player has once pressed Rate ("isRated"). Rate runs the in-app
// review; any error from the review service sends the player to the store page instead.
//
// It sits in the main menu, survives scene loads and destroys any later copy of itself (the menu's
// copy that comes back with every reload). Callers check the instance first:
//
//     if (RateUS_Popup* r = RateUS_Popup::instance.get()) r->CheckRateUS();
//
// Main thread; the review operations complete on the SDK worker and are polled by `review`.
#include "platform/engine.hpp"
#include "platform/sdk/review.hpp"

namespace canopy {

class RateUS_Popup : public Component {
  public:
    static Ref<RateUS_Popup> instance;

    // ---------------- settings ----------------
    ObjRef later;  // the answer-later control; hidden for the first 2 s of each showing
    int displayPopupAfter = 3;
    ObjRef popUp;
    ObjRef normalDes;
    ObjRef moreLevelComing;

    // ---------------- state ----------------
    int rateUScount = 0;              // wins counted since the popup last opened (not stored)
    sdk::ReviewInfo _playReviewInfo;  // the review ticket while a launch is pending

    // "isRated" == 1; writing stores 1 or 0.
    static bool isRated();
    static void isRated(bool rated);

    // Creation: the first copy becomes the instance and persists; a later copy destroys its object.
    void awake() override;

    // Counts a win; true when the popup was scheduled (2 s of game time).
    bool CheckRateUS();
    void EnableLater();
    void EnablePopUp();
    // Starts the review, records the rating, hides the popup, returns to the menu panel.
    void btnRateClick();
    // Hides the popup and returns to the menu panel; nothing recorded.
    void btnNoClick();
    // Request, then launch the in-app review; an error in either step opens the store page.
    Sequence review();

    static void reflect(TypeBuilder<RateUS_Popup>& t);

  private:
    // The review client of the running game, or nullptr (then the review counts as failed).
    static sdk::ReviewService* reviewManager();
};

}  // namespace canopy
