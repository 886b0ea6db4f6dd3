/*
 * Implements a test component that logs the calls it receives and counts ticks from timed
 * coroutines. The tickers loop without end and rely on the engine to resume them and on
 * stopAllSequences() to end them. Scripts reach its fields and operations through the names given
 * in reflect().
 */
#include "platform/core/probe.hpp"

namespace canopy {

void LifecycleProbe::record(const char* what) {
    calls.push_back(what);
    // With label "A" the line reads "A start"; an empty label falls back to the object's name.
    engine().services.log.debug((label.empty() ? gameObject().name.str() : label) + " " + what);
}

void LifecycleProbe::onDestroy() { record("onDestroy"); }

Sequence LifecycleProbe::ticker(float every) {
    for (;;) {
        // Waiting comes first, so nothing is counted at the moment of starting.
        co_await wait(every);
        ticks++;
    }
}
Sequence LifecycleProbe::realTicker(float every) {
    for (;;) {
        co_await waitReal(every);
        realTicks++;
    }
}
// Starting again does not stop an earlier ticker, so two running tickers both add to ticks.
void LifecycleProbe::startTicker(float every) { startSequence(ticker(every)); }
void LifecycleProbe::startRealTicker(float every) { startSequence(realTicker(every)); }

void LifecycleProbe::reflect(TypeBuilder<LifecycleProbe>& t) {
    t.field("label", &LifecycleProbe::label)
        .field("calls", &LifecycleProbe::calls)
        .field("counter", &LifecycleProbe::counter)
        .field("ticks", &LifecycleProbe::ticks)
        .field("realTicks", &LifecycleProbe::realTicks)
        .field("other", &LifecycleProbe::other)
        .field("target", &LifecycleProbe::target)
        .field("recordUpdates", &LifecycleProbe::recordUpdates)
        .op("count", &LifecycleProbe::count)
        .op("delayCount", &LifecycleProbe::delayCount)
        .op("cancelCount", &LifecycleProbe::cancelCount)
        .op("startTicker", &LifecycleProbe::startTicker)
        .op("startRealTicker", &LifecycleProbe::startRealTicker)
        .op("stopTickers", &LifecycleProbe::stopTickers)
        .op("keepAlive", &LifecycleProbe::keepAlive)
        .op("destroySelf", &LifecycleProbe::destroySelf)
        .op("isCounting", &LifecycleProbe::isCounting)
        .op("add", &LifecycleProbe::add)
        .op("setTimeScale", &LifecycleProbe::setTimeScale);
}
// Registers the type during static initialisation, so this file must be linked in.
CANOPY_COMPONENT(LifecycleProbe)

}  // namespace canopy
