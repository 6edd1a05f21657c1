// The reader of home and room files. A reading parses a file within the bounds a home is
// held to (KVRHomeFile.h) and reads each object as the parse meets it, so it never holds a
// tree of the home's objects; the objects of the file's "Home" section are taken at once,
// their ids made unique. A reading touches no home, so any thread may make one
// (KVRHomeReadAhead.h); a load (KVRHome::LoadHome) makes the home of it. Whether the file
// parsed, and why not, the reading tells; the objects of each section are asked for once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxMemoryAdvice.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRHomeFileFormat.h"

namespace KVRHomeFormat {

// The objects of a home or room file as its parse meets them (Pyx::ConfigParser::
// SetSectionSink): each "Object" section is read into its record as soon as it is read
// whole, so the parse never holds a tree of a home's objects. The objects of each
// top-level section are kept apart, as a reading of the tree sees them; the first damaged
// object of a section ends that section's objects, and asking for them says which it is.
class ObjectStream {
public:
    // `expected`: the objects the file is likely to hold (room is reserved for them).
    // A large home's records are offered large pages: a fresh page costs a fault each,
    // which on a virtual machine costs more than the records written into it.
    explicit ObjectStream(std::size_t expected) {
        objects_.reserve(expected);
        Pyx::AdviseLargePages(objects_.data(), objects_.capacity() * sizeof(KVRHomeObject));
    }
    void Take(const Pyx::ConfigData& node, int top) {
        if (runs_.empty() || runs_.back().top != top) runs_.push_back({top, objects_.size()});
        Run& run = runs_.back();
        if (run.damage) return;
        ++run.read;
        if (objects_.size() == ready_) Prepare();
        if (!KVRHomeFile::ReadObject(node, objects_.emplace_back(), run.damage)) objects_.pop_back();
    }
    // The objects of `section`, the child of `root` they were read for; false (and
    // `problem`) when one of them is damaged.
    bool ObjectsOf(const Pyx::ConfigData& root, const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                   std::string& problem) {
        objects.clear();
        int top = 0;
        while (top < root.GetChildCount() && &root[top] != &section) ++top;
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const Run& run = runs_[r];
            if (run.top != top) continue;
            if (run.damage) {
                problem = DamagedObject(run.read, run.damage);
                return false;
            }
            const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].first : objects_.size();
            if (run.first == 0 && end == objects_.size()) {
                objects.swap(objects_);
                // A file of large objects holds fewer than were reserved for.
                if (objects.capacity() > 2 * objects.size() + 1024) objects.shrink_to_fit();
            } else {
                objects.assign(std::make_move_iterator(objects_.begin() + static_cast<std::ptrdiff_t>(run.first)),
                               std::make_move_iterator(objects_.begin() + static_cast<std::ptrdiff_t>(end)));
            }
            break;
        }
        return true;
    }

private:
    // Makes the next piece of the reserved room ready in one call, so that the records
    // written into it take no page fault each (of which a large home's records would
    // otherwise take tens of thousands); only room that objects are about to fill, so a
    // file of fewer, larger objects than reserved for takes no memory it does not use.
    void Prepare() {
        constexpr std::size_t kPiece = std::size_t{256} << 10;
        const std::size_t count = std::min(objects_.capacity(), ready_ + kPiece / sizeof(KVRHomeObject));
        Pyx::AdvisePrefault(objects_.data() + ready_, (count - ready_) * sizeof(KVRHomeObject));
        ready_ = count;
    }

    struct Run {
        int top;            // the top-level section's index among the root's children
        std::size_t first;  // its first object in objects_
        std::size_t read = 0;
        const char* damage = nullptr;
    };
    std::vector<KVRHomeObject> objects_;
    std::size_t ready_ = 0;  // objects_'s room made ready so far
    std::vector<Run> runs_;
};

}  // namespace KVRHomeFormat

// A home or room file parsed, its objects read as the parse met them (so the tree never
// holds them): what a load makes the home of. It touches no home, so any thread may make one.
struct KVRHomeReading {
    // `read`, when given, is told the objects read so far every kReadTold objects, on the
    // reading's thread, while the parse goes on (whoever shows a long load's progress; it
    // reads the clock, which costs more than a few objects).
    using Read = std::function<void(std::size_t objects)>;
    static constexpr std::size_t kReadTold = 256;
    explicit KVRHomeReading(const Pyx::PString& file, Read read = {});
    KVRHomeReading(const KVRHomeReading&) = delete;
    KVRHomeReading& operator=(const KVRHomeReading&) = delete;

    // The objects of `section`, as ObjectStream::ObjectsOf answers them (those of the
    // home's section with their ids made unique).
    bool ObjectsOf(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects, std::string& damage);

    const KVRHomeFormat::FileFacts facts;
    Pyx::ConfigParser parser;
    KVRHomeFormat::ObjectStream stream;
    bool parsed = false;
    const Pyx::ConfigData* homeSection = nullptr;  // the file's "Home" section, if any
    std::vector<KVRHomeObject> homeObjects;
    std::string homeDamage;
    bool homeRead = false;

private:
    Read told_;                     // `read`
    std::size_t objectsRead_ = 0;  // told every kReadTold
};
