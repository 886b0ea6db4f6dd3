#pragma once
// The game's bridge to the phone's runtime: the installed-package test. On this platform the list of
// installed packages is a test control (scenario command app.packages); it starts empty. Main thread.
#include <string>
#include <string_view>
#include <vector>

namespace canopy::sdk {

class PlatformBridge {
  public:
    bool isPackageInstalled(std::string_view packageId) const;
    void setInstalledPackages(std::vector<std::string> packageIds);
    const std::vector<std::string>& installedPackages() const { return packages_; }

  private:
    std::vector<std::string> packages_;
};

}  // namespace canopy::sdk
