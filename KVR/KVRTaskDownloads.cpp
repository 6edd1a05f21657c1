// The program's downloads over the download manager: its settings at start-up, the core
// assets on the core-asset thread (a cancel from the main thread cancels the running
// job), and each frame's update that starts the next queued download.
#include "KVR/KVRTaskDownloads.h"

#include "KVR/online/KVRDownloadManager.h"

namespace {

class ManagerDownloads : public KVRTaskDownloads {
public:
    bool Init(const Pyx::PString& dataUrl, bool fetchSettings, bool multithreaded) override {
        return manager_.Init(dataUrl, fetchSettings, multithreaded);
    }
    void DownloadCoreAssets() override { manager_.DownloadCoreAssets(); }
    bool ReserveCoreAssets() override { return manager_.ReserveForCoreAssets(); }
    void CancelCoreAssets() override { manager_.CancelCoreAssets(); }
    bool CoreAssetsUnanswered() const override { return manager_.CoreAssetsUnanswered(); }
    void CancelSettings() override { manager_.CancelSettings(); }
    void Update(float seconds) override { manager_.Update(seconds); }
    KVRDownloadManager* GetManager() override { return &manager_; }
    ~ManagerDownloads() override { manager_.Done(); }

private:
    KVRDownloadManager manager_;
};

KVRTaskDownloadsMaker& Maker() {
    static KVRTaskDownloadsMaker maker;
    return maker;
}

}  // namespace

std::unique_ptr<KVRTaskDownloads> KVRMakeTaskDownloads() {
    if (Maker()) return Maker()();
    return std::make_unique<ManagerDownloads>();
}

KVRTaskDownloadsMaker SetTaskDownloadsMaker(KVRTaskDownloadsMaker maker) {
    KVRTaskDownloadsMaker previous = std::move(Maker());
    Maker() = std::move(maker);
    return previous;
}
