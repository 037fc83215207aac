#include "frontend/loading.h"

#include <chrono>

#include "ads/reader.h"

#include "engine/engine.h"
#include "level/global_value.h"
#include "presentation/ui.h"

namespace ms {

void Loading::onStart() {
    startRoutine(StartLoading());
    if (auto* img = imgLoadingFill.get()) img->fillAmount = 0;
    const int level = GlobalValue::CurrentLevel();
    if (auto* t = txtTip.get(); t && level >= 1 && level <= static_cast<int>(tips.size()))
        t->text = tips[static_cast<size_t>(level - 1)];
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
    // The reader lives in this scene: leaving before its answer would drop the configuration. The limit
    // is wall-clock time: a headless run steps far faster than the network answers.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(configWaitLimit * 1000));
    WaitUntil configured{[deadline] {
        return Reader::requestsInFlight == 0 || std::chrono::steady_clock::now() >= deadline;
    }};
    co_await configured;
    engine().scenes().load(nextScene);
}

}  // namespace ms
