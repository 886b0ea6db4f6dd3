/*
 * Joins the store host, the details path and a package identifier, which goes into the address
 * unchanged.
 */
#include "frontend/store_page.hpp"

#include "platform/engine.hpp"

namespace canopy {

std::string storePageAddress(std::string_view packageId) {
    std::string url(kStoreHost);
    url += "/store/apps/details?id=";
    url += packageId;
    return url;
}

void openStorePage() { engine().services.app.openURL(storePageAddress(engine().services.app.packageId)); }

}  // namespace canopy
