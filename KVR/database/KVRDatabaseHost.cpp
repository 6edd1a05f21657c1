#include "KVR/database/KVRDatabaseHost.h"

#include "KVR/database/KVRDatabaseSystem.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace KVRDatabaseHost {
namespace {

std::atomic<KVRDatabaseSystem*> g_system{nullptr};
std::mutex g_handlersLock;
MessageBoxHandler g_messageBox;

}  // namespace

KVRDatabaseSystem* GetTaskDatabaseSystem() { return g_system.load(std::memory_order_acquire); }

void SetTaskDatabaseSystem(KVRDatabaseSystem* system) { g_system.store(system, std::memory_order_release); }

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(g_handlersLock);
    g_messageBox = std::move(handler);
}

void ShowTaskModalMessage(const std::u16string& text, const std::u16string& caption) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_handlersLock);
        handler = g_messageBox;
    }
    if (handler) {
        handler(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", Pyx::Utf16ToUtf8(caption).c_str(), Pyx::Utf16ToUtf8(text).c_str());
}

void ReportError(const char16_t* text) {
    if (KVRDatabaseSystem* system = GetTaskDatabaseSystem()) system->SetError(text);
}

void ReportWarning(const char16_t* text) {
    if (KVRDatabaseSystem* system = GetTaskDatabaseSystem()) system->SetWarning(text);
}

}  // namespace KVRDatabaseHost
