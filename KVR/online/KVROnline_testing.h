// Test support of the online services (included by tests only): a main task with
// a settings object (so the transport finds its proxy), the event system with a
// recorder of the transport-job events, captured log lines, and text helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRTransportJob.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxCore/PyxEvent_testing.h"

namespace kvronline_testing {

inline Pyx::PString P(const std::string& utf8) {
    const std::u16string s = Pyx::Utf8ToUtf16(utf8);
    return Pyx::PString(s.data(), static_cast<uint32_t>(s.size()));
}
inline std::string N(const Pyx::PString& s) { return Pyx::Utf16ToUtf8(s.View()); }

// A main task (GetTask answers it) with a settings object that reads the proxy
// from the registry store of the test's folders.
struct OnlineTask : KVRTask {
    OnlineTask() { config = new KVRConfig(); }
    ~OnlineTask() override {
        delete config;
        config = nullptr;
    }
    void SetShuttingDown(bool value) { shuttingDown.store(value); }
};

// Log lines written meanwhile.
struct LogCapture {
    Pyx::CheckedMutex lock;
    std::vector<std::string> lines VELMORA_GUARDED_BY(lock);
    LogCapture() {
        Pyx::Log::SetConsole([this](std::u16string_view line) {
            Pyx::MutexLock g(lock);
            lines.push_back(Pyx::Utf16ToUtf8(line));
        });
    }
    ~LogCapture() { Pyx::Log::SetConsole(nullptr); }
    std::string All() {
        Pyx::MutexLock g(lock);
        std::string out;
        for (const auto& l : lines) out += l;
        return out;
    }
};

// One delivered transport-job event.
struct JobEvent {
    std::string kind;  // "started", "progress", "completed"
    std::string job;
    bool success = false;
    bool cancelled = false;
    uint32_t fileNumber = 0;
    uint32_t fileCount = 0;
    uint32_t bytesDownloaded = 0;
    std::thread::id thread;
};

// The event system (this thread is its main thread) and a recorder of the
// three transport-job events.
struct JobEvents {
    Pyx::testing::FreshEventSystem system;
    std::vector<JobEvent> events;
    JobEvents() {
        for (const Pyx::PString* name :
             {&KVRAppMsg::TransportJobStarted, &KVRAppMsg::TransportJobProgress, &KVRAppMsg::TransportJobCompleted})
            Pyx::EventSystem::GetSingleton()->ExpressInterest(*name, Listener(), true);
    }
    Pyx::EventCallBackExternal Listener() {
        return Pyx::EventCallBackExternal(
            new Pyx::EventCallCppP<JobEvents>(Pyx::PString(u"JobEvents::On"), this, &JobEvents::On));
    }
    void On(const Pyx::PString& name, Pyx::EventMsgBase* payload) {
        JobEvent e;
        e.thread = std::this_thread::get_id();
        if (name == KVRAppMsg::TransportJobStarted) {
            e.kind = "started";
            e.job = N(static_cast<KVRAppMsgTransportJobStarted*>(payload)->jobName);
        } else if (name == KVRAppMsg::TransportJobProgress) {
            auto* p = static_cast<KVRAppMsgTransportJobProgress*>(payload);
            e.kind = "progress";
            e.job = N(p->jobName);
            e.fileNumber = p->currentFileNumber;
            e.fileCount = p->fileCount;
            e.bytesDownloaded = p->bytesDownloaded;
        } else {
            auto* p = static_cast<KVRAppMsgTransportJobCompleted*>(payload);
            e.kind = "completed";
            e.job = N(p->jobName);
            e.success = p->success;
            e.cancelled = p->cancelled;
        }
        events.push_back(e);
    }
    // Delivers what is queued.
    void Pump() { Pyx::EventSystem::GetSingleton()->ProcessQueue(); }
    std::vector<std::string> Kinds(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e.job);
        return out;
    }
};

}  // namespace kvronline_testing
