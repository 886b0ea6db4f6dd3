#include "app/host_setup.hpp"

#include "app/game_host.hpp"

namespace canopy {

void setUpHost(GameHost& host) { (void)host; }

}  // namespace canopy
