#pragma once
// A development component that records what the engine does to it: the lifecycle calls in order,
// delayed calls and timed sequences. Test scenes and scenario scripts use it to check the engine.
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

class LifecycleProbe : public Component {
  public:
    std::string label;
    std::vector<std::string> calls;
    int counter = 0;
    int ticks = 0;
    int realTicks = 0;
    Ref<LifecycleProbe> other;
    ObjRef target;

    void awake() override { record("awake"); }
    void onEnable() override { record("onEnable"); }
    void start() override { record("start"); }
    void update() override {
        if (recordUpdates) record("update");
    }
    void lateUpdate() override {
        if (recordUpdates) record("lateUpdate");
    }
    void onDisable() override { record("onDisable"); }
    void onDestroy() override;
    bool recordUpdates = false;

    void count() { counter++; }
    void delayCount(float seconds) { invoke<&LifecycleProbe::count>(seconds); }
    void cancelCount() { cancelInvoke<&LifecycleProbe::count>(); }
    void startTicker(float every);
    void startRealTicker(float every);
    void stopTickers() { stopAllSequences(); }
    void keepAlive() { engine().dontDestroyOnLoad(&gameObject()); }
    void destroySelf() { engine().destroy(&gameObject()); }
    bool isCounting() const { return isInvoking<&LifecycleProbe::count>(); }
    int add(int a, int b) { return a + b; }
    void setTimeScale(float s) { engine().setTimeScale(s); }

    static void reflect(TypeBuilder<LifecycleProbe>& t);

  private:
    void record(const char* what);
    Sequence ticker(float every);
    Sequence realTicker(float every);
};

}  // namespace canopy
