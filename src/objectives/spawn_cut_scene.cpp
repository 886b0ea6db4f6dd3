/*
 * Clones the CutScene template at the template's own pose, activates the clone and hands its
 * children 0 to 4 to dressFigure. An unset template is logged and nothing is created.
 */
#include "objectives/spawn_cut_scene.hpp"

#include "objectives/level_completion.hpp"

namespace canopy {

void SpawnCutScene::start() {
    GameObject* scene = CutScene.get();
    if (!scene) {
        engine().services.log.error("SpawnCutScene on " + gameObject().path() + ": CutScene is not set");
        return;
    }
    GameObject* copy = engine().instantiate(*scene, scene->position(), scene->rotation());
    if (!copy) return;
    copy->setActive(true);
    for (int k = 0; k < 5; ++k) dressFigure(copy->child(k));
}

void SpawnCutScene::reflect(TypeBuilder<SpawnCutScene>& t) { t.field("CutScene", &SpawnCutScene::CutScene); }
CANOPY_COMPONENT(SpawnCutScene)

}  // namespace canopy
