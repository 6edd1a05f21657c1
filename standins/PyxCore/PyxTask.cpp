/*
 * Moves each task through the states held in the task itself, working from one sorted list of raw
 * pointers that the manager does not own. Constructors and destructors edit that list, so it can
 * change in the middle of a frame, and Run looks a task up again after Init or Update before
 * touching it. Only Run sets Running or Ended; Resume can do no more than ask for NeedsInit.
 */
#include "standins/PyxCore/PyxTask.h"

#include <algorithm>

namespace Pyx {

TaskManager* GetTaskManager() {
    // Built on first use, at the latest inside the first Task constructor, so it is destroyed
    // after any task with static storage.
    static TaskManager manager;
    return &manager;
}

Task::Task(const PString& name, float priority, bool start)
    : name_(name), priority_(priority), state_(start ? State::NeedsInit : State::Waiting) {
    // Add sorts by priority_, so joining must follow the member initialisers. The derived part
    // does not exist yet, so Add must not call virtual methods.
    GetTaskManager()->Add(this);
}

Task::~Task() { GetTaskManager()->Remove(this); }

void Task::Resume() {
    resumed_ = true;
    // An ended task stays ended. During Init the state is already NeedsInit, so resumed_ is what
    // tells Run to leave it there.
    if (state_ == State::Waiting || state_ == State::Running)
        state_ = State::NeedsInit;
}

void TaskManager::Add(Task* task) {
    tasks_.push_back(Entry{task, nextOrder_++, false});
    std::stable_sort(tasks_.begin(), tasks_.end(), [](const Entry& a, const Entry& b) {
        if (a.task->priority_ != b.task->priority_)
            return a.task->priority_ < b.task->priority_;
        return a.order < b.order;
    });
}

void TaskManager::Remove(Task* task) {
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [&](const Entry& e) { return e.task == task; }), tasks_.end());
}

bool TaskManager::Contains(Task* task) const {
    return std::any_of(tasks_.begin(), tasks_.end(), [&](const Entry& e) { return e.task == task; });
}

void TaskManager::SetBackground(Task* task, bool background) {
    for (auto& e : tasks_)
        if (e.task == task)
            e.background = background;
}

void TaskManager::Run(Task* task, float seconds) {
    switch (task->state_) {
    case Task::State::Waiting:
    case Task::State::Ended:
        return;
    case Task::State::NeedsInit: {
        task->resumed_ = false;
        bool ok = task->Init(os_);
        if (!Contains(task))
            return;  // destroyed by its own Init
        if (!ok) {
            // Ended is set before Done, so a Resume inside Done cannot revive the task. Nothing
            // touches the task after Done, which may therefore delete it.
            task->state_ = Task::State::Ended;
            task->Done();
        } else if (!task->resumed_) {
            task->state_ = Task::State::Running;
        }
        return;
    }
    case Task::State::Running: {
        task->resumed_ = false;
        Task::UpdateCode code = task->Update(seconds);
        if (!Contains(task))
            return;
        // UpdateDone wins over a Resume made in the same Update.
        if (code == Task::UpdateDone) {
            task->state_ = Task::State::Ended;
            task->Done();
        }
        return;
    }
    }
}

std::size_t TaskManager::Step(float seconds) {
    // Tasks may join, leave or end while others run: walk a snapshot and skip
    // the ones that left meanwhile.
    std::vector<Task*> snapshot;
    snapshot.reserve(tasks_.size());
    for (const auto& e : tasks_)
        snapshot.push_back(e.task);
    // A task that joins during this walk is not in the snapshot and first runs in the next Step.
    for (Task* t : snapshot)
        if (Contains(t))
            Run(t, seconds);
    return ActiveCount();
}

bool TaskManager::UpdateTask(const PString& name, float seconds) {
    Task* t = FindTask(name);
    if (!t)
        return false;
    Run(t, seconds);
    return true;
}

Task* TaskManager::FindTask(const PString& name) const {
    // With duplicate names the first in run order wins. Ended tasks are passed over, so their name
    // can be used again while they still exist.
    for (const auto& e : tasks_)
        if (e.task->GetName() == name && e.task->state_ != Task::State::Ended)
            return e.task;
    return nullptr;
}

std::size_t TaskManager::ActiveCount() const {
    return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const Entry& e) {
        return !e.background && e.task->state_ != Task::State::Ended;
    }));
}

}  // namespace Pyx
