#pragma once
// Counts heap allocations for benchmarks that show a warm frame, step or query does not allocate.
// It replaces the global operator new and delete, so include it in exactly one file of a benchmark
// program. Read allocations() before and after the measured code.
#include <atomic>
#include <cstdlib>
#include <new>

namespace canopy::bench {

inline std::atomic<long long> g_allocations{0};
inline long long allocations() { return g_allocations.load(std::memory_order_relaxed); }

// Out of line so that the compiler does not pair a visible malloc with a delete-expression.
[[gnu::noinline]] inline void releaseCounted(void* p) noexcept { std::free(p); }

}  // namespace canopy::bench

void* operator new(std::size_t n) {
    canopy::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { canopy::bench::releaseCounted(p); }
void operator delete(void* p, std::size_t) noexcept { canopy::bench::releaseCounted(p); }
