// What the main task asks of the asset downloads: the download settings at start-up,
// the core assets on the core-asset thread, a cancel of that download when the user
// quits meanwhile, and a per-frame update that starts the next queued download.
//
// DownloadCoreAssets runs on the core-asset thread and returns when the core assets are
// in or the download was cancelled; CancelCoreAssets may be called from the main thread
// while it runs and makes it return promptly (CoreAssetsUnanswered then tells whether
// the download ended for want of an answer); CancelSettings does the same for Init's
// request of the download settings, which the main task makes on a thread of its own. A cancel reaches only the work running at
// that moment, so the main task repeats it until the thread has ended. Everything else
// is main-thread only.
//
// KVRMakeTaskDownloads gives the program's downloads over the download manager; a test
// may install its own maker with SetTaskDownloadsMaker.
#pragma once

#include <functional>
#include <memory>

#include "Pyx/PyxBasis/PyxPString.h"

class KVRDownloadManager;

class KVRTaskDownloads {
public:
    virtual ~KVRTaskDownloads() = default;
    virtual bool Init(const Pyx::PString& dataUrl, bool fetchSettings, bool multithreaded) = 0;
    // Keeps the queued downloads from starting until the next DownloadCoreAssets has
    // ended; false while a download runs (then the core assets wait). Main thread.
    virtual bool ReserveCoreAssets() { return true; }
    virtual void DownloadCoreAssets() = 0;
    virtual void CancelCoreAssets() = 0;
    // Once DownloadCoreAssets has returned: it gave up a request for want of an answer.
    virtual bool CoreAssetsUnanswered() const { return false; }
    // Stops the settings request of a running Init (from another thread than Init's).
    virtual void CancelSettings() {}
    virtual void Update(float seconds) = 0;
    // The download manager behind these downloads, or null.
    virtual KVRDownloadManager* GetManager() { return nullptr; }
};

using KVRTaskDownloadsMaker = std::function<std::unique_ptr<KVRTaskDownloads>()>;

std::unique_ptr<KVRTaskDownloads> KVRMakeTaskDownloads();
// Installs `maker` (empty: the program's own) and gives the previous one.
KVRTaskDownloadsMaker SetTaskDownloadsMaker(KVRTaskDownloadsMaker maker);
