#pragma once
// The social-page popup: Yes opens the maker's page in the social network's app when it is installed
// ("fb://page/" + pageId), else its web address; the popup stays open. Opening needs an ads manager
// (as the menu's other links do).
#include <string>

#include "platform/engine.hpp"

namespace canopy {

class facebook : public Component {
  public:
    // The maker's page (authored): its numeric id in the app and its web address.
    std::string pageId;
    std::string pageWebAddress;

    static constexpr const char* kAppPackage = "com.facebook.katana";

    void btnYes();
    void FacebookClick();
    void btnNo();
    // Whether an installed package has this id, as the platform bridge reports (it reports none off
    // the phone unless a test says otherwise).
    bool checkPackageAppIsPresent(std::string package);

    std::string appAddress() const { return "fb://page/" + pageId; }

    static void reflect(TypeBuilder<facebook>& t);
};

}  // namespace canopy
