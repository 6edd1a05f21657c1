// What the home manager asks of the program around it: settings, folders, texts, the main
// window's title, the cursor and input, the signed-in account and the web
// service's address for the home share, and the download of a home's missing assets. KVRHomeManagerTaskHost answers from the main task; tests install their
// own host to record what the manager does.
//
// The missing-assets download is a hand-off: StartMissingAssetsDownload starts a job that
// fetches `assets` (each by its class) and the absent `files` of installed ones, and ends with KVRAppMsg::TransportJobCompleted carrying that job (null
// when no download can start); the manager gives the job back with DeleteMissingAssetsJob
// once its completion has reached it.
#pragma once

#include <cstdint>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRAssetKey.h"

class KVRTransportJob;

class KVRHomeManagerHost {
public:
    virtual ~KVRHomeManagerHost() = default;

    virtual bool AllowHomeMerge() = 0;
    // The folder of "QuickSave.home" and "AutoSave.home", ending with a separator.
    virtual Pyx::PString GetHomesFolder() = 0;
    virtual Pyx::PString GetString(uint32_t id) = 0;
    virtual void SetTitle(const Pyx::PString& title) = 0;
    virtual void SetCursor(int32_t cursor) = 0;
    virtual void ResetInput() = 0;
    // The folder of homes fetched from the home share, ending with a separator.
    virtual Pyx::PString GetHomeShareFolder() { return Pyx::PString(u""); }
    // The signed-in account: a negative id while nobody is signed in.
    virtual int32_t GetLoginID() { return -1; }
    virtual Pyx::PString GetLoginPassword() { return Pyx::PString(u""); }
    // The web service's base address ("DataURL"), to which page names are appended.
    virtual Pyx::PString GetDataURL() { return Pyx::PString(u""); }

    virtual KVRTransportJob* StartMissingAssetsDownload(const Pyx::PString& file, const std::vector<AssetInfo>& assets,
                                                        const KVRInfoDynamicArray<KVRFileInfo>& files) = 0;
    virtual void CancelMissingAssetsDownload(KVRTransportJob* job) = 0;
    virtual void DeleteMissingAssetsJob(KVRTransportJob* job) = 0;
};

// The host over the main task (GetTask): its settings, folders, strings and input. The
// title is kept here and shown on the main window. The missing-assets download is an asset
// download job (the home's missing components) with the download manager's settings on
// the task's comms scheduler; without a download manager or scheduler none can start,
// which the manager reports to the user.
class KVRHomeManagerTaskHost : public KVRHomeManagerHost {
public:
    bool AllowHomeMerge() override;
    Pyx::PString GetHomesFolder() override;
    Pyx::PString GetString(uint32_t id) override;
    void SetTitle(const Pyx::PString& title) override;
    void SetCursor(int32_t cursor) override;
    void ResetInput() override;
    Pyx::PString GetHomeShareFolder() override;
    int32_t GetLoginID() override;
    Pyx::PString GetLoginPassword() override;
    Pyx::PString GetDataURL() override;
    KVRTransportJob* StartMissingAssetsDownload(const Pyx::PString& file, const std::vector<AssetInfo>& assets,
                                                const KVRInfoDynamicArray<KVRFileInfo>& files) override;
    void CancelMissingAssetsDownload(KVRTransportJob* job) override;
    void DeleteMissingAssetsJob(KVRTransportJob* job) override;

    const Pyx::PString& GetTitle() const { return title_; }

private:
    Pyx::PString title_{u""};
};
