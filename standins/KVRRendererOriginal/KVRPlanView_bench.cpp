// Drawing the plan of a home of many objects into a 1024 x 768 frame.
//
// The home: n objects of 0.4 m square on a square grid 0.5 m apart, each named
// "Object <i>", every seventh turned. Two views of it: "in view" at the plan's
// default scale, centred on the home (a room's worth of objects on the screen,
// the rest off it), and "zoomed out", the whole home in the frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "standins/KVRRendererOriginal/KVRPlanView.h"

namespace {

constexpr float kSpacing = 0.5f;

// The names live beside the scene, whose items view them.
struct Home {
    std::vector<std::u16string> names;
    KVRPlanScene scene;
};

Home MakeHome(int64_t count) {
    Home home;
    KVRPlanScene& scene = home.scene;
    home.names.reserve(static_cast<std::size_t>(count));
    const int64_t side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    scene.items.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        KVRPlanItem item;
        const std::string name = "Object " + std::to_string(i);
        item.id = item.name = home.names.emplace_back(name.begin(), name.end());
        item.x = static_cast<float>(i % side) * kSpacing;
        item.z = static_cast<float>(i / side) * kSpacing;
        item.width = item.depth = 0.4f;
        item.yaw = i % 7 == 0 ? 0.5f : 0.0f;
        scene.items.push_back(std::move(item));
    }
    const float middle = static_cast<float>(side - 1) * kSpacing / 2;
    scene.cameraX = scene.cameraZ = middle;
    return home;
}

void BM_DrawPlan(benchmark::State& state) {
    const Home home = MakeHome(state.range(0));
    const KVRPlanScene& scene = home.scene;
    const bool zoomedOut = state.range(1) != 0;
    KVRPlanViewport view;
    view.size = {1024, 768};
    view.centreX = view.centreZ = scene.cameraX;
    const float extent = 2 * scene.cameraX + 1.0f;  // the home's side, with a margin
    view.scale = zoomedOut ? static_cast<float>(view.size.height) / extent : KVRPlanView::kDefaultScale;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(view.size.width) * static_cast<std::size_t>(view.size.height));
    uint32_t paints = 0;
    for (auto _ : state) {
        KVRDrawPlan(scene, view, pixels.data(), ++paints);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(zoomedOut ? "zoomed out" : "in view");
}

BENCHMARK(BM_DrawPlan)
    ->ArgsProduct({{100, 10000, 100000}, {0, 1}})
    ->ArgNames({"objects", "zoomed_out"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
