#pragma once
// Timed sequences: resumable routines owned by a component, written as C++20 coroutines.
//
//   Sequence GameManager::deathSequence() {
//       co_await wait(4.f);           // scaled seconds; frozen while the time scale is 0
//       deathCause->text = "...";
//       co_await waitReal(2.5);       // unscaled seconds; runs while the time scale is 0
//       co_await nextFrame();
//       co_await waitUntil([this] { return ready; });
//   }
//   startSequence(deathSequence());
//
// A sequence runs synchronously up to its first wait when started. Waits resume in the engine's
// "timed sequences" stage of a frame; a wait of 0 resumes on the next frame. A sequence stops when it
// is stopped by handle, when its component stops all its sequences, or when its object is deactivated
// or destroyed. Waiting allocates nothing: the awaiter lives in the coroutine frame.
//
// Hazard (g++ 12): never co_await inside an aggregate brace-initialiser, and never co_await an
// expression holding a temporary lambda; await into a named local first, name lambdas first.
#include <coroutine>
#include <cstdint>
#include <exception>

namespace canopy {

struct SequenceId {
    uint64_t id = 0;
    constexpr bool operator==(const SequenceId&) const = default;
    constexpr bool empty() const { return id == 0; }
};

enum class WakeKind : uint8_t { Scaled, Real, Frame, Until };

struct WakeCondition {
    WakeKind kind = WakeKind::Frame;
    double at = 0;                        // scaled or unscaled time to resume at
    uint64_t frame = 0;                   // resume on a frame after this one
    bool (*test)(const void*) = nullptr;  // for Until: called with `ctx`
    const void* ctx = nullptr;
};

class Sequence {
  public:
    struct promise_type {
        WakeCondition wake;
        uint64_t id = 0;
        Sequence get_return_object() {
            return Sequence{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : h_(h) {}
    Sequence(Sequence&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = o.h_;
            o.h_ = {};
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() {
        if (h_) h_.destroy();
    }
    Handle release() {
        Handle h = h_;
        h_ = {};
        return h;
    }

  private:
    Handle h_;
};

namespace detail {
double scaledNow();
double realNow();
uint64_t frameNow();
}  // namespace detail

struct WaitScaled {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const noexcept {
        h.promise().wake = {WakeKind::Scaled, detail::scaledNow() + seconds, detail::frameNow(), nullptr,
                            nullptr};
    }
    void await_resume() const noexcept {}
};
struct WaitReal {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const noexcept {
        h.promise().wake = {WakeKind::Real, detail::realNow() + seconds, detail::frameNow(), nullptr,
                            nullptr};
    }
    void await_resume() const noexcept {}
};
struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const noexcept {
        h.promise().wake = {WakeKind::Frame, 0, detail::frameNow(), nullptr, nullptr};
    }
    void await_resume() const noexcept {}
};
template <class F>
struct WaitUntil {
    F pred;
    bool await_ready() { return pred(); }
    void await_suspend(Sequence::Handle h) noexcept {
        h.promise().wake = {WakeKind::Until, 0, detail::frameNow(),
                            [](const void* p) { return (*static_cast<const WaitUntil*>(p)).call(); }, this};
    }
    bool call() const { return const_cast<F&>(pred)(); }
    void await_resume() const noexcept {}
};

inline WaitScaled wait(double seconds) { return {seconds}; }
inline WaitReal waitReal(double seconds) { return {seconds}; }
inline WaitFrame nextFrame() { return {}; }
template <class F>
WaitUntil<F> waitUntil(F pred) {
    return {std::move(pred)};
}

}  // namespace canopy
