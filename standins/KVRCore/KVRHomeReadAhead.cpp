#include "standins/KVRCore/KVRHomeReadAhead.h"

#include <atomic>

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace {

// Whether a read-ahead lives: only one reads at a time (no load looks here; it only keeps a
// second reading from running beside the first).
std::atomic<bool> aReadAheadLives{false};

}  // namespace

bool KVRHomeReadAhead::Identity::operator==(const Identity& other) const {
    return device == other.device && number == other.number && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<KVRHomeReadAhead::Identity> KVRHomeReadAhead::IdentityOf(const Pyx::PString& file) {
    if (file.IsNull()) return std::nullopt;
    struct stat facts {};
    if (Pyx::FileSystem::Get().Stat(Pyx::File::OsPathOf(file.Text()), facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return Identity{facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim, facts.st_ctim};
}

KVRHomeReadAhead::KVRHomeReadAhead(const Pyx::PString& file) : before_(IdentityOf(file)) {
    refused_ = aReadAheadLives.exchange(true);
    // Only a file that is there is read: a missing one is the load's to report.
    if (before_ && !refused_) {
        thread_ = std::thread([this, file] {
            std::shared_ptr<KVRHomeReading> reading =
                KVRHome::ReadHomeFile(file, [this](std::size_t objects) { read_.store(objects, std::memory_order_relaxed); });
            std::optional<Identity> after = IdentityOf(file);
            {
                Pyx::MutexLock lock(mutex_);
                reading_ = std::move(reading);
                after_ = after;
                done_ = true;
            }
            ended_.notify_all();
        });
    }
}

KVRHomeReadAhead::~KVRHomeReadAhead() {
    if (thread_.joinable()) thread_.join();
    if (!refused_) aReadAheadLives.store(false);
}

std::shared_ptr<KVRHomeReading> KVRHomeReadAhead::Take(const Pyx::PString& file, const Waiting& waiting) {
    if (!thread_.joinable()) return nullptr;
    // Another file (or none) goes its own way without waiting for the reading.
    const std::optional<Identity> now = IdentityOf(file);
    if (!now || !(*now == *before_)) return nullptr;
    if (waiting) {
        Pyx::MutexLock lock(mutex_);
        auto next = std::chrono::steady_clock::now() + kWaitingTold;
        while (!done_) {
            if (ended_.wait_until(mutex_, next) == std::cv_status::no_timeout) continue;
            lock.Unlock();
            waiting(read_.load(std::memory_order_relaxed));
            next = std::chrono::steady_clock::now() + kWaitingTold;
            lock.Lock();
        }
    }
    thread_.join();
    Pyx::MutexLock lock(mutex_);
    std::shared_ptr<KVRHomeReading> reading = std::move(reading_);
    // Changed while it was read: the load reads it again. (The file as it is now, seen
    // before or after the reading's end, is the file that was read.)
    if (!after_ || !(*after_ == *before_)) return nullptr;
    return reading;
}
