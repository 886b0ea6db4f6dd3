#pragma once
// A reusable loading screen: LoadLevel shows it, waits the delay (scaled time), asks for an
// interstitial and starts an asynchronous single-mode load; while the load runs, the bar and the
// percentage text follow its progress; when it is done the loading object removes itself.
// Showing the object resets the display to fill 0 and "0 %".
#include <memory>
#include <string>

#include "platform/engine.hpp"

namespace canopy {

// A scene named by build index or by name: the argument of the scripted and bound "LoadLevel"
// operation (a whole number picks the index form, a text the name form).
struct SceneTarget {
    bool byName = false;
    int index = -1;
    std::string name;
};

template <>
struct Codec<SceneTarget> {
    static Value toValue(const SceneTarget& s);
    static bool fromValue(const Value& v, SceneTarget& out, const RefResolver* r, std::string& err);
};

class Loading : public Component {
  public:
    // ---------------- settings (optional) ----------------
    Ref<Image> loadingBar;
    Ref<Text> LoadingCounter;

    // ---------------- state ----------------
    std::shared_ptr<AsyncLoad> a;  // the running load, none until one starts

    // By build index: wait, "--", interstitial, then the load.
    void LoadLevel(int level, float delay);
    // By scene name: wait, the load, then "--" and the interstitial (both only with an ads manager).
    void LoadLevel(std::string level, float delay);

    // The registered "LoadLevel": picks the form by the argument's kind.
    void LoadLevel(SceneTarget level, float delay);

    Sequence loadLevel(int level, float delay);
    Sequence loadLevel(std::string level, float delay);

    void onEnable() override;  // fill 0, "0 %"
    void update() override;    // the progress display

    // The counter text for a progress fraction: progress x 100 in the shortest form with up to 7
    // significant digits, cut to its first four characters, then " %" ("90 %", "12.3 %", "100 %").
    static std::string progressText(float progress);

    static void reflect(TypeBuilder<Loading>& t);
};

}  // namespace canopy
