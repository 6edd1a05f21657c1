// The renderer's plan of the home: where things are drawn, and when.
#include "standins/KVRRendererOriginal/KVRPlanView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

constexpr uint32_t kPaper = 0xF2EFE6, kWood = 0xC89B5E, kRoom = 0xDCE6EE, kBlue = 0x1E6FD9;

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }

KVRPlanItem Item(const char16_t* name, KVRPlanItem::Kind kind, float x, float z, float w, float d, float yaw = 0.0f) {
    KVRPlanItem item;
    item.id = item.name = name;
    item.kind = kind;
    item.x = x, item.z = z, item.width = w, item.depth = d, item.yaw = yaw;
    return item;
}

// 400 x 300 at 40 pixels a metre: the home's origin at (200, 150).
TEST(PlanDrawing, FootprintsLieWhereTheHomePutsThem) {
    KVRPlanScene scene;
    scene.cameraX = 4.0f;  // out of the way
    scene.items = {Item(u"Room", KVRPlanItem::Room, -3.0f, 1.5f, 3.0f, 2.0f),
                   Item(u"Chair", KVRPlanItem::Object, 2.0f, 1.0f, 1.0f, 1.0f),
                   Item(u"Bench", KVRPlanItem::Object, 0.0f, -2.0f, 2.0f, 0.5f, static_cast<float>(M_PI / 4)),
                   Item(u"Box", KVRPlanItem::Crate, -2.0f, -2.0f, 1.0f, 1.0f),
                   Item(u"Lamp", KVRPlanItem::Object, 3.0f, -2.5f, 1.0f, 1.0f)};
    scene.items[4].selected = true;
    KVRPlanItem upstairs = Item(u"Bed", KVRPlanItem::Object, -3.0f, -2.5f, 1.0f, 1.0f);
    upstairs.onCurrentLevel = false;
    scene.items.push_back(upstairs);

    KVRPlanViewport view;
    view.size = {400, 300};
    std::vector<uint32_t> pixels(400 * 300);
    KVRDrawPlan(scene, view, pixels.data(), 1);
    auto at = [&](int x, int y) { return Rgb(pixels[static_cast<std::size_t>(y) * 400 + x]); };

    struct Probe {
        const char* what;
        int x, y;
        std::function<bool(uint32_t)> holds;
    } probes[] = {
        {"paper between the metre lines", 20, 130, [](uint32_t c) { return c == kPaper; }},
        {"the chair's footprint at (2, 1), off its name", 265, 175, [](uint32_t c) { return c == kWood; }},
        {"the room's floor", 90, 185, [](uint32_t c) { return c == kRoom; }},
        {"the bench turned 45 degrees: along its length", 200 + 25, 70 + 25, [](uint32_t c) { return c == kWood; }},
        {"...and beside it, where it would lie unturned", 200 + 35, 75, [](uint32_t c) { return c == kPaper; }},
        {"the crate, amber", 108, 82, [](uint32_t c) { return (c >> 16) > 0xB0 && (c & 0xFF) < 0x70; }},
        {"the selected lamp's corner handle", 320 + 20, 50 - 20, [](uint32_t c) { return c == kBlue; }},
        {"the bed on another level, faint", 72, 48, [](uint32_t c) { return c != kPaper && c != kWood; }},
        {"the camera's eye at (4, 0)", 360, 150, [](uint32_t c) { return (c >> 16) > 0xB0 && ((c >> 8) & 0xFF) < 0x80; }},
    };
    for (const Probe& p : probes) EXPECT_TRUE(p.holds(at(p.x, p.y))) << p.what << ": " << std::hex << at(p.x, p.y);
    for (uint32_t pixel : pixels) ASSERT_EQ(pixel >> 24, 0xFFu) << "every pixel is opaque";
}

// The display asks the plan to paint each frame; it draws only when the scene or the
// view changed, or the display wants a new frame (its size changed).
TEST(PlanView, DrawsOnlyWhenSomethingChanged) {
    Pyx::OS os;
    os.GetOptions().ProcessRaw(u"-windowed -width=200 -height=100");
    Pyx::RenderKernel kernel(nullptr, 8.0f, true);
    ASSERT_TRUE(kernel.Init(&os, nullptr));
    KVRCore core(&os, &kernel);
    KVRWorldManager world;
    core.SetWorldManager(&world);
    KVRPlanView* plan = KVRPlanView::Get();
    plan->Attach(&kernel);
    Pyx::Display* display = kernel.GetDisplay();
    std::vector<uint32_t> pixel(1);

    const uint32_t start = display->GetPaintCount();
    ASSERT_TRUE(display->ReadBack({0, 0, 1, 1}, pixel.data(), true));
    EXPECT_EQ(display->GetPaintCount(), start + 1);
    display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
    EXPECT_EQ(display->GetPaintCount(), start + 1) << "nothing changed";

    struct Change {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"an object placed", [&] {
             auto* chair = new KVRObject(Pyx::PString(u"chair"));
             chair->SetObjectDisplayName(Pyx::PString(u"Chair"));
             world.GetRootObject()->AttachObject(chair, Pyx::PString(u"chair"));
             chair->ReleaseReference();
         }},
        {"the object moved", [&] { world.GetRootObject()->GetChildren()[0]->GetParticle()->SetPosition({1, 0, 1}); }},
        {"the object selected", [&] { world.GetSelection()->AddSelection(world.GetRootObject()->GetChildren()[0]); }},
        {"the camera turned", [&] { world.GetCamera().yaw = 1.0f; }},
        {"a level added", [&] { world.GetHome()->SetNumLevels(2); }},
        {"the local axes shown", [&] { display->SetLocalAxesMode(true); }},
        {"the plan zoomed", [&] { plan->Zoom(1); }},
        {"the window resized", [&] { os.GetWindow()->SetArea({0, 0, 300, 100}); }},
    };
    for (const Change& c : changes) {
        const uint32_t before = display->GetPaintCount();
        c.change();
        display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
        EXPECT_EQ(display->GetPaintCount(), before + 1) << c.what;
        display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
        EXPECT_EQ(display->GetPaintCount(), before + 1) << c.what << ", then nothing";
    }

    // What the scene holds, and what lies under a point of the plan.
    const KVRPlanScene& scene = plan->GetScene();
    ASSERT_EQ(scene.items.size(), 1u);
    EXPECT_EQ(scene.items[0].name, u"Chair");
    EXPECT_TRUE(scene.items[0].selected);
    EXPECT_EQ(scene.levels, 2u);
    const Pyx::Point chair = plan->GetViewport().ToScreen(1.0f, 1.0f);
    ASSERT_NE(plan->ItemAt(chair), nullptr);
    EXPECT_EQ(plan->ItemAt(chair)->id, u"chair");
    EXPECT_EQ(plan->ItemAt({0, 0}), nullptr);

    plan->ResetView();
    plan->Detach();
    EXPECT_EQ(display->GetPainter(), nullptr);
    core.SetWorldManager(nullptr);
}

}  // namespace
