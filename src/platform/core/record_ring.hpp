#pragma once
// The record of what the game did (clips started, ad requests, analytics events, addresses handed
// over, log lines), oldest first, for scenario queries and for consumers that follow what is new.
//
// A record starts keeping every entry (what tests and tools that build an engine of their own expect).
// The game's host switches keepAll off unless a scenario script or the autoplay bot asks for the
// whole record: then only the latest `capacity` entries stay, so a normal game's memory is flat
// however long it runs, and older entries are dropped and counted. total() counts every entry ever recorded,
// so a follower that remembers how far it read (a sequence number) can tell what is new even after the oldest
// were dropped. Not synchronised: owners that record from several threads hold their own lock.
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace canopy {

template <class T>
class RecordRing {
  public:
    static constexpr std::size_t kDefaultCapacity = 1024;
    using value_type = T;
    using const_iterator = typename std::deque<T>::const_iterator;

    explicit RecordRing(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    void push(T v) {
        items_.push_back(std::move(v));
        if (!keepAll_ && items_.size() > capacity_) {
            items_.pop_front();
            ++dropped_;
        }
    }
    // On: every entry from now on is kept. Off: back to the latest `capacity` entries.
    void keepAll(bool on) {
        keepAll_ = on;
        while (!keepAll_ && items_.size() > capacity_) {
            items_.pop_front();
            ++dropped_;
        }
    }
    bool keepsAll() const { return keepAll_; }
    void clear() {
        dropped_ += items_.size();
        items_.clear();
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t dropped() const { return dropped_; }
    std::size_t total() const { return dropped_ + items_.size(); }
    const T& operator[](std::size_t i) const { return items_[i]; }  // 0 = the oldest kept
    const T& back() const { return items_.back(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::vector<T> toVector() const { return {items_.begin(), items_.end()}; }

  private:
    std::deque<T> items_;
    std::size_t capacity_;
    std::size_t dropped_ = 0;
    bool keepAll_ = true;
};

}  // namespace canopy
