#pragma once
// Engine time. Game time is scaled by timeScale; real (unscaled) time is not.
namespace ms {

struct Time {
    float timeScale = 1.0f;
    float deltaTime = 0;          // scaled frame time
    float unscaledDeltaTime = 0;  // real frame time (clamped)
    float fixedDeltaTime = 0.02f; // game seconds per physics step
    double time = 0;              // game seconds since start
    double unscaledTime = 0;      // real seconds since start
    double fixedTime = 0;         // game time of the last physics step
    long frameCount = 0;
    int targetFrameRate = 60;     // windowed frame cap; -1 or 0: uncapped
    float maxDeltaTime = 1.0f / 3.0f;  // clamp on a real frame (a stall must not explode physics)
    bool inFixedStep = false;

    // Game time stopped or at the pause's crawl (a thousandth): motion creeps on, but no shot, blow or
    // jump is started that would land on resuming.
    bool standsStill() const { return timeScale < 0.01f; }
};

}  // namespace ms
