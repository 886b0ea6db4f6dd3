#pragma once
// The advertising test panel: buttons that show each format and switch scenes. It is a development
// tool: in a release build (the development-build flag off) every operation does nothing, and with no
// advertising manager the advertising buttons do nothing either.
#include <string>

#include "platform/engine.hpp"

namespace canopy {

class SampleScript : public Component {
  public:
    void OnRewarded();
    void OnRewardedAdmobIn();
    void OnRewardedAdmobVd();
    void OnInterstitial();
    void OnSceneSwitch(std::string SceneName);
    void OnRateUs();

    static void reflect(TypeBuilder<SampleScript>& t);
};

}  // namespace canopy
