/*
 * Raises OnStart, then, when timeBased, completes after `time` real seconds. Complete takes one of
 * two routes so that OnComplete is not raised twice: Deactivate hides the object and leaves the
 * event to onDisable.
 */
#include "level/cut_scene_manager.h"

namespace ms {

void CutSceneManager::onStart() {
    OnStart.invoke();
    if (!timeBased) return;
    Complete(time);
}

void CutSceneManager::Complete(float t) {
    if (completeOnDisable)
        startRoutine(Deactivate(t));
    else
        startRoutine(Completed(t));
}

Routine CutSceneManager::Deactivate(float t) {
    co_await WaitRealSeconds{t};
    // The hiding itself fires the completion (onDisable).
    object().setActive(false);
}

Routine CutSceneManager::Completed(float t) {
    co_await WaitRealSeconds{t};
    OnComplete.invoke();
}

void CutSceneManager::onDisable() {
    if (completeOnDisable) OnComplete.invoke();
}

}  // namespace ms
