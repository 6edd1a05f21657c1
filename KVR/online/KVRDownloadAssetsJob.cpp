/*
 * Downloads the records and files that a set of assets lacks locally. Run picks a query group and
 * hands it to RunSteps, which finds what is missing, requests records through DownloadInfos,
 * fetches files through DownloadWorkList, then stores the records and validates the assets. Files
 * come before records, and Run removes the fetched files if the run fails or is cancelled before
 * the store. The running thread owns filesToDownload; workLock guards sharedWork and the thread
 * list, fetchedLock the paths of fetched files. Cancel may come from another thread, so the steps
 * test for it as they go.
 */
#include "KVR/online/KVRDownloadAssetsJob.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "KVR/core/KVRTask.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/online/KVRCommsWorkerThread.h"
#include "KVR/online/KVRDownloadThread.h"
#include "KVR/online/KVRXMLDocumentTinyXML.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRIndexedList.h"
#include "standins/KVRCore/KVRLinkInfo.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRSlotInfo.h"

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRDownloadAssetsJob");
    return log;
}

constexpr int kThreads = 5;
// The size of a records reply is not known beforehand, so each asset counts as 5000 bytes in the
// progress total.
constexpr uint32_t kRecordEstimate = 5000;

const char16_t* ClassText(int32_t assetClass) { return assetClass == AssetClassComponent ? u"comp" : u"mat"; }

// Record elements of the asset reply and the record each makes.
struct RecordKind {
    const char16_t* element;
    // Makes an empty record, which the caller takes over with Attach and fills through Init.
    std::function<KVRInfo*()> make;
};
// Built once, on first use. ConvertXMLToInfos compares names exactly, upper and lower case
// included, and passes over an element that is not listed, so a new record type needs an entry
// here to be read.
const std::vector<RecordKind>& RecordKinds() {
    static const std::vector<RecordKind> kinds = {
        {u"Component", [] { return new KVRComponentInfo; }},
        {u"ComponentDependency", [] { return new KVRComponentDependencyInfo; }},
        {u"ComponentFile", [] { return new KVRComponentFileInfo; }},
        {u"ComponentSlot", [] { return new KVRComponentSlotInfo; }},
        {u"File", [] { return new KVRFileInfo; }},
        {u"Material", [] { return new KVRMaterialInfo; }},
        {u"MaterialSlot", [] { return new KVRMaterialSlotInfo; }},
        {u"ComponentAssetType", [] { return new KVRComponentAssetTypeInfo; }},
        {u"MaterialAssetType", [] { return new KVRMaterialAssetTypeInfo; }},
        {u"ComponentSlotAssetType", [] { return new KVRComponentSlotAssetTypeInfo; }},
        {u"MaterialSlotAssetType", [] { return new KVRMaterialSlotAssetTypeInfo; }},
    };
    return kinds;
}

// One address segment: lower case when asked, every byte but letters, digits and
// ". _ -" percent-encoded (a blank becomes "%20").
std::string Segment(const Pyx::PString& text, bool lowerCase) {
    // Only ASCII letters are lowered, and encoding works on the UTF-8 bytes, so an accented letter
    // turns into two encoded bytes. "My Chair" in lower case gives "my%20chair".
    const std::u16string wide = lowerCase ? Pyx::AsciiLower(text.View()) : std::u16string(text.View());
    return Pyx::PercentEncode(Pyx::Utf16ToUtf8(wide), Pyx::FileNameByte);
}

// Both names become part of a local path in DownloadAssetFile, so each has to pass as a plain
// name. An empty database name is accepted.
bool PlainFileNames(const Pyx::PString& name, const Pyx::PString& database) {
    return KVRCore::IsPlainName(name.View()) && (database.Length() == 0 || KVRCore::IsPlainName(database.View()));
}

Pyx::PString P(const std::string& utf8) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(utf8))); }

// Keeps the first of each key of `items` (null file records have none and go), in order.
template <class IndexedList>
void RemoveRepeated(typename IndexedList::List& items) {
    typename IndexedList::List kept;
    // The index adds to kept and skips a key already there: components 12, 15, 12 leave 12, 15.
    IndexedList index(kept);
    for (uint32_t i = 0; i < items.GetCount(); ++i) index.Add(items[i]);
    items = kept;
}

}  // namespace

// ---------------------------------------------------------------- construction

KVRDownloadAssetsJob::KVRDownloadAssetsJob(const Pyx::PString&, const Pyx::PString& name,
                                           const Pyx::Array<AssetInfo>& assets,
                                           const KVRInfoDynamicArray<KVRFileInfo>& givenFiles,
                                           const KVRDownloadSettings& settings, const Pyx::PString& baseAddress,
                                           bool multithreaded)
    : KVRTransportJob(name), assets(assets), givenFiles(givenFiles), settings(settings), baseAddress(baseAddress),
      multithreaded(multithreaded) {}

// Given a component, this leaves a list with one entry, which sends RunSteps down its single
// component path, where the config file is read as well.
KVRDownloadAssetsJob::KVRDownloadAssetsJob(const Pyx::PString&, const Pyx::PString& name, int32_t assetId,
                                           AssetClass assetClass, const KVRDownloadSettings& settings,
                                           const Pyx::PString& baseAddress, bool multithreaded)
    : KVRTransportJob(name), settings(settings), baseAddress(baseAddress), multithreaded(multithreaded) {
    assets.Add(AssetInfo{assetId, assetClass});
}

KVRDownloadAssetsJob::KVRDownloadAssetsJob(const Pyx::PString&, const Pyx::PString& name,
                                           const Pyx::Array<AssetInfo>& assets, const KVRDownloadSettings& settings,
                                           const Pyx::PString& baseAddress, bool multithreaded)
    : KVRTransportJob(name), assets(assets), settings(settings), baseAddress(baseAddress),
      multithreaded(multithreaded) {}

KVRDownloadAssetsJob::~KVRDownloadAssetsJob() {
    // Run ends every thread it starts; this only guards a job destroyed mid-run.
    Pyx::Array<KVRDownloadThread*> threads;
    {
        // The list is emptied under the lock, so a Cancel that comes later finds no thread that is
        // about to be deleted.
        Pyx::MutexLock guard(workLock);
        threads = downloadThreads;
        downloadThreads.Clear();
    }
    for (uint32_t i = 0; i < threads.GetCount(); ++i) {
        threads[i]->SetExitFlag();
        threads[i]->Done();
        delete threads[i];
    }
}

// ---------------------------------------------------------------- record side

void KVRDownloadAssetsJob::CountFile() { SetNumFilesToDownload(++fileCounter); }

// Asks for the records of all wanted assets in one request and appends them to records, so after a
// second call in the same run the list also holds those of the first. An empty wanted list sends
// nothing and does not count as a file. Assets without a record are only logged here; the last
// check in RunSteps decides whether the job fails.
void KVRDownloadAssetsJob::DownloadInfos(const Pyx::Array<AssetInfo>& wanted, KVRInfoDynamicArray<KVRInfo>& records) {
    if (wanted.IsEmpty()) return;
    CountFile();
    // Two wanted assets add 10000 bytes to the total, and the same figure is announced below as
    // the size of this download.
    const uint32_t estimate = kRecordEstimate * wanted.GetCount();
    SetTotalBytesToDownload(GetTotalBytesToDownload() + estimate);

    std::string components, materials;
    for (uint32_t i = 0; i < wanted.GetCount(); ++i) {
        // Each class gets its own comma-separated list: components 12 and 15 with material 7 give
        // "12,15" and "7".
        std::string& ids = wanted[i].IsComponent() ? components : materials;
        ids += (ids.empty() ? "" : ",") + std::to_string(wanted[i].id);
    }
    Pyx::PString address = baseAddress + u"assets_xml.jsp";
    Log()->OutputString(Pyx::LogClient::LevelDiag, u"%s", address.Text());
    address += u"?new_schema=1";

    IncrementCurrentFileNumDownloading(estimate);
    KVRTransportHTTP& transport = GetTransport();
    transport.Setup(address, false);
    transport.AddFormElement(Pyx::PString(u"component_ids"), P(components), false);
    transport.AddFormElement(Pyx::PString(u"material_ids"), P(materials), false);
    if (!PerformRequest(transport)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Asset records request failed: %s",
                            transport.GetLastError().Text());
        return;
    }
    const char* body = transport.GetReceivedBuffer();
    // A null buffer is read as an empty text.
    const Pyx::AnsiString text(body ? body : "", body ? transport.GetReceivedBufferSize() : 0);
    if (!ConvertXMLToInfos(text, records)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Asset records reply could not be read");
        // The request itself went through, so the failure to read its reply has to be recorded
        // here.
        SetSuccess(false);
        return;
    }
    // The listener runs on the job's thread and sees the records before they are stored, so it
    // cannot count on finding them in the database yet.
    if (recordsListener) recordsListener(wanted, records);
    // An asset the reply holds no record of is one the web service does not offer; the
    // user is told so rather than that the download merely failed.
    for (uint32_t i = 0; i < wanted.GetCount(); ++i) {
        const AssetInfo& asset = wanted[i];
        bool found = false;
        for (uint32_t r = 0; r < records.GetCount() && !found; ++r) {
            // The record type is tested along with the number, because an asset is named by its id
            // and class together.
            if (asset.IsComponent()) {
                auto* component = dynamic_cast<KVRComponentInfo*>(records[r].Get());
                found = component && component->GetComponentID() == asset.id;
            } else {
                auto* material = dynamic_cast<KVRMaterialInfo*>(records[r].Get());
                found = material && material->GetMaterialID() == asset.id;
            }
        }
        if (!found)
            Log()->OutputString(Pyx::LogClient::LevelError, u"The web service has no records of %hs %d",
                                asset.IsComponent() ? "component" : "material", asset.id);
    }
}

// Reads the records two levels below the root: the root's children are groups, whose names are not
// looked at, and their children are the records. A single record that fails its Init rejects the
// whole reply and leaves the caller's list as it was.
bool KVRDownloadAssetsJob::ConvertXMLToInfos(const Pyx::AnsiString& text, KVRInfoDynamicArray<KVRInfo>& records) {
    KVRXMLDocumentTinyXML document;
    if (!document.Init(text)) return false;
    Pyx::AutoReference<KVRXMLNode> root = document.GetRootNode();
    if (!root) return false;
    // Records of this reply: all of them or none.
    KVRInfoDynamicArray<KVRInfo> read;
    for (auto group = root->GetFirstChildElement(); group; group = group->GetNextSiblingElement()) {
        for (auto element = group->GetFirstChildElement(); element; element = element->GetNextSiblingElement()) {
            const Pyx::PString name = element->GetName();
            for (const RecordKind& kind : RecordKinds()) {
                if (name.View() != kind.element) continue;
                Pyx::AutoReference<KVRInfo> record;
                record.Attach(kind.make());
                if (!record->Init(element)) return false;
                read.Add(record);
                break;
            }
        }
    }
    for (uint32_t i = 0; i < read.GetCount(); ++i) records.Add(read[i]);
    return true;
}

// Appends to files without clearing it, so a caller that passes the same records again must empty
// the list first.
void KVRDownloadAssetsJob::GetFileInfosFromInfos(const KVRInfoDynamicArray<KVRInfo>& records,
                                                 KVRInfoDynamicArray<KVRFileInfo>& files) {
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        if (auto* file = dynamic_cast<KVRFileInfo*>(records[i].Get())) files.Add(Pyx::AutoReference<KVRFileInfo>(file));
}

// ---------------------------------------------------------------- files

Pyx::PString KVRDownloadAssetsJob::BuildFileAddress(const KVRDownloadSettings& settings,
                                                    const Pyx::PString& baseAddress, int32_t fileId,
                                                    const Pyx::PString& name, const Pyx::PString& secondaryDatabase) {
    // Without a download URL the file is requested by id from the base address. Otherwise the
    // parts are joined with nothing added between them, so the URL has to end in its own
    // separator. With URL "files/", database "Main", separator "/", lower case and name "Chair 1"
    // the result is "files/main/chair%201.cmp"; with file id 42 used as the name it is
    // "files/main/42".
    if (settings.fileDownloadURL.IsNull() || settings.fileDownloadURL.Length() == 0)
        return baseAddress + P("file.jsp?file_id=" + std::to_string(fileId)).Text();
    std::string address = Pyx::Utf16ToUtf8(settings.fileDownloadURL.View());
    if (settings.useReleaseSubDirectory) {
        address += Segment(secondaryDatabase, settings.useLowerCase);
        address += Pyx::Utf16ToUtf8(settings.releaseSubDirectorySeparator.View());
    }
    if (settings.useFileIDAsName) {
        address += std::to_string(fileId);
    } else {
        address += Segment(name, settings.useLowerCase) + ".cmp";
    }
    return P(address);
}

// Fetches one file into the resource database that takes downloads for secondaryDatabase. The
// caller supplies the transport, which lets the job's own thread and the download threads share
// this method. It answers true only when the request succeeded and the path was noted for
// DiscardFetched.
bool KVRDownloadAssetsJob::DownloadAssetFile(int32_t fileId, const Pyx::PString& name,
                                             const Pyx::PString& secondaryDatabase, KVRTransportHTTP& transport) {
    if (!PlainFileNames(name, secondaryDatabase)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Refused file %d: name %s in %s is not a plain name", fileId,
                            name.Text(), secondaryDatabase.Text());
        // No request is made for a refused file, so its failure is noted by hand.
        NoteRequestResult(false);
        return false;
    }
    const Pyx::PString database = KVRCore::GetDownloadDatabaseName(secondaryDatabase);
    KVRCore* core = GetCore();
    KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
    Pyx::ResourceDatabase* target = resources ? resources->GetDatabase(database, true) : nullptr;
    std::error_code ec;
    // create_directories also answers false when the folder already exists, so its result is
    // dropped by the comma and only the error code decides.
    if (!target || (std::filesystem::create_directories(Pyx::OsPath(target->GetFolder()), ec), ec)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"No place for downloads of %s", database.Text());
        NoteRequestResult(false);
        return false;
    }
    transport.Setup(BuildFileAddress(settings, baseAddress, fileId, name, secondaryDatabase), database, name, true);
    // Setup clears the transport's cancel, so a cancel that reached it just
    // before would be lost and the transfer would run until the server or the
    // low-speed limit ends it. Cancel sets the job's flag under the download
    // lock before it cancels the transports: either the flag is seen here, or
    // the transport's cancel comes after Setup and stops the transfer.
    {
        Pyx::MutexLock guard(workLock);
        // A cancelled file returns without being noted as a failed request.
        if (GetCancelled()) return false;
    }
    if (!PerformRequest(transport)) return false;
    // Several download threads can finish at once, so the list has a lock of its own. A path
    // enters it only after a successful request.
    Pyx::MutexLock g(fetchedLock);
    fetched.push_back(Pyx::File::OsPathOf((std::u16string(database.View()) + u":" + std::u16string(name.View())).c_str()));
    return true;
}

Pyx::AutoReference<KVRFileInfo> KVRDownloadAssetsJob::GetNextFileToDownload() {
    // Files are handed out from the end of the list, and the lock keeps two threads from getting
    // the same one.
    Pyx::MutexLock guard(workLock);
    return sharedWork.PopBack();
}

// The flag and the thread list are handled under one lock. DownloadWorkList adds a thread and
// tests the flag under the same lock, so a new thread is either in the list here or sees the flag
// there. The threads are only told to stop; joining and deleting them stays with DownloadWorkList.
void KVRDownloadAssetsJob::Cancel(bool) {
    Pyx::MutexLock guard(workLock);
    KVRTransportJob::Cancel();
    for (uint32_t i = 0; i < downloadThreads.GetCount(); ++i) downloadThreads[i]->SetExitFlag();
}

// Reads a config file for the further assets and files it names and adds them to missing and
// workList. An absent file is fetched at once on the job's own transport, ahead of the work list,
// because its content decides what else the run needs. After a failed fetch there may be no path
// to load, and then nothing is added.
void KVRDownloadAssetsJob::DownloadAndCheckConfigFileForMissingFilesAndAssets(
    const Pyx::AutoReference<KVRFileInfo>& configFile, KVRInfoDynamicArray<KVRFileInfo>& workList,
    Pyx::Array<AssetInfo>& missing, KVRLocalQueryGroup* group) {
    const Pyx::PString& name = configFile->GetName();
    const Pyx::PString& secondary = configFile->GetSecondaryResourceDatabaseName();
    const bool preplaced = name.View().find(u".preplaced") != std::u16string_view::npos;
    if (!KVRCore::IsFilePresent(*configFile)) {
        CountFile();
        // A file without a recorded size counts as 0 bytes, so the progress total can be too low
        // but the count of files stays right.
        const uint32_t size = configFile->GetFileSize().IsNull() ? 0 : configFile->GetFileSize().GetValue();
        IncrementCurrentFileNumDownloading(size);
        SetTotalBytesToDownload(GetTotalBytesToDownload() + size);
        DownloadAssetFile(configFile->GetFileID(), name, secondary, GetTransport());
        if (GetCancelled()) return;
    }
    const Pyx::PString path = KVRCore::GetLoadablePath(*configFile);
    if (path.IsNull()) return;
    Pyx::ConfigParser parser;
    // Zero means the file was parsed; with any other result its content is left alone.
    if (parser.Parse(path.Text()) == 0)
        KVRCore::ParseConfigDataForMissingAssetsAndFiles(parser.GetConfig(), missing, workList, preplaced, true, false,
                                                         group);
}

// A home's wanted assets may be hundreds of thousands: each costs the same however many were
// found missing before it, and a cancel (the user quits) ends the check at the next asset.
void KVRDownloadAssetsJob::CheckFilesAndAssets(const Pyx::Array<AssetInfo>& wanted, Pyx::Array<AssetInfo>& missing,
                                               KVRInfoDynamicArray<KVRFileInfo>& workList, KVRLocalQueryGroup* group) {
    // Both indexes add to the caller's lists, so what CheckAsset finds is in missing and workList
    // when this returns.
    KVRMissingAssetList absent(missing);
    KVRFileWorkList absentFiles(workList);
    for (uint32_t i = 0; i < wanted.GetCount() && !GetCancelled(); ++i)
        KVRCore::CheckAsset(wanted[i].id, wanted[i].assetClass, -1, absentFiles, absent, group, false, true);
}

// ---------------------------------------------------------------- run

KVRLocalQueryGroup* KVRDownloadAssetsJob::QueryGroup() const {
    // On the comms worker the job uses that worker's own query group. A job run directly has no
    // worker and falls back to the task's database system, then to the core. Null means that none
    // of them has a group, and Run then fails the job.
    if (KVRCommsWorkerThread* w = GetWorker()) return w->GetLocalQueryGroup();
    if (KVRTask* task = GetTask())
        if (KVRDatabaseSystem* db = task->GetDatabaseSystem())
            if (KVRLocalQueryManager* manager = db->GetLocalQueryManager()) return manager->GetLocalQueryGroup();
    KVRCore* core = GetCore();
    return core ? core->GetLocalQueryGroup() : nullptr;
}

void KVRDownloadAssetsJob::Run() {
    Log()->OutputString(Pyx::LogClient::LevelDiag, u"***** start download job");
    KVRTransportJob::Run();
    KVRLocalQueryGroup* group = QueryGroup();
    if (!group) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"No asset database for the download");
        SetSuccess(false);
        return;
    }
    // RunSteps returns early in many places, so the decision to remove files is taken once, after
    // it.
    RunSteps(group);
    // Files of a run that stored no records go again; stored records keep their files.
    if (!stored && (GetCancelled() || !GetSuccess())) DiscardFetched();
}

// Works in three stages: find what is missing, fetch records and files, then store the records and
// validate the assets. A return before stored is set lets Run remove the fetched files if the job
// failed or was cancelled; a return after it keeps them.
void KVRDownloadAssetsJob::RunSteps(KVRLocalQueryGroup* group) {
    Pyx::Array<AssetInfo> missing;
    KVRMissingAssetList missingIndex(missing);
    KVRInfoDynamicArray<KVRInfo> records;
    KVRInfoDynamicArray<KVRFileInfo> fileRecords;
    filesToDownload = givenFiles;

    const bool singleComponent = assets.GetCount() == 1 && assets[0].IsComponent();
    if (singleComponent) {
        const int32_t componentId = assets[0].id;
        // True means the component is already complete, so the run ends without a request.
        if (KVRCore::CheckAsset(componentId, AssetClassComponent, -1, filesToDownload, missing, group, true, true)) {
            allValidated = true;
            return;
        }
        if (!missing.IsEmpty()) {
            DownloadInfos(missing, records);
            if (GetCancelled()) return;
            KVRComponentInfo* component = nullptr;
            for (uint32_t i = 0; i < records.GetCount() && !component; ++i) {
                // The reply may hold other components too, so the wanted one is looked up by its
                // id.
                auto* c = dynamic_cast<KVRComponentInfo*>(records[i].Get());
                if (c && c->GetComponentID() == componentId) component = c;
            }
            // The first request is answered; from here missing gathers what the component's config
            // file and other files call for.
            missingIndex.Clear();
            if (!component) Log()->OutputString(Pyx::LogClient::LevelError, u"Download or insertion failed for component");
            GetFileInfosFromInfos(records, fileRecords);
            if (component && !component->GetConfigFileID().IsNull()) {
                const int32_t configId = component->GetConfigFileID().GetValue();
                for (uint32_t i = 0; i < fileRecords.GetCount(); ++i) {
                    const KVRFileInfo& f = *fileRecords[i];
                    const int type = f.GetFileTypeID();
                    // A record is read as the config file only if its id matches and its type is
                    // one of these three. With another type it is left to the CheckFiles call
                    // below.
                    if (f.GetFileID() != configId || (type != 101 && type != 9 && type != 50)) continue;
                    DownloadAndCheckConfigFileForMissingFilesAndAssets(fileRecords[i], filesToDownload, missing, group);
                    if (GetCancelled()) return;
                    break;
                }
            }
            KVRCore::CheckFiles(fileRecords, filesToDownload, missing, group, false);
        } else {
            // Nothing lacks a record here, yet the component is incomplete, so its record is read
            // from the database instead of from a reply.
            Pyx::AutoReference<KVRComponentInfo> component;
            if (group->GetComponentInfo(componentId, component) && component && !component->GetConfigFileID().IsNull()) {
                const int32_t configId = component->GetConfigFileID().GetValue();
                Pyx::AutoReference<KVRFileInfo> config;
                // The work list is searched before the database, which is asked only if the config
                // file is not already waiting there. Entries may still be null at this point.
                for (uint32_t i = 0; i < filesToDownload.GetCount() && !config; ++i)
                    if (filesToDownload[i] && filesToDownload[i]->GetFileID() == configId) config = filesToDownload[i];
                if (!config) group->GetFileInfo(configId, config);
                if (config) {
                    DownloadAndCheckConfigFileForMissingFilesAndAssets(config, filesToDownload, missing, group);
                    if (GetCancelled()) return;
                }
            }
        }
    } else {
        CheckFilesAndAssets(assets, missing, filesToDownload, group);
        if (GetCancelled()) return;
    }

    // records still holds the first reply, whose files would otherwise be added a second time
    // below.
    fileRecords.Clear();
    RemoveRepeated<KVRMissingAssetList>(missing);
    if (missing.IsEmpty()) {
        Log()->OutputString(Pyx::LogClient::LevelDiag, u"no asset infos to download");
    } else {
        for (uint32_t i = 0; i < missing.GetCount() && !GetCancelled(); ++i)
            Log()->OutputString(Pyx::LogClient::LevelDiag, u"downloading infos for asset %d class %s", missing[i].id,
                                ClassText(missing[i].assetClass));
    }
    if (GetCancelled()) return;
    // After the single component path this is the second request, for the assets found through the
    // config file and the files. With nothing missing it returns at once.
    DownloadInfos(missing, records);
    if (GetCancelled()) return;

    // The files of the new records are fetched before the records are stored, so a
    // failed download never leaves records that name absent files.
    GetFileInfosFromInfos(records, fileRecords);
    // CheckFiles needs a list for missing assets, but no further records request follows, so what
    // lands here is dropped.
    Pyx::Array<AssetInfo> scratch;
    KVRCore::CheckFiles(fileRecords, filesToDownload, scratch, group, false);
    // Besides repeats this drops null records, which the loops below and DownloadWorkList rely on,
    // since they use each entry without testing it.
    RemoveRepeated<KVRFileWorkList>(filesToDownload);
    uint32_t bytes = 0;
    // Files of 300 bytes, unknown size and 700 bytes add 1000 to the total.
    for (uint32_t i = 0; i < filesToDownload.GetCount(); ++i)
        if (!filesToDownload[i]->GetFileSize().IsNull()) bytes += filesToDownload[i]->GetFileSize().GetValue();
    SetTotalBytesToDownload(GetTotalBytesToDownload() + bytes);
    // The counter already holds the records requests and any config file fetched early: one
    // request followed by seven files gives 8.
    fileCounter += static_cast<int32_t>(filesToDownload.GetCount());
    SetNumFilesToDownload(fileCounter);
    DownloadWorkList();
    if (GetCancelled() || !GetSuccess()) return;

    if (!records.IsEmpty() && !group->UpdateInsertInfos(records)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Failed to store the downloaded asset records");
        SetSuccess(false);
        return;
    }
    // Also reached when there were no records to store, as in a run that only fetched absent
    // files. From here on the files stay, even if the checks below fail the job.
    stored = true;
    if (GetCancelled()) return;

    // The records are stored; what is left checks and marks them, and a cancel ends it at
    // the next asset (a later check finds them complete).
    for (uint32_t i = 0; i < assets.GetCount(); ++i) missingIndex.Add(assets[i]);
    for (uint32_t i = 0; i < missing.GetCount(); ++i) {
        if (GetCancelled()) return;
        const AssetInfo& a = missing[i];
        // In a single component run, and for materials, the asset is validated directly. Among
        // several assets, a component with a config file is taken out of the checked set instead,
        // because its config file was not read in this run; one without a config file is
        // validated. A component the database does not know is passed over.
        bool validate = singleComponent || !a.IsComponent();
        if (!validate) {
            Pyx::AutoReference<KVRComponentInfo> component;
            if (!group->GetComponentInfo(a.id, component) || !component) continue;
            if (!component->GetConfigFileID().IsNull()) {
                KVRCore::RemoveCheckedAsset(a.id, a.assetClass, -1);
                continue;
            }
            validate = true;
        }
        if (KVRCore::ValidateCheckedAsset(a.id, a.assetClass, -1, group))
            Log()->OutputString(Pyx::LogClient::LevelDiag, u"validated asset %d class %s", a.id, ClassText(a.assetClass));
    }
    // Assumed true until an asset proves incomplete. The loop goes on after a failure, so each
    // incomplete asset is logged.
    allValidated = true;
    for (uint32_t i = 0; i < assets.GetCount(); ++i) {
        if (GetCancelled()) {
            allValidated = false;
            return;
        }
        const AssetInfo& a = assets[i];
        // The checked mark is tried first; the completeness check with the query group runs only
        // for assets without it.
        if (KVRCore::IsCheckedAsset(a.id, a.assetClass) || KVRCore::IsAssetComplete(a.id, a.assetClass, group))
            continue;
        Log()->OutputString(Pyx::LogClient::LevelError, u"asset %d class %s is not complete", a.id,
                            ClassText(a.assetClass));
        allValidated = false;
    }
    if (!allValidated) SetSuccess(false);
    assets.Clear();
    Log()->OutputString(Pyx::LogClient::LevelDiag, u"***** end download job");
}

// Fetches every file on the work list, one after another on this thread or spread over five
// download threads. A failed file does not stop the serial loop; the caller tests GetSuccess once
// this has returned.
void KVRDownloadAssetsJob::DownloadWorkList() {
    if (filesToDownload.IsEmpty()) return;
    if (!multithreaded) {
        for (uint32_t i = 0; i < filesToDownload.GetCount(); ++i) {
            const KVRFileInfo& f = *filesToDownload[i];
            IncrementCurrentFileNumDownloading(f.GetFileSize().IsNull() ? 0 : f.GetFileSize().GetValue());
            DownloadAssetFile(f.GetFileID(), f.GetName(), f.GetSecondaryResourceDatabaseName(), GetTransport());
            Log()->OutputString(Pyx::LogClient::LevelDiag, u"downloading asset file %d name %s", f.GetFileID(),
                                f.GetName().Text());
            if (GetCancelled()) return;
        }
        return;
    }
    {
        Pyx::MutexLock guard(workLock);
        // The list is filled before the first thread starts, so no thread finds it empty too
        // early.
        sharedWork = filesToDownload;
    }
    filesToDownload.Clear();
    KVRCore* core = GetCore();
    for (int i = 0; i < kThreads; ++i) {
        auto* thread = new KVRDownloadThread;
        thread->Init(core ? core->GetOS() : nullptr, this);
        {
            Pyx::MutexLock guard(workLock);
            downloadThreads.Add(thread);
            // A cancel that came before the thread joined the list still reaches it.
            if (GetCancelled()) thread->SetExitFlag();
        }
        thread->Start();
    }
    // Only this thread removes threads from the list, so one taken from it stays valid
    // while it is waited for without the lock.
    for (uint32_t i = 0; !GetCancelled(); ++i) {
        // Threads are waited for by index and stay in the list meanwhile, so that a Cancel can
        // still set their exit flags.
        KVRDownloadThread* thread = nullptr;
        {
            Pyx::MutexLock guard(workLock);
            if (i >= downloadThreads.GetCount()) break;
            thread = downloadThreads[i];
        }
        // The wait has no time limit of its own; it lasts until the thread ends.
        if (!thread->IsFinished()) thread->WaitTillFinished(UINT32_MAX);
    }
    // Every thread is joined (Done) after it has left the list, so a cancel never
    // reaches a deleted thread.
    for (;;) {
        KVRDownloadThread* thread = nullptr;
        {
            Pyx::MutexLock guard(workLock);
            if (!downloadThreads.IsEmpty()) thread = downloadThreads.PopBack();
        }
        if (!thread) break;
        thread->Done();
        delete thread;
    }
}

// Removes what this run fetched; a file that was already present and not fetched is not in the
// list. The result of unlink is ignored, so a path that is already gone does no harm. The list is
// cleared at the end, so a second call removes nothing.
void KVRDownloadAssetsJob::DiscardFetched() {
    Pyx::MutexLock g(fetchedLock);
    for (const std::string& path : fetched) ::unlink(path.c_str());
    if (!fetched.empty())
        Log()->OutputString(Pyx::LogClient::LevelDiag, u"removed %d files of the failed download",
                            static_cast<int>(fetched.size()));
    fetched.clear();
}
