#pragma once
namespace canopy {
class GameHost;
// Attaches the simulated outside services and engine systems to a new host. Each subsystem that
// brings a service adds its line here.
void setUpHost(GameHost& host);
}  // namespace canopy
