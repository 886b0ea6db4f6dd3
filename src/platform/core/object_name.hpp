/*
 * Holds one string and pairs its changes with a step of a shared atomic counter. Construction from
 * text, copying and the assignment operators all end in noteWrite(), while readers get const
 * access or new strings, so text cannot change through this interface unnoticed. A cache keeps the
 * writes() value it was built at and rebuilds when the current value differs.
 */
#pragma once
// A scene object's name: read like a std::string, written only by assignment. Every write moves one
// process-wide count on, so an answer that depends on names (an object found by its path) can be
// kept and trusted while ObjectName::writes() stands: one number instead of comparing names again.
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace canopy {

// Declaring the copy operations suppresses the implicit move ones, so moving a name copies it,
// counts as a write and leaves the source's text in place.
class ObjectName {
  public:
    // An empty new name is not counted; the count moves when text is assigned.
    ObjectName() = default;
    // Explicit, so a plain string does not silently become a temporary ObjectName and move the
    // count.
    explicit ObjectName(std::string s) : s_(std::move(s)) { noteWrite(); }
    ObjectName(const ObjectName& o) : s_(o.s_) { noteWrite(); }
    ObjectName& operator=(const ObjectName& o) { return assign(o.s_); }
    ObjectName& operator=(std::string&& s) {
        s_ = std::move(s);
        noteWrite();
        return *this;
    }
    ObjectName& operator=(const std::string& s) { return assign(s); }
    // Without this overload a literal would convert equally well to a string or a view, and the
    // assignment would be ambiguous. The pointer must not be null.
    ObjectName& operator=(const char* s) { return assign(s); }
    ObjectName& operator=(std::string_view s) { return assign(s); }

    // How many names were written in this process so far (any object, any engine).
    static std::uint64_t writes() { return writes_.load(std::memory_order_relaxed); }

    // References, views and pointers handed out by the readers are good until this name is next
    // written or destroyed.
    const std::string& str() const { return s_; }
    operator const std::string&() const { return s_; }
    operator std::string_view() const { return s_; }
    const char* c_str() const { return s_.c_str(); }
    const char* data() const { return s_.data(); }
    std::size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }
    bool starts_with(std::string_view p) const { return s_.starts_with(p); }
    bool ends_with(std::string_view p) const { return s_.ends_with(p); }
    std::size_t find(std::string_view p, std::size_t from = 0) const { return s_.find(p, from); }
    std::size_t find(char c, std::size_t from = 0) const { return s_.find(c, from); }
    std::size_t rfind(std::string_view p, std::size_t from = std::string::npos) const {
        return s_.rfind(p, from);
    }
    std::size_t rfind(char c, std::size_t from = std::string::npos) const { return s_.rfind(c, from); }
    std::string substr(std::size_t pos, std::size_t n = std::string::npos) const { return s_.substr(pos, n); }
    int compare(std::string_view o) const { return s_.compare(o); }

    friend bool operator==(const ObjectName& a, const ObjectName& b) { return a.s_ == b.s_; }
    friend bool operator==(const ObjectName& a, std::string_view b) { return a.s_ == b; }
    friend auto operator<=>(const ObjectName& a, const ObjectName& b) { return a.s_ <=> b.s_; }
    friend auto operator<=>(const ObjectName& a, std::string_view b) { return std::string_view(a.s_) <=> b; }

    // Joining gives a plain std::string, so building text from names leaves the count alone.
    friend std::string operator+(const ObjectName& a, std::string_view b) {
        return std::string(a.s_).append(b);
    }
    friend std::string operator+(const ObjectName& a, const char* b) { return a.s_ + b; }
    friend std::string operator+(const ObjectName& a, const std::string& b) { return a.s_ + b; }
    friend std::string operator+(const ObjectName& a, char b) { return a.s_ + b; }
    friend std::string operator+(const char* a, const ObjectName& b) { return a + b.s_; }
    friend std::string operator+(const std::string& a, const ObjectName& b) { return a + b.s_; }
    // Reuses the left operand's buffer, which saves copies in chains such as a + "/" + name.
    friend std::string operator+(std::string&& a, const ObjectName& b) { return std::move(a) + b.s_; }
    friend std::string operator+(char a, const ObjectName& b) { return a + b.s_; }

    friend std::ostream& operator<<(std::ostream& os, const ObjectName& n) { return os << n.s_; }

  private:
    // Equal text is not checked for, so rewriting the same name still moves the count: that costs
    // a needless refresh but never hides a change.
    template <class S>
    ObjectName& assign(const S& s) {
        s_ = s;
        noteWrite();
        return *this;
    }
    // Relaxed order makes the count exact but publishes nothing else: seeing a new count in
    // another thread does not guarantee seeing the new text.
    static void noteWrite() { writes_.fetch_add(1, std::memory_order_relaxed); }

    std::string s_;
    static inline std::atomic<std::uint64_t> writes_{0};
};

}  // namespace canopy
