#pragma once
// Environment variables a test changes, put back as they were (set or unset) when it ends.
#include <stdlib.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace canopy::fixtures {

class SavedEnv {
  public:
    SavedEnv() = default;
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;
    ~SavedEnv() { restore(); }

    // Remembers the variables' current values; call before changing them.
    void save(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    // Puts every saved variable back; safe to call more than once.
    void restore() {
        for (auto& [name, v] : saved_)
            if (v)
                ::setenv(name.c_str(), v->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        saved_.clear();
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace canopy::fixtures
