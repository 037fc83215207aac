#pragma once
// The loading screen: loads the play scene in the background behind a fixed-time bar, and the cover
// panel that resets the clock at the start of a scene.
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace ms {

class Registry;
class UIImage;
class UIText;
struct SceneLoad;

class Loading : public Component {
public:
    Routine StartLoading();

    void onStart() override;
    void onFrame() override;

    const std::shared_ptr<SceneLoad>& operation() const { return async; }

private:
    friend void registerFrontendComponents(Registry& r);
    std::shared_ptr<SceneLoad> async;
    std::string sceneName = "MainScene";
    Ref<UIImage> imgLoadingFill;
    float fillSpeed = 0.1f;
    // One tip per level, the first for level 1; the scene's own text stands for a level without one.
    Ref<UIText> txtTip;
    std::vector<std::string> tips;
};

class loadingPanel : public Component {
public:
    void onStart() override;
};

// The title card of the first scene: shows for a moment (real time, so a paused clock cannot hold it),
// lets a pending ad document arrive, then moves on.
class StartScreen : public Component {
public:
    std::string nextScene = "MainMenu";
    float seconds = 2;
    // Then waits, at most this long (real time), for the ad document asked for at start-up.
    float configWaitLimit = 10;

    void onStart() override;

private:
    Routine Proceed();
};

}  // namespace ms
