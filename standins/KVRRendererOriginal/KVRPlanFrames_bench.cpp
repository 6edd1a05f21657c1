// The frames a user meets in a home of 1,000 and of 100,000 placed objects: what the
// program does for the user's step and the frame that shows it (the display asks the plan
// to paint; an off-screen display paints when read, as the program's window does each
// frame). A 1024 x 768 window at the plan's default scale, centred on the home.
//
//   BM_FrameAfterSelection  another object selected (the selection emptied first)
//   BM_FrameAfterClick      a click: the object under the mouse picked and selected
//   BM_FrameAfterDrag       the selected object moved by a drag's step
//   BM_FrameAfterDownload   a crate in the middle of the home replaced by its component
//                           (the component placed where the crate stood, the crate deleted,
//                           undo told of it), the next one the other way round
//   BM_FrameAfterReload     the home's records read again (the same home loaded anew;
//                           the load itself is not timed)
//   BM_FirstFrame           a plan attached to a home, and its first frame
//
// The same steps on a loaded home (its objects records of its file until the user reaches
// them, KVRHome::ReachObject), each step on an object not reached before:
//
//   BM_FrameAfterClickOnLoaded   a click on a record: it is made a live object and selected
//   BM_FrameAfterDragOnLoaded    a reached object moved by a drag's step
//   BM_FrameAfterDeleteOnLoaded  a record reached, selected and deleted, with the undo step
//
// Edit + check point and undo in such homes: KVRUndo_bench.cpp.
// Each is compared with itself at 1,000 objects: the step costs what it changes, so the
// figures at 100,000 should stay within a frame (16 ms) of those at 1,000. Take the figures
// with the load average beside them (`uptime`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

constexpr float kSpacing = 0.5f;

// A home of `count` placed objects 0.4 m wide (each named, every seventh turned) on a
// square grid 0.5 m apart (`place` false: the grid without its objects), with its plan
// attached and drawn once.
class Home {
public:
    explicit Home(int64_t count, bool attach = true, bool place = true) {
        Pyx::EventSystem::StaticInit();
        os_.GetOptions().ProcessRaw(u"-windowed -width=1024 -height=768");
        kernel_.Init(&os_, nullptr);
        core_.SetWorldManager(&world_);
        core_.SetUndoManager(&undo_);
        side_ = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(count)))));
        KVRObject* root = world_.GetRootObject();
        for (int64_t i = 0; place && i < count; ++i) {
            auto* object = new KVRObject();
            root->AttachObject(object, Pyx::PString(u""));
            object->ReleaseReference();
            object->GetParticle()->SetPosition(At(i));
            if (i % 7 == 0) object->GetParticle()->SetOrientation(Pyx::Quaternion::FromYaw(0.5f));
            object->SetObjectDisplayName(Pyx::PString(u"Chair"));
        }
        undo_.ResetUndoLevels();
        middle_ = static_cast<float>(side_ - 1) * kSpacing / 2;
        if (attach) Attach();
    }
    ~Home() {
        plan_->ResetView();
        plan_->Detach();
        world_.GetHome()->DeleteHomeContents(false, false);
        undo_.ResetUndoLevels();
        core_.SetWorldManager(nullptr);
        core_.SetUndoManager(nullptr);
        Pyx::EventSystem::StaticShutdown();
    }
    void Attach() {
        plan_->Attach(&kernel_);
        plan_->CentreOn(middle_, middle_);
        Frame();
    }
    Pyx::Vector3 At(int64_t i) const {
        return {static_cast<float>(i % side_) * kSpacing, 0.0f, static_cast<float>(i / side_) * kSpacing};
    }
    // The frame: the display paints what changed.
    void Frame() {
        kernel_.GetDisplay()->Refresh();
        benchmark::DoNotOptimize(plan_->GetPaintCount());
    }
    // The objects near the middle of the view (those the user reaches).
    KVRObject* Near(std::size_t k) {
        const std::vector<KVRObject*>& placed = world_.GetRootObject()->GetChildren();
        const int64_t row = side_ / 2 + static_cast<int64_t>(k % 8), column = side_ / 2 + static_cast<int64_t>(k / 8 % 8);
        return placed[static_cast<std::size_t>(std::min<int64_t>(row * side_ + column, static_cast<int64_t>(placed.size()) - 1))];
    }

    KVRWorldManager& World() { return world_; }
    KVRUndoManager& Undo() { return undo_; }
    KVRPlanView& Plan() { return *plan_; }

private:
    Pyx::OS os_;
    Pyx::RenderKernel kernel_{nullptr, 8.0f, true};
    KVRCore core_{&os_, &kernel_};
    KVRWorldManager world_;
    KVRUndoManager undo_;
    KVRPlanView* plan_ = KVRPlanView::Get();
    int64_t side_ = 1;
    float middle_ = 0.0f;
};

void BM_FrameAfterSelection(benchmark::State& state) {
    Home home(state.range(0));
    KVRSelection* selection = home.World().GetSelection();
    std::size_t k = 0;
    for (auto _ : state) {
        selection->RemoveAllSelections(true);
        selection->AddSelection(home.Near(k++));
        home.Frame();
    }
}

void BM_FrameAfterClick(benchmark::State& state) {
    Home home(state.range(0));
    KVRSelection* selection = home.World().GetSelection();
    std::size_t k = 0;
    for (auto _ : state) {
        const Pyx::Vector3 at = home.Near(k++)->GetParticle()->GetGlobalPosition();
        const Pyx::Point point = home.Plan().GetViewport().ToScreen(at.x, at.z);
        const KVRPlanItem* item = home.Plan().ItemAt(point);
        KVRObject* object = item ? KVRObject::GetObjectByLocalUniqueID(Pyx::PString(item->id)) : nullptr;
        selection->RemoveAllSelections(true);
        if (object) selection->AddSelection(object);
        home.Frame();
        if (!object) state.SkipWithError("nothing picked under an object");
    }
}

void BM_FrameAfterDrag(benchmark::State& state) {
    Home home(state.range(0));
    KVRObject* held = home.Near(0);
    home.World().GetSelection()->AddSelection(held);
    home.Frame();
    held->BeginDrag(held->GetParticle()->GetPosition(), {}, false, {});
    float step = 0.01f;
    for (auto _ : state) {
        held->Drag({step, 0.0f, 0.0f});
        step = -step;
        home.Frame();
    }
    held->EndDrag();
}

void BM_FrameAfterDownload(benchmark::State& state) {
    Home home(state.range(0));
    KVRObject* root = home.World().GetRootObject();
    std::size_t k = 0;
    for (auto _ : state) {
        // The middle object gives way to its replacement, which goes last among the children.
        KVRObject* old = home.Near(k++);
        const Pyx::Vector3 at = old->GetParticle()->GetPosition();
        KVRObject* replacement = k % 2 ? static_cast<KVRObject*>(new KVRCrate()) : new KVRObject();
        replacement->GetParticle()->SetPosition(at);
        replacement->SetObjectDisplayName(Pyx::PString(u"Chair"));
        root->AttachObject(replacement, Pyx::PString(u""));
        replacement->ReleaseReference();
        old->DeleteObject();
        home.Undo().Refresh();
        home.Frame();
    }
}

void BM_FrameAfterReload(benchmark::State& state) {
    Home home(state.range(0), true, false);
    // The home's own records, as a load leaves them.
    std::vector<KVRHomeObject> records(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].id = Pyx::Utf8ToUtf16("Obj-" + std::to_string(i));
        const Pyx::Vector3 at = home.At(static_cast<int64_t>(i));
        records[i].position[0] = at.x;
        records[i].position[2] = at.z;
        records[i].assetId = 12;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<KVRHomeObject> loaded = records;
        home.World().GetHome()->DeleteHomeContents(false, false);
        home.World().GetHome()->GetObjects() = std::move(loaded);
        state.ResumeTiming();
        home.Frame();
    }
}

// The records of a loaded home of `count` objects on the home's grid (none placed).
std::vector<KVRHomeObject> GridRecords(Home& home, int64_t count) {
    std::vector<KVRHomeObject> records(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].id = Pyx::Utf8ToUtf16("Obj-" + std::to_string(i));
        const Pyx::Vector3 at = home.At(static_cast<int64_t>(i));
        records[i].position[0] = at.x;
        records[i].position[2] = at.z;
        if (i % 7 == 0) records[i].turn[1] = 0.25f, records[i].turn[3] = 0.9682458f;
        records[i].name = u"Chair";
    }
    return records;
}

// A loaded home whose records near the middle of the view are reached one after another;
// when they are all reached the home is loaded again (untimed).
class LoadedHome {
public:
    explicit LoadedHome(int64_t count) : home_(count, true, false), records_(GridRecords(home_, count)) {
        side_ = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(count)))));
        Load();
    }
    Home& GetHome() { return home_; }
    // The next record not reached yet (the home loaded again first when none is left): 64
    // around the middle, 2 m apart, so that no object reached before lies under the next.
    std::size_t Next(benchmark::State& state) {
        if (next_ == kReach * kReach) {
            state.PauseTiming();
            Load();
            state.ResumeTiming();
        }
        const int64_t k = static_cast<int64_t>(next_++);
        const int64_t first = std::max<int64_t>(0, side_ / 2 - kReach * kStep / 2);
        const int64_t row = first + k % kReach * kStep, column = first + k / kReach * kStep;
        return static_cast<std::size_t>(std::min<int64_t>(row * side_ + column, static_cast<int64_t>(records_.size()) - 1));
    }
    const KVRHomeObject& Record(std::size_t i) const { return records_[i]; }

private:
    static constexpr int64_t kReach = 8, kStep = 4;
    void Load() {
        KVRHome* home = home_.World().GetHome();
        home->DeleteHomeContents(false, false);
        home->GetObjects() = records_;
        home_.Undo().ResetUndoLevels();
        home_.Frame();
        next_ = 0;
    }
    Home home_;
    std::vector<KVRHomeObject> records_;
    int64_t side_ = 1;
    std::size_t next_ = 0;
};

void BM_FrameAfterClickOnLoaded(benchmark::State& state) {
    LoadedHome loaded(state.range(0));
    Home& home = loaded.GetHome();
    KVRSelection* selection = home.World().GetSelection();
    for (auto _ : state) {
        const KVRHomeObject& record = loaded.Record(loaded.Next(state));
        const Pyx::Point point = home.Plan().GetViewport().ToScreen(record.position[0], record.position[2]);
        const KVRPlanItem* item = home.Plan().ItemAt(point);
        const std::ptrdiff_t index = home.Plan().RecordIndexOf(item);
        KVRObject* object = index >= 0 ? home.World().GetHome()->ReachObject(static_cast<std::size_t>(index)) : nullptr;
        selection->RemoveAllSelections(true);
        if (object) selection->AddSelection(object);
        home.Frame();
        if (!object) state.SkipWithError("no record picked under a record");
    }
}

void BM_FrameAfterDragOnLoaded(benchmark::State& state) {
    LoadedHome loaded(state.range(0));
    Home& home = loaded.GetHome();
    KVRObject* held = home.World().GetHome()->ReachObject(loaded.Next(state));
    home.World().GetSelection()->AddSelection(held);
    home.Frame();
    held->BeginDrag(held->GetParticle()->GetPosition(), {}, false, {});
    float step = 0.01f;
    for (auto _ : state) {
        held->Drag({step, 0.0f, 0.0f});
        step = -step;
        home.Frame();
    }
    held->EndDrag();
}

void BM_FrameAfterDeleteOnLoaded(benchmark::State& state) {
    LoadedHome loaded(state.range(0));
    Home& home = loaded.GetHome();
    KVRSelection* selection = home.World().GetSelection();
    for (auto _ : state) {
        KVRObject* object = home.World().GetHome()->ReachObject(loaded.Next(state));
        selection->RemoveAllSelections(true);
        selection->AddSelection(object);
        object->DeleteObject();
        home.Undo().CheckPoint();
        home.Frame();
    }
}

void BM_FirstFrame(benchmark::State& state) {
    Home home(state.range(0), false);
    for (auto _ : state) {
        home.Attach();
        state.PauseTiming();
        home.Plan().Detach();
        state.ResumeTiming();
    }
}

#define FRAMES(name) BENCHMARK(name)->ArgName("objects")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)
FRAMES(BM_FrameAfterSelection);
FRAMES(BM_FrameAfterClick);
FRAMES(BM_FrameAfterDrag);
FRAMES(BM_FrameAfterDownload);
FRAMES(BM_FrameAfterReload);
FRAMES(BM_FrameAfterClickOnLoaded);
FRAMES(BM_FrameAfterDragOnLoaded);
FRAMES(BM_FrameAfterDeleteOnLoaded);
BENCHMARK(BM_FirstFrame)->ArgName("objects")->Arg(1)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
