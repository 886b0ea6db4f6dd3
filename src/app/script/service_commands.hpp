#pragma once
namespace canopy {
// Registers the scenario commands and queries of the simulated outside services (ads network,
// analytics, review service, platform bridge) with the script runner. Idempotent.
void registerServiceScriptCommands();
}  // namespace canopy
