// The main program's core container: what the home model asks of the application.
//
// Keys are interned texts compared by identity (a key made elsewhere from the same
// text is the same key). GetBoolState answers the idle, input and settings states of
// the key table (KVRCoreStateKeys), false for any other key; GetStringState answers the
// territory, the signed-in user's name and "user_<login id>"; the int and float queries
// know no key. Every answer reads the main task, its settings, its input manager or the
// home model at the moment of the query, and a missing one gives the neutral answer.
// GetLocalisedText is the program's string table; GetMouseRay is the world's ray under
// the input manager's mouse position.
//
// Whether assets are downloading is the download manager's to say: it installs the
// question with SetDownloadQuery (none installed: nothing is downloading).
// Main thread only.
#pragma once

#include <functional>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRCoreContainer.h"

// The key constants, made at start-up in this order.
struct KVRCoreStateKeys {
    static const Pyx::PString CanAutoPlaceDoorsAndWindows, CanObjectBeSelected, CanObjectBeUnselected,
        CanObjectsBeUnselected, IsLoadingThreadRunning, IsDownloadingAssets, WasCancelCurrentOperationRequested,
        IsInserting, IsMoving, IsUserIdle, IsUserIdleShort, IsUserIdleMedium, IsUserIdleLong, InCameraKeyframeMode,
        IsFreeDragging, IsGroupPaintActive, ValidateShaders, SaveUndoLevelsInHomeFile, UseRadiosityWhenLightmapping,
        CORE_STATE_WRENCH_REMOVE_COMPONENT, CaptureVideoFormat, BasementByDefault, CORE_STATE_ROOM_CUTS_OTHERS,
        InheritUnitSystem, HomeTerritory, UserName, UserID;
};

class KVRAppCoreContainer : public KVRCoreContainer {
public:
    bool GetBoolState(const Pyx::PString& key) override;
    bool GetStringState(const Pyx::PString& key, Pyx::PString& value, const Pyx::PString& def) override;
    bool GetIntState(const Pyx::PString& key, int32_t& value, int32_t def) override;
    bool GetFloatState(const Pyx::PString& key, float& value, float def) override;
    Pyx::PString GetLocalisedText(uint32_t id) override;
    Pyx::Ray GetMouseRay() override;

    static void SetDownloadQuery(std::function<bool()> isDownloading);
};
