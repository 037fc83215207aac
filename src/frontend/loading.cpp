#include "frontend/loading.h"

#include "platform/engine.h"
#include "platform/ui.h"

namespace ms {

void Loading::onStart() {
    startRoutine(StartLoading());
    if (auto* img = imgLoadingFill.get()) img->fillAmount = 0;
}

Routine Loading::StartLoading() {
    co_await WaitEndOfFrame{};
    async = engine().scenes().loadAsync(sceneName);
    async->allowSceneActivation = false;
}

void Loading::onFrame() {
    auto* img = imgLoadingFill.get();
    if (!img) return;
    // The bar runs on its own clock; the play scene may only take over once it is full.
    if (img->fillAmount < 0.99f) {
        img->fillAmount += engine().time().deltaTime * fillSpeed;
    } else {
        img->fillAmount = 1;
        if (async) async->allowSceneActivation = true;
    }
}

void loadingPanel::onStart() {
    engine().time().timeScale = 1;
    engine().destroy(&object(), 7);
}

void StartScreen::onStart() { startRoutine(Proceed()); }

Routine StartScreen::Proceed() {
    co_await WaitRealSeconds{seconds};
    engine().scenes().load(nextScene);
}

}  // namespace ms
