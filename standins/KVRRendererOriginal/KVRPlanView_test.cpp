// The renderer's plan of the home: where things are drawn, and when.
#include "standins/KVRRendererOriginal/KVRPlanView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRUndoManager.h"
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
        {"the bench turned 45 degrees (its +x towards -z): along its length", 200 + 25, 70 - 25,
         [](uint32_t c) { return c == kWood; }},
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
// A render kernel with a windowed display of `options`, a core with a world, and
// the plan attached to the kernel (detached again at the end).
struct AttachedPlan {
    Pyx::OS os;
    Pyx::RenderKernel kernel{nullptr, 8.0f, true};
    KVRCore core{&os, &kernel};
    KVRWorldManager world;
    KVRPlanView* plan = KVRPlanView::Get();
    explicit AttachedPlan(const char16_t* options) {
        os.GetOptions().ProcessRaw(options);
        EXPECT_TRUE(kernel.Init(&os, nullptr));
        core.SetWorldManager(&world);
        plan->Attach(&kernel);
    }
    ~AttachedPlan() {
        plan->ResetView();
        plan->Detach();
        core.SetWorldManager(nullptr);
    }
};

TEST(PlanView, DrawsOnlyWhenSomethingChanged) {
    AttachedPlan attached(u"-windowed -width=200 -height=100");
    Pyx::OS& os = attached.os;
    Pyx::RenderKernel& kernel = attached.kernel;
    KVRWorldManager& world = attached.world;
    KVRPlanView* plan = attached.plan;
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
        {"the object renamed", [&] { world.GetRootObject()->GetChildren()[0]->SetObjectDisplayName(Pyx::PString(u"Oak Chair")); }},
        {"the object selected", [&] { world.GetSelection()->AddSelection(world.GetRootObject()->GetChildren()[0]); }},
        {"the camera turned", [&] { world.GetCamera().yaw = 1.0f; }},
        {"a level added", [&] { world.GetHome()->SetNumLevels(2); }},
        {"the local axes shown", [&] { display->SetLocalAxesMode(true); }},
        {"the plan zoomed", [&] { plan->Zoom(1); }},
        {"the window resized", [&] { os.GetWindow()->SetArea({0, 0, 300, 100}); }},
        {"a status shown", [&] { plan->SetStatus("Waiting for the web service: the shared home 7"); }},
    };
    for (const Change& c : changes) {
        const uint32_t before = display->GetPaintCount();
        c.change();
        display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
        EXPECT_EQ(display->GetPaintCount(), before + 1) << c.what;
        const uint32_t reads = plan->GetSceneReads();
        for (int frame = 0; frame < 3; ++frame) display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
        EXPECT_EQ(display->GetPaintCount(), before + 1) << c.what << ", then nothing";
        EXPECT_EQ(plan->GetSceneReads(), reads) << c.what << ", then idle frames read nothing of the home";
    }

    // The status lies in a band over the bottom of the plan, and goes with its text.
    display->ReadBack({2, 100 - KVRPlanView::kStatusHeight / 2, 1, 1}, pixel.data(), true);
    EXPECT_EQ(Rgb(pixel[0]), KVRPlanView::kStatusBand);
    plan->SetStatus("");
    display->ReadBack({2, 100 - KVRPlanView::kStatusHeight / 2, 1, 1}, pixel.data(), true);
    EXPECT_NE(Rgb(pixel[0]), KVRPlanView::kStatusBand);

    // What the scene holds, and what lies under a point of the plan.
    const KVRPlanScene& scene = plan->GetScene();
    ASSERT_EQ(scene.items.size(), 1u);
    EXPECT_EQ(scene.items[0].name, u"Oak Chair");
    EXPECT_TRUE(scene.items[0].onCurrentLevel);
    EXPECT_TRUE(scene.items[0].selected);
    EXPECT_EQ(scene.levels, 2u);
    const Pyx::Point chair = plan->GetViewport().ToScreen(1.0f, 1.0f);
    ASSERT_NE(plan->ItemAt(chair), nullptr);
    EXPECT_EQ(plan->ItemAt(chair)->id, u"chair");
    EXPECT_EQ(plan->ItemAt({0, 0}), nullptr);

    // On another level the object is drawn faint and cannot be picked.
    ASSERT_TRUE(world.GetHome()->SetCurrentLevel(1, false, false));
    display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
    ASSERT_EQ(plan->GetScene().items.size(), 1u);
    EXPECT_FALSE(plan->GetScene().items[0].onCurrentLevel);
    EXPECT_EQ(plan->ItemAt(chair), nullptr);

    plan->Detach();
    EXPECT_EQ(display->GetPainter(), nullptr);
}

// Pixels of the names' ink (darker than any outline) in a rectangle of a picture `width` wide.
int Ink(const std::vector<uint32_t>& pixels, int width, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint32_t c = Rgb(pixels[static_cast<std::size_t>(y) * width + x]);
            count += (c >> 16) < 0x50 && ((c >> 8) & 0xFF) < 0x50 && (c & 0xFF) < 0x50 ? 1 : 0;
        }
    return count;
}

// What is drawn is what can be seen: items off the frame draw nothing, items too
// small to show their shape are a dot of their colour, and names are written only
// on footprints large enough to read them.
TEST(PlanDrawing, DrawsWhatCanBeSeen) {
    KVRPlanViewport view;
    view.size = {400, 300};
    KVRPlanScene empty;
    empty.cameraX = 4.0f;
    std::vector<uint32_t> plain(400 * 300);
    KVRDrawPlan(empty, view, plain.data(), 1);

    const struct {
        const char* what;
        KVRPlanItem item;
        std::function<void(const std::vector<uint32_t>&)> check;
    } rows[] = {
        {"an item off the frame, its name long enough to reach into it",
         Item(u"A very long name that would reach into the frame", KVRPlanItem::Object, -7.0f, 0.0f, 1.0f, 1.0f),
         [&](const std::vector<uint32_t>& p) { EXPECT_EQ(p, plain); }},
        {"a 5 cm item: a dot of wood at its centre, no name",
         Item(u"Peg", KVRPlanItem::Object, 1.0f, 1.0f, 0.05f, 0.05f),
         [&](const std::vector<uint32_t>& p) {
             EXPECT_EQ(Rgb(p[190 * 400 + 240]), kWood);
             EXPECT_EQ(Ink(p, 400, 215, 180, 265, 200), 0);
         }},
        {"a 40 cm item (16 pixels): its footprint without its name",
         Item(u"Stool", KVRPlanItem::Object, 1.0f, 1.0f, 0.4f, 0.4f),
         [&](const std::vector<uint32_t>& p) {
             EXPECT_EQ(Rgb(p[185 * 400 + 236]), kWood);
             EXPECT_EQ(Ink(p, 400, 215, 180, 265, 200), 0);
         }},
        {"a 1 m item (40 pixels): its footprint with its name",
         Item(u"Chair", KVRPlanItem::Object, 1.0f, 1.0f, 1.0f, 1.0f),
         [&](const std::vector<uint32_t>& p) {
             EXPECT_EQ(Rgb(p[175 * 400 + 225]), kWood);
             EXPECT_GT(Ink(p, 400, 215, 180, 265, 200), 20);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KVRPlanScene scene = empty;
        scene.items = {row.item};
        std::vector<uint32_t> pixels(400 * 300);
        KVRDrawPlan(scene, view, pixels.data(), 1);
        row.check(pixels);
    }
}

// The plan turns footprints and the camera in the model's one sense: an object
// turned by the model's quaternion shows its front (+z) where the camera with the
// same yaw looks.
TEST(PlanDrawing, ATurnedObjectAndTheCameraAgree) {
    Pyx::OS os;
    Pyx::RenderKernel kernel(nullptr, 8.0f, true);
    KVRCore core(&os, &kernel);
    KVRWorldManager world;
    core.SetWorldManager(&world);
    for (const float yaw : {0.6f, -0.6f, 2.2f}) {
        SCOPED_TRACE(yaw);
        // A long, thin bench (its length along its own z) at (-2, 0), the camera at (2, 0).
        auto* bench = new KVRObject(Pyx::PString(u"bench"));
        world.GetRootObject()->AttachObject(bench, Pyx::PString(u"bench"));
        bench->ReleaseReference();
        bench->GetParticle()->SetPosition({-2.0f, 0.0f, 0.0f});
        bench->GetParticle()->SetOrientation(Pyx::Quaternion::FromYaw(yaw));
        world.GetCamera().position = {2.0f, 1.75f, 0.0f};
        world.GetCamera().yaw = yaw;
        KVRPlanScene scene = KVRReadPlanScene(&world, nullptr);
        ASSERT_EQ(scene.items.size(), 1u);
        scene.items[0].depth = 3.0f;
        scene.items[0].width = 0.3f;

        KVRPlanViewport view;
        view.size = {400, 300};
        std::vector<uint32_t> pixels(400 * 300);
        KVRDrawPlan(scene, view, pixels.data(), 1);
        auto at = [&](double x, double y) {
            return Rgb(pixels[static_cast<std::size_t>(std::lround(y)) * 400 + static_cast<std::size_t>(std::lround(x))]);
        };
        // The model's front: its +z turned by the object's orientation.
        const Pyx::Vector3 front = bench->GetParticle()->GetGlobalOrientation().Rotate({0.0f, 0.0f, 1.0f});
        const Pyx::Vector3 side = bench->GetParticle()->GetGlobalOrientation().Rotate({1.0f, 0.0f, 0.0f});
        const double bx = 200 - 2 * 40, cx = 200 + 2 * 40, cy = 150;
        EXPECT_EQ(at(bx + front.x * 50, cy + front.z * 50), kWood) << "along the bench's length";
        EXPECT_EQ(at(bx + side.x * 30, cy + side.z * 30), kPaper) << "across it";
        const uint32_t wedge = at(cx + front.x * 25, cy + front.z * 25);
        EXPECT_TRUE((wedge >> 16) > 0xC0 && ((wedge >> 8) & 0xFF) < 0xD0) << "the camera looks the same way: " << std::hex << wedge;
        EXPECT_EQ(at(cx - front.x * 25, cy - front.z * 25), kPaper) << "and not the other way";
        bench->DeleteObject();
    }
    core.SetWorldManager(nullptr);
}

// A picture drawn for a page is the plan drawn at the page's resolution: the
// window's part of the home, its lines and names as many pixels larger as the
// page is finer, not the window's picture enlarged.
TEST(PlanView, DrawsForAPageAtThePagesResolution) {
    AttachedPlan attached(u"-windowed -width=200 -height=150");
    KVRWorldManager& world = attached.world;
    Pyx::RenderKernel& kernel = attached.kernel;
    KVRPlanView* plan = attached.plan;
    world.GetCamera().position = {-2.0f, 1.75f, -1.5f};
    auto* chair = new KVRObject(Pyx::PString(u"chair"));
    chair->SetObjectDisplayName(Pyx::PString(u"Chair"));
    world.GetRootObject()->AttachObject(chair, Pyx::PString(u"chair"));
    chair->ReleaseReference();

    std::vector<uint32_t> screen(200 * 150);
    ASSERT_TRUE(kernel.GetDisplay()->ReadBack({0, 0, 200, 150}, screen.data(), true));
    std::vector<uint32_t> page;
    Pyx::Size size;
    ASSERT_TRUE(plan->DrawFor({650, 1000}, page, size));
    EXPECT_EQ(size, (Pyx::Size{650, 487})) << "the window's proportions, as wide as the area";

    // The same plan drawn three and a quarter times finer...
    KVRPlanViewport fine = plan->GetViewport();
    fine.size = size;
    fine.scale *= 3.25f;
    fine.pixelRatio = 3.25f;
    std::vector<uint32_t> expected(static_cast<std::size_t>(size.width) * size.height);
    KVRDrawPlan(plan->GetScene(), fine, expected.data(), plan->GetPaintCount());
    EXPECT_EQ(page, expected);
    // ...whose name takes about 3.25 x 3.25 times the ink of the window's.
    const int small = Ink(screen, 200, 80, 65, 120, 85);
    const int large = Ink(page, 650, 260, 211, 390, 276);
    ASSERT_GT(small, 10);
    EXPECT_GT(large, small * 6) << small << " dark pixels on the screen, " << large << " on the page";
    EXPECT_LT(large, small * 16) << small << " dark pixels on the screen, " << large << " on the page";

    plan->Detach();
    EXPECT_FALSE(plan->DrawFor({650, 1000}, page, size)) << "nothing to draw while detached";
}

// Items that once took a frame without end (a hatch line for every 8 pixels of a crate
// 10 km or 1e30 m wide, a name of a mebibyte written whole) draw with work bounded by the
// frame's pixels: lines (grid, outline sides, hatching, handles) and characters written.
TEST(PlanDrawing, HostileItemsDrawWithinTheFrame) {
    KVRPlanViewport view;
    view.size = {400, 300};
    KVRPlanScene empty;
    empty.cameraX = 4.0f;
    std::vector<uint32_t> plain(400 * 300);
    const KVRPlanDrawWork grid = KVRDrawPlan(empty, view, plain.data(), 1);
    ASSERT_GT(grid.lines, 0u);
    // An item's own lines: its outline clipped to the frame (at most 8 sides), drawn up to
    // three times (fill, edge, selection), four handles of four sides, and a hatch line
    // every 8 pixels across the frame's width and height.
    const std::size_t itemLines = 3 * 8 + 16 + (400 + 300) / 8 + 4;
    const std::size_t nameGlyphs = 400 / 3 + 1 + 23;

    const std::u16string mebibyte(std::size_t{1} << 20, u'W');
    const float huge = 1.0e30f, far = 1.0e30f, big = std::numeric_limits<float>::max();
    auto crate = [](float x, float z, float side) {
        KVRPlanItem item = Item(u"Box", KVRPlanItem::Crate, x, z, side, side);
        item.selected = true;
        return item;
    };
    const struct {
        const char* what;
        KVRPlanItem item;
        bool covers;  // whether it fills the frame's middle
    } rows[] = {
        {"a selected crate 10 km wide over the frame", crate(0.0f, 0.0f, 10000.0f), true},
        {"a selected crate 1e30 m wide over the frame", crate(0.0f, 0.0f, huge), true},
        {"a crate as wide as a float goes, turned", [&] { KVRPlanItem i = crate(0.0f, 0.0f, big); i.yaw = 0.7f; return i; }(), true},
        {"a crate 1e30 m wide whose middle is 1e30 m off", crate(far, 0.0f, huge), false},
        {"a crate placed 1e30 m away", crate(far, far, 1.0f), false},
        {"a crate at no finite place", crate(std::nanf(""), 0.0f, 1.0f), false},
        {"a 2 m object with a name of a mebibyte", [&] { KVRPlanItem i = Item(u"", KVRPlanItem::Object, 0.0f, 0.0f, 2.0f, 2.0f); i.name = mebibyte; return i; }(), true},
        {"a 1e30 m crate with a name of a mebibyte", [&] { KVRPlanItem i = crate(0.0f, 0.0f, huge); i.name = mebibyte; return i; }(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KVRPlanScene scene = empty;
        scene.items = {row.item};
        std::vector<uint32_t> pixels(400 * 300);
        const KVRPlanDrawWork work = KVRDrawPlan(scene, view, pixels.data(), 1);
        EXPECT_LE(work.lines, grid.lines + itemLines);
        EXPECT_LE(work.glyphs, nameGlyphs);
        if (row.covers)
            EXPECT_NE(Rgb(pixels[150 * 400 + 300]), kPaper) << "the item shows in the frame";
        else
            EXPECT_EQ(pixels, plain) << "nothing of the item shows";
    }
}

// The attached plan reads only what changed: each step of the user updates the items of
// the objects it touched (a read of one or two items, not of the home), the scene is then
// the one a whole read gives, and picking through the scene's index finds what a look at
// every item finds.
TEST(PlanView, ReadsOnlyWhatChangedAndPicksThroughItsIndex) {
    AttachedPlan attached(u"-windowed -width=400 -height=300");
    KVRWorldManager& world = attached.world;
    KVRUndoManager undo;
    attached.core.SetUndoManager(&undo);
    KVRPlanView* plan = attached.plan;
    Pyx::Display* display = attached.kernel.GetDisplay();
    KVRObject* root = world.GetRootObject();
    // 100 chairs 1.5 m apart, and a room under the first few.
    auto place = [&](KVRObject* object, float x, float z) {
        root->AttachObject(object, Pyx::PString(u""));
        object->ReleaseReference();
        object->GetParticle()->SetPosition({x, 0.0f, z});
    };
    for (int i = 0; i < 100; ++i) {
        auto* chair = new KVRObject(Pyx::PString(std::u16string(u"chair-") + static_cast<char16_t>(u'A' + i / 26) +
                                                 static_cast<char16_t>(u'a' + i % 26)));
        place(chair, static_cast<float>(i % 10) * 1.5f - 7.0f, static_cast<float>(i / 10) * 1.5f - 7.0f);
    }
    KVRHomeObject room;
    room.id = u"room-1";
    room.room = true;
    world.GetHome()->GetObjects().push_back(room);
    std::vector<uint32_t> pixel(1);
    display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
    const KVRLivePlanScene* live = plan->GetLiveScene();
    ASSERT_NE(live, nullptr);
    const uint32_t wholeReads = live->GetWholeReads();

    const auto child = [&](std::size_t k) { return root->GetChildren()[k]; };
    struct Step {
        const char* what;
        std::function<void()> change;
        uint64_t items;  // items read at most
    } steps[] = {
        {"a chair selected", [&] { world.GetSelection()->AddSelection(child(42)); }, 1},
        {"another selected instead", [&] { world.GetSelection()->RemoveAllSelections(true); world.GetSelection()->AddSelection(child(7)); }, 2},
        {"a chair dragged", [&] { child(7)->GetParticle()->SetPosition({0.3f, 0.0f, 0.4f}); }, 1},
        {"the drag checked in", [&] { undo.CheckPoint(); }, 0},
        {"a chair renamed", [&] { child(55)->SetObjectDisplayName(Pyx::PString(u"Stool")); }, 1},
        {"a chair in the middle deleted", [&] { child(50)->DeleteObject(); undo.CheckPoint(); }, 0},
        {"a crate placed where it stood", [&] {
             auto* crate = new KVRCrate(15531, Pyx::PString(u"crate-1"));
             place(crate, 0.5f, -2.5f);
         }, 2},
        {"the crate replaced by its component", [&] {
             KVRObject* crate = KVRObject::GetObjectByLocalUniqueID(Pyx::PString(u"crate-1"));
             place(new KVRObject(Pyx::PString(u"component-1")), 0.5f, -2.5f);
             crate->DeleteObject();
             undo.Refresh();
         }, 2},
        {"the deletion undone (the chair back in its place in the order)", [&] { undo.Undo(); }, 200},
        {"the drag undone", [&] { undo.Undo(); }, 200},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const uint64_t reads = live->GetItemReads();
        step.change();
        display->ReadBack({0, 0, 1, 1}, pixel.data(), true);
        if (step.items < 100) {
            EXPECT_EQ(live->GetWholeReads(), wholeReads) << "the home was read whole";
            EXPECT_LE(live->GetItemReads() - reads, step.items);
        }
        const KVRPlanScene whole = KVRReadPlanScene(&world, display);
        ASSERT_EQ(plan->GetScene(), whole) << "the scene is the home's";
        // Every chair's middle, and a point between chairs, picked as a look at every item picks.
        for (const KVRPlanItem& item : whole.items) {
            for (const auto& [dx, dz] : {std::pair{0.0f, 0.0f}, std::pair{0.75f, 0.75f}}) {
                const Pyx::Point at = plan->GetViewport().ToScreen(item.x + dx, item.z + dz);
                float x = 0, z = 0;
                plan->GetViewport().ToWorld(at, x, z);
                const KVRPlanItem *expected = nullptr, *room = nullptr;
                for (auto it = whole.items.rbegin(); it != whole.items.rend() && !expected; ++it) {
                    const float c = std::cos(-it->yaw), s = std::sin(-it->yaw), u = (x - it->x) * c + (z - it->z) * s,
                                v = -(x - it->x) * s + (z - it->z) * c;
                    if (std::fabs(u) > it->width / 2 || std::fabs(v) > it->depth / 2) continue;
                    if (it->kind != KVRPlanItem::Room)
                        expected = &*it;
                    else if (!room)
                        room = &*it;
                }
                if (!expected) expected = room;
                const KVRPlanItem* picked = plan->ItemAt(at);
                ASSERT_EQ(picked != nullptr, expected != nullptr) << "at " << at.x << ", " << at.y;
                if (picked) EXPECT_EQ(picked->id, expected->id) << "at " << at.x << ", " << at.y;
            }
        }
    }
    attached.core.SetUndoManager(nullptr);
    world.GetHome()->DeleteHomeContents(false, false);
}

}  // namespace
