// KVRDownloadAssetsJob: the transport job that brings missing components and
// materials onto the computer: their records from the web service's asset page
// ("assets_xml.jsp?new_schema=1", POST component_ids, material_ids), stored in the
// local asset database in one transaction; the files those records name, one after
// another or with five KVRDownloadThreads; and the check that every asset is
// complete, after which the home model may swap its placeholder (KVRCore's checked
// assets).
//
// File addresses: without a file download address, base + "file.jsp?file_id=<id>";
// otherwise the address, then (use release subdirectory) the secondary database name
// and the separator, then the file id (use file id as name) or the name + ".cmp".
// Names are turned to lower case when asked and percent-encoded (a blank is "%20").
// Files land in the resource database "<secondary>Download.ja" under their name.
//
// Outside names are checked: a file record whose name or secondary database name is
// not a plain name (KVRCore::IsPlainName) is never fetched, and its asset is not
// validated. A reply that is not all valid records stores none of them; a failed
// request's body is never read.
//
// Success: the completion (TransportJobCompleted) reports success only when every
// asset the job was asked for was validated, every request succeeded and every
// record was stored; otherwise the job fails even with no request failing. A
// cancelled job completes cancelled with success false.
//
// The records a reply brings are handed, with the assets asked for, to the records
// listener (SetRecordsListener, before the job runs; called on the job's thread).
//
// Threads: Run runs on the comms worker (or directly on the start-up thread);
// Cancel may come from the main thread at any time. The five download threads exist
// only inside Run; after a cancel every one of them is joined before it is deleted.
// Log lines go to the channel "KVRDownloadAssetsJob".
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KVR/online/KVRTransportJob.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRInfo.h"

class KVRDownloadThread;
class KVRFileInfo;
class KVRLocalQueryGroup;

// The download settings that shape file addresses (the download manager's).
struct KVRDownloadSettings {
    Pyx::PString fileDownloadURL{u""};
    bool useFileIDAsName = false;
    bool useReleaseSubDirectory = false;
    bool useLowerCase = false;
    Pyx::PString releaseSubDirectorySeparator;
};

class KVRDownloadAssetsJob : public KVRTransportJob {
public:
    // Records and files (the home files' download of a loaded home's assets).
    KVRDownloadAssetsJob(const Pyx::PString& dataFolder, const Pyx::PString& name, const Pyx::Array<AssetInfo>& assets,
                         const KVRInfoDynamicArray<KVRFileInfo>& givenFiles, const KVRDownloadSettings& settings,
                         const Pyx::PString& baseAddress, bool multithreaded);
    // One asset (the download manager's queue).
    KVRDownloadAssetsJob(const Pyx::PString& dataFolder, const Pyx::PString& name, int32_t assetId,
                         AssetClass assetClass, const KVRDownloadSettings& settings, const Pyx::PString& baseAddress,
                         bool multithreaded);
    // An asset list (the core assets at start-up).
    KVRDownloadAssetsJob(const Pyx::PString& dataFolder, const Pyx::PString& name, const Pyx::Array<AssetInfo>& assets,
                         const KVRDownloadSettings& settings, const Pyx::PString& baseAddress, bool multithreaded);
    ~KVRDownloadAssetsJob() override;

    void Run() override;
    void Cancel() override { Cancel(false); }
    // Stops the job's own transfer and every download thread's. The flag is the one the
    // download manager's ClearQueue passes on; a cancelled job has only one way to end
    // (it stops at its next check, deletes the files it fetched and stores no record, so
    // an asset is never left half there), so the flag has nothing to choose and is not read.
    void Cancel(bool);

    // Takes the last record of the download threads' work list (null when it is empty).
    Pyx::AutoReference<KVRFileInfo> GetNextFileToDownload();
    // Fetches one file into "<secondary>Download.ja" on `transport`; false when the
    // names are refused or the request failed (the job then fails).
    bool DownloadAssetFile(int32_t fileId, const Pyx::PString& name, const Pyx::PString& secondaryDatabase,
                           KVRTransportHTTP& transport);

    const Pyx::Array<AssetInfo>& GetAssets() const { return assets; }
    using RecordsListener = std::function<void(const Pyx::Array<AssetInfo>&, const KVRInfoDynamicArray<KVRInfo>&)>;
    void SetRecordsListener(RecordsListener listener) { recordsListener = std::move(listener); }
    // Whether every asset the job was asked for was validated (after Run).
    bool AllAssetsValidated() const { return allValidated; }

    // The address of a file under `settings` (see the contract above).
    static Pyx::PString BuildFileAddress(const KVRDownloadSettings& settings, const Pyx::PString& baseAddress,
                                         int32_t fileId, const Pyx::PString& name,
                                         const Pyx::PString& secondaryDatabase);
    // Turns an asset reply into records appended to `records`; false (and nothing
    // appended) when the text is no XML document or a record element is rejected.
    static bool ConvertXMLToInfos(const Pyx::AnsiString& text, KVRInfoDynamicArray<KVRInfo>& records);
    // Appends every file record of `records` to `files`.
    static void GetFileInfosFromInfos(const KVRInfoDynamicArray<KVRInfo>& records,
                                      KVRInfoDynamicArray<KVRFileInfo>& files);

protected:
    // Requests the records of `assets` and appends them to `records`.
    void DownloadInfos(const Pyx::Array<AssetInfo>& assets, KVRInfoDynamicArray<KVRInfo>& records);
    void DownloadAndCheckConfigFileForMissingFilesAndAssets(const Pyx::AutoReference<KVRFileInfo>& configFile,
                                                           KVRInfoDynamicArray<KVRFileInfo>& workList,
                                                           Pyx::Array<AssetInfo>& missing, KVRLocalQueryGroup* group);
    void CheckFilesAndAssets(const Pyx::Array<AssetInfo>& assets, Pyx::Array<AssetInfo>& missing,
                             KVRInfoDynamicArray<KVRFileInfo>& workList, KVRLocalQueryGroup* group);

private:
    void RunSteps(KVRLocalQueryGroup* group);
    void DownloadWorkList();
    void CountFile();
    KVRLocalQueryGroup* QueryGroup() const;
    // Deletes the files this run fetched (after a failed or cancelled run).
    void DiscardFetched();

    Pyx::Array<AssetInfo> assets;
    RecordsListener recordsListener;
    KVRInfoDynamicArray<KVRFileInfo> givenFiles;
    KVRDownloadSettings settings;
    Pyx::PString baseAddress;
    int32_t fileCounter = 0;
    // The run's work list: Run's thread alone uses it.
    KVRInfoDynamicArray<KVRFileInfo> filesToDownload;
    // What the download threads share with Run and with a Cancel from another thread.
    Pyx::CheckedMutex workLock;
    KVRInfoDynamicArray<KVRFileInfo> sharedWork VELMORA_GUARDED_BY(workLock);  // taken by the threads
    Pyx::Array<KVRDownloadThread*> downloadThreads VELMORA_GUARDED_BY(workLock);
    bool multithreaded = false;
    bool allValidated = false;
    bool stored = false;  // this run's records are in the database
    Pyx::CheckedMutex fetchedLock;
    std::vector<std::string> fetched VELMORA_GUARDED_BY(fetchedLock);  // files this run wrote
};
