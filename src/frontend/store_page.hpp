#pragma once
// The game's page on the app store: the details page with the query key "id" set to the
// application's package identifier. Opened by the rate-us flows when the in-app review fails and by
// the menu's rate button.
#include <string>
#include <string_view>

namespace canopy {

inline constexpr std::string_view kStoreHost = "https://store.canopy-games.example";

// kStoreHost + "/store/apps/details?id=" + packageId.
std::string storePageAddress(std::string_view packageId);
// Hands the store page of the running game (engine().services.app.packageId) to the address opener.
void openStorePage();

}  // namespace canopy
