#include "standins/KVRCore/KVRHomeReadAhead.h"

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace {

// The read-ahead of this run, while its owner lives (the slot itself lives to the
// process's end, so no order of exit leaves a load without it).
struct Slot {
    Pyx::CheckedMutex mutex;
    KVRHomeReadAhead* current VELMORA_GUARDED_BY(mutex) = nullptr;
};
Slot& TheSlot() {
    static Slot* slot = new Slot;
    return *slot;
}

}  // namespace

bool KVRHomeReadAhead::Identity::operator==(const Identity& other) const {
    return device == other.device && number == other.number && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<KVRHomeReadAhead::Identity> KVRHomeReadAhead::IdentityOf(const Pyx::PString& file) {
    if (file.IsNull()) return std::nullopt;
    struct stat facts {};
    if (::stat(Pyx::File::OsPathOf(file.Text()).c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    return Identity{facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim, facts.st_ctim};
}

KVRHomeReadAhead::KVRHomeReadAhead(const Pyx::PString& file) : before_(IdentityOf(file)) {
    // Only a file that is there is read: a missing one is the load's to report.
    if (before_) {
        thread_ = std::thread([this, file] {
            reading_ = KVRHome::ReadHomeFile(file);
            after_ = IdentityOf(file);
        });
    }
    Slot& slot = TheSlot();
    Pyx::MutexLock lock(slot.mutex);
    if (!slot.current) slot.current = this;
}

KVRHomeReadAhead::~KVRHomeReadAhead() {
    {
        Slot& slot = TheSlot();
        Pyx::MutexLock lock(slot.mutex);
        if (slot.current == this) slot.current = nullptr;
    }
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<KVRHomeReading> KVRHomeReadAhead::Take(const Pyx::PString& file) {
    Slot& slot = TheSlot();
    Pyx::MutexLock lock(slot.mutex);
    KVRHomeReadAhead* ahead = slot.current;
    if (!ahead || !ahead->thread_.joinable()) return nullptr;
    // Another file (or none) goes its own way without waiting for the reading.
    const std::optional<Identity> now = IdentityOf(file);
    if (!now || !(*now == *ahead->before_)) return nullptr;
    ahead->thread_.join();
    std::shared_ptr<KVRHomeReading> reading = std::move(ahead->reading_);
    // Changed while it was read: the load reads it again. (The file as it is now, seen
    // before or after the reading's end, is the file that was read.)
    if (!ahead->after_ || !(*ahead->after_ == *ahead->before_)) return nullptr;
    return reading;
}
