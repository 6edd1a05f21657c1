// The program's downloads. The download manager is not part of this build yet, so the
// core-asset download has nothing to fetch and no queued download ever starts.
#include "KVR/KVRTaskDownloads.h"

namespace {

class NoDownloads : public KVRTaskDownloads {
public:
    bool Init(const Pyx::PString&, bool, bool) override { return true; }
    void DownloadCoreAssets() override {}
    void CancelCoreAssets() override {}
    void Update(float) override {}
};

KVRTaskDownloadsMaker& Maker() {
    static KVRTaskDownloadsMaker maker;
    return maker;
}

}  // namespace

std::unique_ptr<KVRTaskDownloads> KVRMakeTaskDownloads() {
    if (Maker()) return Maker()();
    return std::make_unique<NoDownloads>();
}

KVRTaskDownloadsMaker SetTaskDownloadsMaker(KVRTaskDownloadsMaker maker) {
    KVRTaskDownloadsMaker previous = std::move(Maker());
    Maker() = std::move(maker);
    return previous;
}
