// The home model's resource manager, as far as the main program uses it: named resource
// databases ("Config", "Slides", "Tips", "Generic") over the shared and the user's data
// folders. Init keeps the two folders and mounts "Config" over the shared data's "Config"
// folder (unless one was added before); GetDatabase answers a database by name, making one
// over "<user data folder>/<name>" when asked to create it. Download threads look
// databases up too, so the table is locked; a database stays while the manager lives
// unless AddDatabase replaces it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/PyxAssets/PyxResourceDatabase.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {
class OS;
}

class KVRResourceManager {
public:
    bool Init(Pyx::OS* os, const Pyx::PString& commonDataFolder, const Pyx::PString& userDataFolder);
    // The database of that name, or null (unless `create`).
    Pyx::ResourceDatabase* GetDatabase(const Pyx::PString& name, bool create);
    // Adds (or replaces) a database over a folder.
    Pyx::ResourceDatabase* AddDatabase(const Pyx::PString& name, std::u16string folder);
    // Every frame; Done at shutdown (the databases stay until the manager goes).
    void Update(float) { ++updates_; }
    void Done() { done_ = true; }
    uint32_t GetUpdateCount() const { return updates_; }
    bool IsDone() const { return done_; }

private:
    Pyx::PString commonData_;
    Pyx::PString userData_;
    Pyx::CheckedRecursiveMutex lock_;
    uint32_t updates_ = 0;
    bool done_ = false;
    std::map<std::u16string, std::unique_ptr<Pyx::ResourceDatabase>> databases_ VELMORA_GUARDED_BY(lock_);
};
