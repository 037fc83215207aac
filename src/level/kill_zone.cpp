#include "level/kill_zone.h"

#include <algorithm>

#include "engine/engine.h"
#include "level/character_link.h"
#include "level/game_manager.h"

namespace ms {

void KillZone::onPhysicsStep() {
    GameManager* gm = GameManager::ins.get();
    if (gm && gm->endingStarted()) return;  // won or lost already: a later fall changes nothing
    SceneObject* form = gm ? gm->actvPlayer.get() : nullptr;
    // Mid-change the controller may still name the form just hidden: the shown one is the one that falls.
    if (!form || !form->activeInHierarchy()) form = engine().findWithTag("Player");
    if (!form || fallen_.get() == form) return;
    if (form->transform().position().y >= floorY) return;
    fallen_ = Ref<SceneObject>(form);
    if (Health* h = character::healthOf(*form); h && !h->isDead())
        h->TakeDamage(std::max(h->maxHealth, h->currentHealth) + 1);
    // Forms whose health reports no death of their own (or have none) end the level here; a second
    // report starts no second ending.
    if (gm) gm->OnPlayerDead();
}

}  // namespace ms
