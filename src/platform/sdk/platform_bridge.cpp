/*
 * Answers whether a package id is in a stored list, which setInstalledPackages() replaces whole;
 * matching is exact.
 */
#include "platform/sdk/platform_bridge.hpp"

#include <algorithm>

namespace canopy::sdk {

bool PlatformBridge::isPackageInstalled(std::string_view packageId) const {
    return std::find(packages_.begin(), packages_.end(), packageId) != packages_.end();
}

void PlatformBridge::setInstalledPackages(std::vector<std::string> packageIds) {
    packages_ = std::move(packageIds);
}

}  // namespace canopy::sdk
