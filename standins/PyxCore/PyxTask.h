// Tasks and the task manager.
//
// A task joins the process-wide task manager when it is constructed and leaves
// it when destroyed. Each frame the manager runs its tasks in ascending priority
// (equal priorities in the order they joined):
//   - a task that needs initialising gets Init(os). Init returning true
//     completes the initialisation, unless the task called Resume during Init,
//     which asks for Init again on the next frame. Init returning false ends
//     the task (Done is called).
//   - an initialised task gets Update(seconds) every frame until it answers
//     UpdateDone (2); then Done is called once and the task leaves the loop.
//     A task that calls Resume while it runs is initialised again next frame.
// A task constructed with `start` false waits, without being run, until Resume.
// UpdateTask runs one named task once, with the given frame time, the same way.
// Tasks and the manager belong to the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {

class OS;

class Task {
public:
    enum UpdateCode : int32_t { UpdateContinue = 0, UpdateDone = 2 };

    Task(const PString& name, float priority, bool start);
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual const PString& GetName() const { return name_; }
    virtual bool Init(OS* os) { return true; }
    virtual void Done() {}
    virtual UpdateCode Update(float seconds) { return UpdateContinue; }

    // Asks the loop to run Init (again) on the next frame; starts a waiting task.
    void Resume();
    float GetPriority() const { return priority_; }

    enum class State { Waiting, NeedsInit, Running, Ended };
    State GetState() const { return state_; }

private:
    friend class TaskManager;
    PString name_;
    float priority_;
    State state_;
    bool resumed_ = false;
};

class TaskManager {
public:
    TaskManager() = default;
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // The OS handed to every Init (may be null).
    void SetOS(OS* os) { os_ = os; }
    OS* GetOS() const { return os_; }

    // One frame over every task. Returns the number of tasks that have not ended,
    // not counting background tasks.
    std::size_t Step(float seconds);
    // Runs the named task once. False when no live task has the name.
    bool UpdateTask(const PString& name, float seconds);

    Task* FindTask(const PString& name) const;
    // Tasks that have not ended, not counting background tasks.
    std::size_t ActiveCount() const;
    // Background tasks (the event pump) run every frame but never keep the loop
    // alive on their own.
    void SetBackground(Task* task, bool background);

private:
    friend class Task;
    void Add(Task* task);
    void Remove(Task* task);
    void Run(Task* task, float seconds);
    bool Contains(Task* task) const;

    struct Entry {
        Task* task;
        uint64_t order;
        bool background;
    };
    std::vector<Entry> tasks_;
    uint64_t nextOrder_ = 0;
    OS* os_ = nullptr;
};

TaskManager* GetTaskManager();

}  // namespace Pyx
