#include "Pyx/PyxBasis/PyxStartup.h"

#include "Pyx/PyxBasis/test-support/RunChild.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* g_steps = nullptr;

void Step(const char* what) { g_steps->push_back(what); }
void HookA() { Step("hook A"); }
void HookB() { Step("hook B"); }
int FakeAtExit(void (*)()) {
    Step("exit runner queued");
    return 0;
}

TEST(Startup, ExitRunnerIsQueuedBeforeAnyHookRuns) {
    std::vector<std::string> steps;
    g_steps = &steps;
    const Pyx::StartupHook hooks[] = {HookA, nullptr, HookB};
    Pyx::RunStartupHooks(hooks, hooks + 3, FakeAtExit);
    EXPECT_EQ(steps, (std::vector<std::string>{"exit runner queued", "hook A", "hook B"}));

    // An empty section runs no hook and still queues the exit runner.
    steps.clear();
    Pyx::RunStartupHooks(hooks, hooks, FakeAtExit);
    EXPECT_EQ(steps, (std::vector<std::string>{"exit runner queued"}));
}

std::vector<std::string>* g_calls = nullptr;
Pyx::ExitCallbackList* g_list = nullptr;
void CallFirst() { g_calls->push_back("first"); }
void CallLate() { g_calls->push_back("late"); }
void CallSecond() {
    g_calls->push_back("second");
    g_list->Add(CallLate);  // added during the run: called in the same run
}

TEST(Startup, ExitCallbacksRunLastAddedFirstAndTheListHasALimit) {
    std::vector<std::string> calls;
    g_calls = &calls;
    auto list = std::make_unique<Pyx::ExitCallbackList>();
    list->count = 0;
    g_list = list.get();
    ASSERT_TRUE(list->Add(CallFirst));
    ASSERT_TRUE(list->Add(CallSecond));
    list->Run();
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "late", "first"}));
    EXPECT_EQ(list->count, 0u);

    for (uint32_t i = 0; i < Pyx::ExitCallbackList::kCapacity; ++i) ASSERT_TRUE(list->Add(CallFirst));
    EXPECT_FALSE(list->Add(CallSecond)) << "a full list refuses";
    EXPECT_EQ(list->count, Pyx::ExitCallbackList::kCapacity);
}

TEST(Startup, ThisProcessIsAttachedOnce) {
    EXPECT_TRUE(Pyx::IsModuleAttached());
    const uint32_t before = Pyx::exitCallbacks.count;
    Pyx::AttachModule();
    Pyx::ModuleAttach again;
    EXPECT_EQ(Pyx::exitCallbacks.count, before);
}

// A real process, from its first initialiser to its last exit handler.
TEST(Startup, StartAndExitOrderInAChildProcess) {
    const auto child = pyx_test::RunChild({PYX_BASIS_CHILD, "startup"});
    ASSERT_EQ(child.status, 0) << child.out;
    std::vector<std::string> lines;
    std::istringstream in(child.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::vector<std::string> want = {
        // The program's hook comes first in the section; the library's hook attaches.
        "hook attached=0",
        "log Process Attach: PyxBasis",
        // Static objects of the program find the library started.
        "static attached=1 detected=1 tls=1",
        // Attaching again adds nothing: the library's one exit callback.
        "main exit-callbacks=1",
        // Exit: static destructors first, while the cache lives...
        "static-exit cache=1",
        // ...then the exit callbacks, when every static interned string (the
        // program's and the thread-local index names) has been released...
        "exit-callback cache=1 live=0",
        // ...and last the library's detach, which destroys the cache.
        "log Process Detach: PyxBasis",
        "final cache=0",
    };
    EXPECT_EQ(lines, want) << child.out;
}

}  // namespace
