// The frame loop while the cross-promotion pass takes in 64 large pictures from a loopback server: each is
// decoded and re-encoded as PNG before it is stored. The longest frame is what a player feels; the mean
// and the wall time show the whole pass. Pictures of one colour, so the downloads are a few kilobytes and
// the cost is the decode and encode. A small 65th picture marks the end of the pass.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "game/register.h"
#include "io/files.h"
#include "io/image.h"
#include "io/store.h"
#include "promo/promo_image.h"

namespace {

using namespace ms;
using Clock = std::chrono::steady_clock;

std::string onePng(int side) {
    image::Image img;
    img.w = img.h = side;
    img.rgba.assign(static_cast<std::size_t>(side) * side * 4, 180);
    const auto png = image::encodePng(img);
    return std::string(png.begin(), png.end());
}

void Promo_LongestFrame(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    constexpr int kImages = 64;
    const std::string big = onePng(side), small = onePng(4);
    httplib::Server server;
    server.Get(R"(/p/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::stoi(req.matches[1]) < kImages ? big : small, "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    const auto dir = std::filesystem::temp_directory_path() / "mechshift-bench-promo";
    log::setEcho(false);
    double longest = 0, total = 0, seconds = 0;
    long frames = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setDataDir(dir);
        resetStore();
        Engine engine;
        registerGameComponents(engine.registry());
        auto* promo = engine.createObject("Promo")->addComponent<Promo_Image>();
        engine.step();
        std::vector<std::string> stores, images;
        for (int i = 0; i <= kImages; ++i) {
            stores.push_back("https://s.example/" + std::to_string(i));
            images.push_back("http://127.0.0.1:" + std::to_string(port) + "/p/" + std::to_string(i) + ".png");
        }
        promo->PromoLinks(stores, images);
        const auto start = Clock::now();
        const std::string last = "ImageName_" + std::to_string(kImages);
        while (store().getString(last).empty() && Clock::now() - start < std::chrono::minutes(5)) {
            const auto t0 = Clock::now();
            engine.step(1.0f / 60);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            longest = std::max(longest, ms);
            total += ms;
            ++frames;
            // A frame's pace, as the window would keep it: the pass gets the real time it would get there.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["pass_s"] = seconds;
    server.stop();
    serving.join();
    resetStore();
    setDataDir({});
    std::filesystem::remove_all(dir);
}
// 4096 x 4096: past the pop-up's pixel cap (refused once its header is read); 2048 x 2048: within it.
BENCHMARK(Promo_LongestFrame)->Arg(4096)->Arg(2048)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
