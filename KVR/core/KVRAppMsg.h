// Application messages: the main program's event names and payloads.
//
// Every name is an interned-string constant made of the message's name and the
// suffix "_KVRApp" (KVRAppMsg::ShuttingDown holds "ShuttingDown_KVRApp"),
// created at start-up and released at exit; listeners compare names by
// identity. A payload type binds itself to its message through
// Pyx::EventMsgTemplate (type word 1) and adds its fields after the base; copies
// clone their interned strings and start with a reference count of 1.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "standins/PyxCore/PyxEventMsg.h"

// A declaration is enough here, as the payloads only hold pointers to a job.
class KVRTransportJob;

// The 62 message names, in one list so that the constants, their texts and the
// table of all names cannot drift apart.
#define KVR_APP_MESSAGES(X)                      \
    X(StdInputDeactivated)                       \
    X(RequestCancelInsertObject)                 \
    X(ShuttingDown)                              \
    X(RequestDownloadMissingAssetsLoadHome)      \
    X(UnitOfMeasurementChanged)                  \
    X(StartupCompleted)                          \
    X(ToolStateChanged)                          \
    X(RequestExitApplication)                    \
    X(InterprocessMessageReceived)               \
    X(HidePersistentMessage)                     \
    X(StartUserInterfaceInit)                    \
    X(KVRLinkOpened)                             \
    X(RequestHomeShareOverwrite)                 \
    X(HomeShareUploaded)                         \
    X(TransportJobStarted)                       \
    X(TransportJobProgress)                      \
    X(TransportJobCompleted)                     \
    X(ComponentDownloadCompleted)                \
    X(DatabaseInsertFailed)                      \
    X(DatabaseUpdateFailed)                      \
    X(ChangeLevelNotification)                   \
    X(ChangeLevelNotificationWithMaximum)        \
    X(InputStateChanged)                         \
    X(InputReset)                                \
    X(HomeLoadSaveObjectProcessed)               \
    X(UploadVideoRequest)                        \
    X(UploadVideoResponse)                       \
    X(RequestRestartApplicationSettingsChanged)  \
    X(RequestRestartApplicationVersionChanged)   \
    X(PrintJobStatus)                            \
    X(RequestTranslateObject)                    \
    X(LoadHome)                                  \
    X(RequestSaveAsRoomFile)                     \
    X(RequestLoadHome)                           \
    X(RequestSaveHome)                           \
    X(RequestNewHome)                            \
    X(RequestQuickLoadHome)                      \
    X(SetPersistentMessage)                      \
    X(SetInfoMessage)                            \
    X(ShowMessageDialog)                         \
    X(LoadTutorialHome)                          \
    X(SetErrorMessage)                           \
    X(ShowDownloadStatusDialog)                  \
    X(CloseDownloadStatusDialog)                 \
    X(CameraDragBegin)                           \
    X(CameraDragEnd)                             \
    X(CameraLook)                                \
    X(CameraAccelerate)                          \
    X(CameraRotate)                              \
    X(PaintbrushWrenchIDsChanged)                \
    X(PaintbrushApplied)                         \
    X(WrenchApplied)                             \
    X(LevelCountChanged)                         \
    X(PerformUndo)                               \
    X(PerformRedo)                               \
    X(CloseContextMenu)                          \
    X(DatabaseFailure)                           \
    X(SwitchLODMaterialLevelNotification)        \
    X(RequestSetPaintMaterial)                   \
    X(RequestSetSubComponent)                    \
    X(ContextMenuActivated)                      \
    X(CameraZoomBegin)

// Holds the names as static constants and the table of their addresses, both expanded from the
// list above. A message added to the list needs kCount raised with it: with too small a count the
// table does not compile, and with too large a one it ends in null pointers that a loop over it
// would meet.
struct KVRAppMsg {
// The names are defined in one source file and built at start-up, so static initialisers in other
// source files cannot count on them being ready. Being static members, they have fixed addresses
// and can serve as the template arguments below.
#define KVR_APP_MESSAGE_DECLARE(n) static const Pyx::PString n;
    KVR_APP_MESSAGES(KVR_APP_MESSAGE_DECLARE)
#undef KVR_APP_MESSAGE_DECLARE

    static constexpr int kCount = 62;
    // Every name constant, in the order of the list above.
    static const Pyx::PString* const all[kCount];
};

// Payloads, one per message that carries one.
template <const Pyx::PString& Name, class T>
using KVRAppMsgTemplate = Pyx::EventMsgTemplate<Name, 1, T>;

// The name given to the base ties this type to one message, and the type passes itself along so
// that the base knows the concrete payload. The payloads below follow the same pattern; a listener
// must cast to the type that belongs to the message it receives.
struct KVRAppMsgRequestDownloadMissingAssetsLoadHome
    : KVRAppMsgTemplate<KVRAppMsg::RequestDownloadMissingAssetsLoadHome, KVRAppMsgRequestDownloadMissingAssetsLoadHome> {
    // Parameter and member share a name: in the initialiser list the outer name is the member and
    // the one in brackets the parameter. Inside a constructor body the bare name would mean the
    // parameter.
    KVRAppMsgRequestDownloadMissingAssetsLoadHome(const Pyx::PString& homePath, const Pyx::PString& loadResult)
        : homePath(homePath), loadResult(loadResult) {}
    Pyx::PString homePath;
    Pyx::PString loadResult;  // text the home model's load returned with its missing-assets result
};

struct KVRAppMsgUnitOfMeasurementChanged
    : KVRAppMsgTemplate<KVRAppMsg::UnitOfMeasurementChanged, KVRAppMsgUnitOfMeasurementChanged> {
    // Explicit, here and in the other constructors with one argument, so that a bare number or
    // string does not silently turn into a message.
    explicit KVRAppMsgUnitOfMeasurementChanged(int32_t measureUnit) : measureUnit(measureUnit) {}
    // Passed on as a plain number, with no check of its range.
    int32_t measureUnit;
};

struct KVRAppMsgToolStateChanged : KVRAppMsgTemplate<KVRAppMsg::ToolStateChanged, KVRAppMsgToolStateChanged> {
    explicit KVRAppMsgToolStateChanged(int32_t toolStateId) : toolStateId(toolStateId) {}
    // Stored as given; only the new state travels, so a listener that needs the previous one must
    // remember it.
    int32_t toolStateId;
};

struct KVRAppMsgInterprocessMessageReceived
    : KVRAppMsgTemplate<KVRAppMsg::InterprocessMessageReceived, KVRAppMsgInterprocessMessageReceived> {
    explicit KVRAppMsgInterprocessMessageReceived(const Pyx::AnsiString& text) : text(text) {}
    // A string object of the payload's own, not a reference to the one the sender passed in.
    Pyx::AnsiString text;
};

struct KVRAppMsgKVRLinkOpened : KVRAppMsgTemplate<KVRAppMsg::KVRLinkOpened, KVRAppMsgKVRLinkOpened> {
    // The tree is copied when the payload is built, so the sender may change or drop its own
    // afterwards. A large tree makes this costly, so one payload should be built and sent rather
    // than several.
    explicit KVRAppMsgKVRLinkOpened(const Pyx::ConfigData& link) : link(link) {}
    Pyx::ConfigData link;  // a deep copy of the opened link's configuration tree
};

// Has the same shape as other payloads with a single text, but stays a type of its own because the
// type decides the message.
struct KVRAppMsgRequestHomeShareOverwrite
    : KVRAppMsgTemplate<KVRAppMsg::RequestHomeShareOverwrite, KVRAppMsgRequestHomeShareOverwrite> {
    explicit KVRAppMsgRequestHomeShareOverwrite(const Pyx::PString& text) : text(text) {}
    Pyx::PString text;
};

struct KVRAppMsgHomeShareUploaded : KVRAppMsgTemplate<KVRAppMsg::HomeShareUploaded, KVRAppMsgHomeShareUploaded> {
    KVRAppMsgHomeShareUploaded(const Pyx::PString& text, int32_t flag) : text(text), flag(flag) {}
    Pyx::PString text;
    // A number and not a bool, so values other than 0 and 1 pass through unchanged.
    int32_t flag;
};

struct KVRAppMsgTransportJobStarted : KVRAppMsgTemplate<KVRAppMsg::TransportJobStarted, KVRAppMsgTransportJobStarted> {
    KVRAppMsgTransportJobStarted(const Pyx::PString& jobName, KVRTransportJob* job) : jobName(jobName), job(job) {}
    Pyx::PString jobName;
    // Not owned: the payload neither keeps the job alive nor frees it, and a copy of the payload
    // points to the same job. The job must therefore outlive the handling of the message.
    KVRTransportJob* job;
};

// The constructor takes only the job and its name; the counters start at 0 and are filled in by
// the sender before sending.
struct KVRAppMsgTransportJobProgress : KVRAppMsgTemplate<KVRAppMsg::TransportJobProgress, KVRAppMsgTransportJobProgress> {
    KVRAppMsgTransportJobProgress(const Pyx::PString& jobName, KVRTransportJob* job) : jobName(jobName), job(job) {}
    Pyx::PString jobName;
    // The byte counters have 32 bits and hold at most 4294967295, just under 4 GiB; larger amounts
    // would wrap.
    uint32_t bytesToDownload = 0;
    uint32_t bytesDownloaded = 0;
    uint32_t bytesToUpload = 0;
    uint32_t bytesUploaded = 0;
    // Stored apart from the byte counts and not calculated here, so the sender must keep them in
    // step: 50 of 200 bytes goes with 25 percent.
    uint32_t downloadPercent = 0;
    uint32_t uploadPercent = 0;
    uint32_t fileCount = 0;
    uint32_t currentFileNumber = 0;
    // Without a default value, unlike the counters, but the constructor sets it in every case. As
    // in the other job messages, it is not owned.
    KVRTransportJob* job;
};

struct KVRAppMsgTransportJobCompleted
    : KVRAppMsgTemplate<KVRAppMsg::TransportJobCompleted, KVRAppMsgTransportJobCompleted> {
    // Two bools stand side by side, success first; swapped arguments would compile without
    // complaint.
    KVRAppMsgTransportJobCompleted(const Pyx::PString& jobName, bool success, bool cancelled, KVRTransportJob* job)
        : jobName(jobName), success(success), cancelled(cancelled), job(job) {}
    Pyx::PString jobName;
    bool success;
    // Independent of success, and nothing here rules out any combination, so a listener should
    // look at both to tell a cancelled job from a failed one.
    bool cancelled;
    KVRTransportJob* job;
};

// Pairs the asking object with the asset, so that a listener can find the object again by its id
// instead of holding a pointer that may have died during the download.
struct KVRAppMsgComponentDownloadCompleted
    : KVRAppMsgTemplate<KVRAppMsg::ComponentDownloadCompleted, KVRAppMsgComponentDownloadCompleted> {
    KVRAppMsgComponentDownloadCompleted(const Pyx::PString& localUniqueId, int32_t assetId)
        : localUniqueId(localUniqueId), assetId(assetId) {}
    Pyx::PString localUniqueId;  // of the object that asked for the asset
    int32_t assetId;
};

// Apart from the name it equals the payload for failed updates; a listener tells the two apart by
// the message.
struct KVRAppMsgDatabaseInsertFailed : KVRAppMsgTemplate<KVRAppMsg::DatabaseInsertFailed, KVRAppMsgDatabaseInsertFailed> {
    explicit KVRAppMsgDatabaseInsertFailed(const Pyx::PString& text) : text(text) {}
    Pyx::PString text;
};

struct KVRAppMsgDatabaseUpdateFailed : KVRAppMsgTemplate<KVRAppMsg::DatabaseUpdateFailed, KVRAppMsgDatabaseUpdateFailed> {
    explicit KVRAppMsgDatabaseUpdateFailed(const Pyx::PString& text) : text(text) {}
    Pyx::PString text;
};

// The key is not derived from the number here, so the sender must pass a matching pair: level 2
// goes with "ORDINAL_2".
struct KVRAppMsgChangeLevelNotification
    : KVRAppMsgTemplate<KVRAppMsg::ChangeLevelNotification, KVRAppMsgChangeLevelNotification> {
    KVRAppMsgChangeLevelNotification(int32_t level, const Pyx::PString& ordinalKey) : level(level), ordinalKey(ordinalKey) {}
    int32_t level;            // from 1
    Pyx::PString ordinalKey;  // "ORDINAL_<level>"
};

struct KVRAppMsgChangeLevelNotificationWithMaximum
    : KVRAppMsgTemplate<KVRAppMsg::ChangeLevelNotificationWithMaximum, KVRAppMsgChangeLevelNotificationWithMaximum> {
    // Both keys have the same type, the ordinal first. The second of five levels is built as 2,
    // "ORDINAL_2" and "NUMBER_5".
    KVRAppMsgChangeLevelNotificationWithMaximum(int32_t level, const Pyx::PString& ordinalKey, const Pyx::PString& countKey)
        : level(level), ordinalKey(ordinalKey), countKey(countKey) {}
    int32_t level;
    Pyx::PString ordinalKey;
    Pyx::PString countKey;  // "NUMBER_<count>"
};

struct KVRAppMsgInputStateChanged : KVRAppMsgTemplate<KVRAppMsg::InputStateChanged, KVRAppMsgInputStateChanged> {
    // The new state comes first: a change from 1 to 3 is built as (3, 1). Both are plain numbers,
    // so the wrong order would go unnoticed by the compiler.
    KVRAppMsgInputStateChanged(int32_t newState, int32_t previousState) : newState(newState), previousState(previousState) {}
    int32_t newState;
    int32_t previousState;
};

struct KVRAppMsgHomeLoadSaveObjectProcessed
    : KVRAppMsgTemplate<KVRAppMsg::HomeLoadSaveObjectProcessed, KVRAppMsgHomeLoadSaveObjectProcessed> {
    // The total comes first, so 25 objects done out of 100 is (100, 25). A total of 0 is not
    // excluded, and a listener that works out a percentage has to allow for it.
    KVRAppMsgHomeLoadSaveObjectProcessed(int32_t objectCount, int32_t processed)
        : objectCount(objectCount), processed(processed) {}
    int32_t objectCount;
    int32_t processed;
};

// Carries everything the upload needs in one message. Five of the six arguments share a type, so
// their order needs care when the payload is built.
struct KVRAppMsgUploadVideoRequest : KVRAppMsgTemplate<KVRAppMsg::UploadVideoRequest, KVRAppMsgUploadVideoRequest> {
    KVRAppMsgUploadVideoRequest(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::String& password,
                                const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description)
        : videoPath(videoPath), userName(userName), password(password), title(title), keywords(keywords),
          description(description) {}
    // Only the path travels, not the video itself, so the file must still be there when the
    // request is handled.
    Pyx::PString videoPath;
    Pyx::PString userName;
    Pyx::String password;  // owned, never interned
    Pyx::PString title;
    // One string for all of them: "kitchen oak" stands for two keywords, so a keyword cannot
    // itself contain a blank.
    Pyx::PString keywords;  // separated by blanks
    Pyx::PString description;
};

// The text is all that comes back: there is no separate success flag, and nothing names the
// request it answers.
struct KVRAppMsgUploadVideoResponse : KVRAppMsgTemplate<KVRAppMsg::UploadVideoResponse, KVRAppMsgUploadVideoResponse> {
    explicit KVRAppMsgUploadVideoResponse(const Pyx::PString& resultText) : resultText(resultText) {}
    Pyx::PString resultText;
};

// Carries no job identity, so with several print jobs running the payload alone does not tell
// which one it is about.
struct KVRAppMsgPrintJobStatus : KVRAppMsgTemplate<KVRAppMsg::PrintJobStatus, KVRAppMsgPrintJobStatus> {
    explicit KVRAppMsgPrintJobStatus(const Pyx::PString& statusKey) : statusKey(statusKey) {}
    Pyx::PString statusKey;
};
