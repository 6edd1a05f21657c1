// The listeners of a load or save: each one registered when an object is done hears of it,
// even when a listener removes itself or another on that object, and no later one.
#include "standins/KVRCore/KVRObjectLoadSaveListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "standins/KVRCore/KVRHomeData.h"

namespace {

struct Counting : ObjectLoadSaveListener {
    void OnObjectLoadFinish(const KVRHomeObject*) override { Heard(); }
    void OnObjectSaveFinish(const KVRHomeObject*) override { Heard(); }
    void Heard() {
        ++heard;
        for (ObjectLoadSaveListener* other : removes) ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(other);
        removes.clear();
    }
    int heard = 0;
    std::vector<ObjectLoadSaveListener*> removes;  // on the next object heard of
};

// A few listeners and more than a few, for loads and saves: on the first object the first
// listener removes itself and the last one; all of them hear of that object, only the others
// of the second.
TEST(ObjectLoadSaveListenerTest, RemovalsDuringAnObjectTakeEffectFromTheNext) {
    for (const std::size_t count : {3u, 12u}) {
        for (const bool save : {false, true}) {
            SCOPED_TRACE(::testing::Message() << count << " listeners, " << (save ? "save" : "load"));
            std::vector<std::unique_ptr<Counting>> listeners;
            for (std::size_t i = 0; i < count; ++i) {
                listeners.push_back(std::make_unique<Counting>());
                ObjectLoadSaveListenerServer::AddObjectLoadSaveListener(listeners.back().get());
            }
            listeners.front()->removes = {listeners.front().get(), listeners.back().get()};
            const KVRHomeObject object;
            for (int i = 0; i < 2; ++i)
                save ? ObjectLoadSaveListenerServer::ObjectSaved(object) : ObjectLoadSaveListenerServer::ObjectLoaded(object);
            EXPECT_EQ(listeners.front()->heard, 1);
            EXPECT_EQ(listeners.back()->heard, 1);
            for (std::size_t i = 1; i + 1 < count; ++i) EXPECT_EQ(listeners[i]->heard, 2) << i;
            for (const auto& listener : listeners) ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(listener.get());
            EXPECT_TRUE(ObjectLoadSaveListenerServer::Listeners().empty());
        }
    }
}

}  // namespace
