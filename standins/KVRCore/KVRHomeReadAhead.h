// Reading ahead the home a run opens first.
//
// The home named on the program's command line is read (parsed, its objects made:
// KVRHome::ReadHomeFile) on a thread of its own while the program starts, so that the load
// that opens it has only to take the reading. Its owner hands it to the home that will load
// the file (KVRHome::SetReadAhead), and that home's loads ask Take: it answers the reading
// (waiting for its end) once, to the first load of that very file while the file is still
// as it was read (the same device and file number, size and times of change, before the
// reading, after it and at the load); a file changed since is read again by the load itself,
// and so is one whose reading failed (it may have failed before the log was open to say
// why), and any other file is read as ever. One read-ahead runs at a time: one made while
// another lives is refused (it reads nothing and its Take answers null). Its owner outlives
// every load that may take it, and its end waits for the reading (a reading no load took is
// let go then).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRHomeReader.h"

class KVRHomeReadAhead {
public:
    explicit KVRHomeReadAhead(const Pyx::PString& file);
    ~KVRHomeReadAhead();
    KVRHomeReadAhead(const KVRHomeReadAhead&) = delete;
    KVRHomeReadAhead& operator=(const KVRHomeReadAhead&) = delete;

    // The reading of `file` made ahead, if there is one for it and it is still as read;
    // null otherwise. Called by the home it was handed to, on that home's thread. While it
    // waits for the reading's end, `waiting` (when given) is told the objects read so far,
    // every kWaitingTold at most (a long load shows its progress meanwhile).
    using Waiting = std::function<void(std::size_t objects)>;
    static constexpr std::chrono::milliseconds kWaitingTold{100};
    std::shared_ptr<KVRHomeReading> Take(const Pyx::PString& file, const Waiting& waiting = {});
    // Whether its one load has had its answer (or it never read): Take answers null from now on.
    bool Spent() const { return !thread_.joinable(); }
    // Whether it was made while another read-ahead lived, and so reads nothing.
    bool Refused() const { return refused_; }

private:
    // What tells a file apart from its later self: the same file, unchanged.
    struct Identity {
        dev_t device = 0;
        ino_t number = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        bool operator==(const Identity& other) const;
    };
    static std::optional<Identity> IdentityOf(const Pyx::PString& file);

    const std::optional<Identity> before_;
    bool refused_ = false;
    std::atomic<std::size_t> read_{0};  // objects the reading has read so far
    Pyx::CheckedMutex mutex_;
    std::condition_variable_any ended_;  // told when done_ becomes true
    // What the reading's thread leaves, once it has ended.
    bool done_ VELMORA_GUARDED_BY(mutex_) = false;
    std::optional<Identity> after_ VELMORA_GUARDED_BY(mutex_);
    std::shared_ptr<KVRHomeReading> reading_ VELMORA_GUARDED_BY(mutex_);
    std::thread thread_;  // joined by the one Take that answers for it, else by the end
};
