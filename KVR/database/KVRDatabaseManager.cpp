/*
 * Offers the database manager to the plug-in system through a C export and keeps its interface
 * name in one shared string.
 */
#include "KVR/database/KVRDatabaseManager.h"

const Pyx::PString& KVRDatabaseInterface::InterfaceName() {
    static const Pyx::PString name(u"KVRDatabaseInterface");
    return name;
}

extern "C" Pyx::PluginType* PyxGetPlugins() {
    return new Pyx::PluginFactoryOf<KVRDatabaseManager, KVRManager>(
        u"KVRDatabaseManager", Pyx::UId(std::string_view("2351624c-5725-11dc-8314-0800200c9a66")), KVRManager::uid);
}
