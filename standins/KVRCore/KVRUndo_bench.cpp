// Undo in a large home: moving one of 10,000 or 100,000 placed objects and closing the
// edit with a check point, and undoing such an edit (both should cost the same at any size). "step_bytes" is what the heap grew by per step
// kept (glibc's count of bytes in use), the figure that bounds how many steps fit in
// memory. And building and tearing down such a home. Take the figures with the load average beside them (`uptime`).
#include <malloc.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

// A home of `count` placed objects, each with a place, a name and a painted slot.
class LargeHome {
public:
    explicit LargeHome(int count) {
        Pyx::EventSystem::StaticInit();
        core_.SetWorldManager(&world_);
        core_.SetUndoManager(&undo_);
        KVRObject* root = world_.GetRootObject();
        for (int k = 0; k < count; ++k) {
            auto* object = new KVRObject();
            root->AttachObject(object, Pyx::PString(u""));
            object->ReleaseReference();
            object->GetParticle()->SetPosition({static_cast<float>(k % 100), 0.0f, static_cast<float>(k / 100)});
            object->SetObjectDisplayName(Pyx::PString(u"Chair"));
            object->SetServiceValue(object->GetLocalUniqueID(), KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE,
                                    Pyx::PString(u"Seat"), Pyx::PString(u"41"));
        }
        undo_.ResetUndoLevels();
    }
    ~LargeHome() {
        TearDown();
        Pyx::EventSystem::StaticShutdown();
    }
    // Empties the home and drops its history (the objects go).
    void TearDown() {
        world_.GetHome()->DeleteHomeContents(false, false);
        undo_.ResetUndoLevels();
    }
    // Moves the next object a little: the user's one-object edit.
    void Edit() {
        const std::vector<KVRObject*>& placed = world_.GetRootObject()->GetChildren();
        Pyx::Particle* particle = placed[next_++ % placed.size()]->GetParticle();
        const Pyx::Vector3 p = particle->GetPosition();
        particle->SetPosition({p.x + 0.25f, p.y, p.z});
    }
    KVRUndoManager& Undo() { return undo_; }

private:
    KVRCore core_;
    KVRWorldManager world_;
    KVRUndoManager undo_;
    std::size_t next_ = 0;
};

void BM_EditAndCheckPoint(benchmark::State& state) {
    LargeHome home(static_cast<int>(state.range(0)));
    const std::size_t heapBefore = mallinfo2().uordblks;
    for (auto _ : state) {
        home.Edit();
        home.Undo().CheckPoint();
    }
    const std::size_t heapAfter = mallinfo2().uordblks;
    const double steps = static_cast<double>(home.Undo().GetUndoLevelCount());
    state.counters["step_bytes"] = steps > 0 ? (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / steps : 0;
    state.counters["steps"] = steps;
}
BENCHMARK(BM_EditAndCheckPoint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Undo(benchmark::State& state) {
    LargeHome home(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        home.Edit();
        home.Undo().CheckPoint();
        state.ResumeTiming();
        benchmark::DoNotOptimize(home.Undo().Undo());
    }
}
BENCHMARK(BM_Undo)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Building a home of placed objects and tearing it down (emptied, its undo history dropped):
// linear, so "per_object" stays the same from 10,000 to 100,000 objects.
void BM_BuildAndTearDown(benchmark::State& state) {
    for (auto _ : state) LargeHome home(static_cast<int>(state.range(0)));
    state.counters["per_object"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildAndTearDown)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The teardown alone.
void BM_TearDown(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<LargeHome>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        home->TearDown();
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
    state.counters["per_object"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TearDown)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
