// The main program's entry in the engine's plug-in system: a behaviour
// manager of the home model under the interface name "KVRDatabaseInterface"
// that adds no behaviours, and the export PyxGetPlugins that offers it.
//
// PyxGetPlugins returns a new factory on every call (one reference for the
// caller); the factory, named "KVRDatabaseManager" with the identifier
// 2351624c-5725-11dc-8314-0800200c9a66 and the plug-in type KVRManager::uid,
// creates KVRDatabaseManager instances tied to it.
//
// KVRMessage and KVRCoreDBMessage are small message records offered to the
// home model and plug-ins; the program itself makes none.
#pragma once

#include "KVRManager.h"
#include "KVRServiceProvider.h"
#include "Pyx/PyxBasis/PyxPString.h"

class KVRDatabaseInterface : public KVRBehaviorInterface {
public:
    static const Pyx::PString& InterfaceName();  // "KVRDatabaseInterface"
};

class KVRDatabaseManager : public KVRBehaviorManager, public KVRServiceProvider {
public:
    KVRDatabaseManager() : KVRBehaviorManager(KVRDatabaseInterface::InterfaceName(), 0) {}
    // A copy takes the behaviour manager's part (the class adds no members).
    KVRDatabaseManager(const KVRDatabaseManager&) = default;
    KVRDatabaseManager& operator=(const KVRDatabaseManager&) = default;

    int GetManagerVersion() const override { return 0; }
    bool Update(float) override { return true; }
    void AddBehaviors(KVRObject*, KVRTriggerList*, Pyx::ConfigData*) override {}
    KVRBehavior* CreateBehavior(KVRObject*, const Pyx::PString&) override { return nullptr; }
};

extern "C" Pyx::PluginType* PyxGetPlugins();

class KVRMessage {
public:
    enum MessageType : int32_t { MessageTypeNone = 0 };

    KVRMessage() = default;
    KVRMessage(MessageType type, const char16_t* first, const char16_t* second)
        : type_(type), first_(first), second_(second) {}
    virtual ~KVRMessage() = default;

    MessageType GetType() const { return type_; }
    const Pyx::PString& GetFirst() const { return first_; }
    const Pyx::PString& GetSecond() const { return second_; }

private:
    MessageType type_ = MessageTypeNone;
    Pyx::PString first_;
    Pyx::PString second_;
};

class KVRCoreDBMessage : public KVRMessage {
public:
    KVRCoreDBMessage() : text_(u"") {}
    explicit KVRCoreDBMessage(MessageType type) : KVRMessage(type, u"", u""), text_(u"") {}

    const Pyx::PString& GetText() const { return text_; }
    int GetValue() const { return value_; }

private:
    Pyx::PString text_;
    int value_ = 0;
};
