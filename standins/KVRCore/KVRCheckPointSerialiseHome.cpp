/*
 * Keeps undo steps as differences instead of whole copies of the home. KVRHomeRecord holds the
 * last recorded state of the root's children and, as a watcher, notes which objects were touched
 * or placed since, so that Changes can often look at those few alone. Changes does not move the
 * record on to the new states; Follow does that. Restore brings the home to one side of a delta
 * and then has the record follow. A step undoes its deltas last to first and redoes them first to
 * last, since each one builds on the home the one before it left.
 */
#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace {

using Change = KVRHomeDelta::Change;
using Side = KVRHomeDelta::Side;

// The last member, workedOn, stays 0 here; Changes fills it in when the levels differ.
KVRHomeCounts CountsOf(KVRHome& home) { return KVRHomeCounts{home.GetObjects().size(), home.GetLevels(), 0}; }

template <class T>
bool SameBits(const T& a, const T& b) {
    // Comparing bits is stricter than comparing values: 0.0 and -0.0 differ, while a NaN equals
    // itself. A difference that means nothing costs only a full comparison of the states
    // afterwards.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A map node with its key, as the standard library keeps it (three links and a colour).
template <class Map>
std::size_t NodeBytes(const Map& map) {
    // An estimate: four pointers stand for the links and the padded colour, and the key's capacity
    // is added even where a short string is stored inside the object.
    std::size_t bytes = 0;
    for (const auto& [key, value] : map)
        bytes += sizeof(typename Map::value_type) + 4 * sizeof(void*) + key.capacity() * sizeof(char16_t);
    return bytes;
}

// Which of `sequence` form its longest rising run (by patience sorting): those keep their
// places, the others moved.
std::vector<bool> LongestRising(const std::vector<std::size_t>& sequence) {
    // With places {3, 0, 1, 2} the run kept is 0, 1, 2 and only the first element counts as moved,
    // so bringing the last object to the front gives one change and not three.
    std::vector<std::size_t> tails;  // positions in `sequence` ending a run of each length
    std::vector<std::ptrdiff_t> previous(sequence.size(), -1);
    for (std::size_t k = 0; k < sequence.size(); ++k) {
        // The places are all different, so lower_bound finds the run whose end this element can
        // replace. A smaller end for the same length leaves more room for what follows.
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[k],
                                         [&](std::size_t t, std::size_t value) { return sequence[t] < value; });
        if (at != tails.begin()) previous[k] = static_cast<std::ptrdiff_t>(*(at - 1));
        if (at == tails.end())
            tails.push_back(k);
        else
            *at = k;
    }
    std::vector<bool> kept(sequence.size(), false);
    // Walks back from the end of the longest run through the links; an empty sequence starts at -1
    // and marks nothing.
    for (std::ptrdiff_t k = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); k >= 0; k = previous[k])
        kept[static_cast<std::size_t>(k)] = true;
    return kept;
}

// The changes that take a place of their own on `side`, by that place.
std::vector<const Change*> PinnedOn(const KVRHomeDelta& delta, Side side) {
    std::vector<const Change*> pinned;
    for (const Change& c : delta.changes)
        if (c.PinnedOn(side)) pinned.push_back(&c);
    // Ascending order matters to both users: when an element is put at its place, everything that
    // belongs before it already stands there.
    std::sort(pinned.begin(), pinned.end(), [&](const Change* a, const Change* b) { return a->IndexOn(side) < b->IndexOn(side); });
    return pinned;
}

// The order on `side`: `others`, in their order, with the pinned changes at their places
// (`make` turns one into an element).
template <class T, class Make>
std::vector<T> Interleave(std::vector<T>& others, const std::vector<const Change*>& pinned, Side side, Make make) {
    // With others A, B, C and X pinned at 1, A goes first, the order then has one element, so X is
    // due, and B and C follow: A, X, B, C. The elements of `others` are moved out, so the caller
    // must not use them afterwards.
    std::vector<T> order;
    order.reserve(others.size() + pinned.size());
    auto next = pinned.begin();
    const auto due = [&](bool all) {
        for (; next != pinned.end() && (all || static_cast<std::size_t>((*next)->IndexOn(side)) <= order.size()); ++next)
            order.push_back(make(**next));
    };
    for (T& other : others) {
        due(false);
        order.push_back(std::move(other));
    }
    // Pinned changes whose place lies beyond the last of the others go at the end, so none is
    // lost.
    due(true);
    return order;
}

}  // namespace

// ---------------------------------------------------------------- states and changes

std::shared_ptr<const KVRPlacedState> KVRPlacedState::Of(KVRObject& object) {
    const KVRCrate* crate = KVRDynamicCast<KVRCrate>(&object);
    // A crate's waiting component is kept beside its state, because Restore needs it to resume the
    // download when the crate is put back. Anything else has 0.
    return std::make_shared<const KVRPlacedState>(
        KVRPlacedState{object.SaveState(), crate ? crate->GetWaitingComponentID() : 0});
}

// The object's state is taken once, here, so every state made later is measured from the same
// starting point, even if the object changes meanwhile.
KVRGivingWay::KVRGivingWay(KVRObject& placeholder, const KVRObject::State& as, KVRObject& object)
    : placeholder_(placeholder), object_(object), as_(as), now_(*KVRPlacedState::Of(object)) {}

// Turns an old state of the placeholder into the state the object would have had then. The same
// placeholder state gives the same shared result, so a record and the steps that shared one state
// still share one afterwards.
std::shared_ptr<const KVRPlacedState> KVRGivingWay::StateFor(const std::shared_ptr<const KVRPlacedState>& placeholder) {
    if (!placeholder) return nullptr;
    auto [found, fresh] = made_.try_emplace(placeholder.get());
    // try_emplace has already put in an empty pointer under this key; a fresh one is filled at the
    // end.
    if (!fresh) return found->second;
    const KVRObject::State& was = placeholder->state;
    KVRPlacedState state = now_;
    // The position is carried over as an offset. If the placeholder gave way at x = 5, stood at x
    // = 2 in the old state and the object is now at 5.5, the object's old state gets 5.5 + (2 - 5)
    // = 2.5.
    state.state.position = {now_.state.position.x + (was.position.x - as_.position.x),
                            now_.state.position.y + (was.position.y - as_.position.y),
                            now_.state.position.z + (was.position.z - as_.position.z)};
    const auto& o = was.orientation;
    const auto& a = as_.orientation;
    // These fields take the old value only where the placeholder's differed from the one it gave
    // way with; otherwise the object keeps its own. The values and components always come from the
    // object.
    if (o.x != a.x || o.y != a.y || o.z != a.z || o.w != a.w) state.state.orientation = o;
    if (was.flipped != as_.flipped) state.state.flipped = was.flipped;
    if (!(was.displayName == as_.displayName)) state.state.displayName = was.displayName;
    if (was.level != as_.level) state.state.level = was.level;
    if (was.snappedGroup != as_.snappedGroup) state.state.snappedGroup = was.snappedGroup;
    found->second = std::make_shared<const KVRPlacedState>(std::move(state));
    return found->second;
}

std::size_t KVRPlacedState::Bytes() const {
    // The object, its shared count block, and the nodes of its maps.
    return sizeof(*this) + 2 * sizeof(void*) + 2 * sizeof(long) + NodeBytes(state.values) + NodeBytes(state.components);
}

std::size_t KVRHomeDelta::Bytes() const {
    // Capacities are counted, not sizes, as that is the memory held. A state shared by several
    // changes is counted for each of them, so the sum can exceed the real use.
    std::size_t bytes = sizeof(*this) + changes.capacity() * sizeof(Change) + added.capacity() * sizeof(KVRHomeObject);
    for (const Change& c : changes)
        for (const auto* state : {c.before.get(), c.after.get()})
            if (state) bytes += state->Bytes();
    for (const KVRHomeObject& object : added)
        bytes += object.id.capacity() * sizeof(char16_t) + object.materials.capacity() * sizeof(int32_t);
    return bytes;
}

// ---------------------------------------------------------------- the record

bool KVRHomeRecord::Touched(const Entry& entry, KVRObject& object) {
    // A cheap test before the full comparison. The particle is looked at beside the revision, so a
    // move that leaves the revision alone is still noticed.
    const Pyx::Particle& particle = *object.GetParticle();
    return object.GetRevision() != entry.revision || !SameBits(particle.GetPosition(), entry.position) ||
           !SameBits(particle.GetOrientation(), entry.orientation);
}

// With asItIs the entry describes the object as it stands now; without it, a state the object is
// not in, so the next Changes has to compare the two.
KVRHomeRecord::Entry KVRHomeRecord::EntryOf(KVRObject* object, std::shared_ptr<const KVRPlacedState> state, bool asItIs) {
    // Position and orientation are read from `state` before it is moved from; a braced list is
    // evaluated left to right, so their order here matters.
    Entry entry{Pyx::AutoReference<KVRObject>(object), 0, state->state.position, state->state.orientation, std::move(state)};
    // A record that is not the object as it is now never matches it, so Changes() compares.
    entry.revision = asItIs ? object->GetRevision() : ~uint64_t{0};
    if (asItIs) {
        // Taken from the particle and not from the saved state, because Touched compares bits with
        // the particle.
        entry.position = object->GetParticle()->GetPosition();
        entry.orientation = object->GetParticle()->GetOrientation();
    }
    return entry;
}

// Registered for the record's whole life; the destructor has to take it off again, or KVRObject
// would call a record that no longer exists.
KVRHomeRecord::KVRHomeRecord() { KVRObject::AddWatcher(this); }
KVRHomeRecord::~KVRHomeRecord() { KVRObject::RemoveWatcher(this); }

// Only notes what to look at later; no states are saved or compared here, which keeps the cost of
// an edit small.
void KVRHomeRecord::ObjectChanged(Event event, KVRObject& object, KVRObject* parent) {
    // Past about half the home, one look at every object costs less than the list.
    const std::size_t most = placed_.size() / 2 + 64;
    switch (event) {
    case StateChanged:
        if (allTouched_) break;
        // Objects that are not the root's children can get in here too; TouchedChanges drops them
        // when it finds no entry.
        touched_.insert(&object);
        if (touched_.size() > most) {
            allTouched_ = true;
            touched_.clear();
        }
        break;
    case SelectionChanged: break;
    case ChildAttached:
    case ChildDetached:
        // Only the root's own children are recorded, so objects attached below others do not
        // change the order.
        if (parent != root_) break;
        sameOrder_ = false;
        if (!placingKnown_) break;
        // The set keeps out duplicates, the vector keeps the order in which the objects first came
        // or went.
        if (placingSet_.insert(&object).second) placing_.push_back(&object);
        // Remembered even if the object is attached again: it then stands last, so its old place
        // no longer holds.
        if (event == ChildDetached) detached_.insert(&object);
        if (placing_.size() > most) {
            placingKnown_ = false;
            ForgetPlacing();
        }
        break;
    case ChildrenReordered:
        // A reordering cannot be told from lists of comings and goings, so the next Changes
        // compares all the children.
        if (&object == root_) sameOrder_ = placingKnown_ = false;
        break;
    case ObjectGone:
        touched_.erase(&object);
        // The address stays behind in placing_, so PlacingChanges tests placingSet_ before it uses
        // a pointer. A new object at the same address can thus be listed twice, which is why that
        // method removes duplicates.
        placingSet_.erase(&object);
        detached_.erase(&object);
        if (&object == root_) {
            root_ = nullptr;
            sameOrder_ = placingKnown_ = false;
        }
        break;
    }
}

// The three collections describe the same comings and goings and are cleared together; the flags
// are left to the caller.
void KVRHomeRecord::ForgetPlacing() {
    placing_.clear();
    placingSet_.clear();
    detached_.clear();
}

void KVRHomeRecord::Reset() {
    // Everything is emptied before the world is asked for, so without a world the record is left
    // empty and with no root, not half old.
    ForgetPlacing();
    placingKnown_ = allTouched_ = false;
    placed_.clear();
    counts_ = KVRHomeCounts{};
    touched_.clear();
    entriesKnown_ = false;
    root_ = nullptr;
    sameOrder_ = false;
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    counts_ = CountsOf(*world->GetHome());
    root_ = world->GetRootObject();
    const std::vector<KVRObject*>& now = root_->GetChildren();
    placed_.reserve(now.size());
    for (KVRObject* object : now) placed_.push_back(EntryOf(object, KVRPlacedState::Of(*object), true));
    sameOrder_ = placingKnown_ = true;
}

// Adds an object to the record without making a change of it, for objects that came as part of a
// restore. It has to be the root's last child, because its entry goes last too.
void KVRHomeRecord::TakeAsItIs(KVRObject& object) {
    if (!root_ || object.GetParent() != root_) return;
    const std::vector<KVRObject*>& now = root_->GetChildren();
    if (now.empty() || now.back() != &object) return;
    if (placingSet_.erase(&object)) placing_.erase(std::remove(placing_.begin(), placing_.end(), &object), placing_.end());
    detached_.erase(&object);
    touched_.erase(&object);
    placed_.push_back(EntryOf(&object, KVRPlacedState::Of(object), true));
    // Appending leaves the other indexes as they were, so the lookup can be extended instead of
    // built again.
    if (entriesKnown_) entryOf_.emplace(&object, placed_.size() - 1);
    // Nothing else came, went or moved: the record's order is the home's again.
    if (placingKnown_ && placing_.empty() && now.size() == placed_.size()) sameOrder_ = true;
}

// Puts the object in the placeholder's place in the record. False means the object is not a child
// of the current root; true also covers a placeholder that was never recorded.
bool KVRHomeRecord::GiveWay(KVRGivingWay& way) {
    KVRObject* placeholder = &way.Placeholder();
    KVRObject* object = &way.Object();
    KVRWorldManager* world = CurrentWorld();
    KVRObject* root = world ? world->GetRootObject() : nullptr;
    if (!root || object->GetParent() != root) return false;
    touched_.erase(placeholder);
    if (placingSet_.erase(placeholder))
        placing_.erase(std::remove(placing_.begin(), placing_.end(), placeholder), placing_.end());
    detached_.erase(placeholder);
    const auto entry = std::find_if(placed_.begin(), placed_.end(), [&](const Entry& e) { return e.object == placeholder; });
    if (entry == placed_.end()) return true;
    const std::size_t at = static_cast<std::size_t>(entry - placed_.begin());
    *entry = EntryOf(object, way.StateFor(entry->state), false);
    // The lookup still has the placeholder as its key, so it has to be built again.
    entriesKnown_ = false;
    // The entry holds a translated old state, not the object's present one, so the object needs
    // another look.
    if (!allTouched_) touched_.insert(object);
    if (!placingKnown_ || root != root_) return true;
    // Standing in the placeholder's place among the root's children, the object is no
    // placing; elsewhere (placed last) it is one placed again, there.
    const std::vector<KVRObject*>& now = root_->GetChildren();
    if (at < now.size() && now[at] == object) {
        if (placingSet_.erase(object)) placing_.erase(std::remove(placing_.begin(), placing_.end(), object), placing_.end());
        detached_.erase(object);
        if (placing_.empty() && now.size() == placed_.size()) sameOrder_ = true;
    } else {
        // Listed as placed and as detached, so PlacingChanges sees an object that was recorded and
        // now stands last, and reports one move.
        if (placingSet_.insert(object).second) placing_.push_back(object);
        detached_.insert(object);
        sameOrder_ = false;
    }
    return true;
}

// The counterpart of TakeAsItIs: the object leaves the record and no later delta reports it as
// removed.
void KVRHomeRecord::LetGo(KVRObject& object) {
    const auto entry = std::find_if(placed_.begin(), placed_.end(), [&](const Entry& e) { return e.object == &object; });
    if (entry != placed_.end()) placed_.erase(entry);
    // The entries behind the erased one have moved down by one, so the stored indexes are wrong.
    entriesKnown_ = false;
    if (placingSet_.erase(&object)) placing_.erase(std::remove(placing_.begin(), placing_.end(), &object), placing_.end());
    detached_.erase(&object);
    touched_.erase(&object);
    if (placingKnown_ && placing_.empty() && root_ && root_->GetChildren().size() == placed_.size()) sameOrder_ = true;
}

// Picks the cheapest comparison that still holds: the touched objects when the order is the same,
// the placed ones when the comings and goings are known, otherwise all the children. The recorded
// states stay the old ones until Follow.
KVRHomeDelta KVRHomeRecord::Changes() {
    KVRHomeDelta delta;
    delta.before = delta.after = counts_;
    KVRWorldManager* world = CurrentWorld();
    if (!world) return delta;
    KVRHome& home = *world->GetHome();
    delta.after = CountsOf(home);
    delta.before.workedOn = 0;
    // The level worked on is kept for both sides only when the levels changed, so that Restore can
    // go back to it along with them.
    if (!(delta.after.levels == delta.before.levels)) {
        delta.before.workedOn = home.GetLevelIdBeforeChange();
        delta.after.workedOn = home.GetCurrentLevelId();
    }
    const std::vector<KVRHomeObject>& objects = home.GetObjects();
    // New records stand at the end: with 10 before and 12 now, the last two are copied so that a
    // redo can bring them back.
    if (delta.after.records > delta.before.records)
        delta.added.assign(objects.begin() + static_cast<std::ptrdiff_t>(delta.before.records), objects.end());

    KVRObject* root = world->GetRootObject();
    // The child counts are compared too, as a guard before the touched objects alone are trusted.
    if (root == root_ && !allTouched_ && sameOrder_ && root->GetChildren().size() == placed_.size())
        TouchedChanges(delta);
    else if (root != root_ || allTouched_ || !placingKnown_ || !PlacingChanges(root->GetChildren(), delta))
        AllChanges(root->GetChildren(), delta);
    root_ = root;
    return delta;
}

// Returns false before it has written anything to `delta`, so AllChanges can start from the same
// delta.
bool KVRHomeRecord::PlacingChanges(const std::vector<KVRObject*>& now, KVRHomeDelta& delta) {
    // Where the objects placed, taken away or touched stand in the record: one pass.
    std::unordered_map<const KVRObject*, std::size_t> wanted;
    for (KVRObject* object : placing_)
        if (placingSet_.count(object)) wanted.emplace(object, SIZE_MAX);
    for (KVRObject* object : touched_) wanted.emplace(object, SIZE_MAX);
    for (std::size_t i = 0; i < placed_.size() && !wanted.empty(); ++i)
        if (const auto found = wanted.find(placed_[i].object.Get()); found != wanted.end()) found->second = i;
    const auto entry = [&](const KVRObject* object) { return wanted.at(object); };

    std::vector<std::size_t> removed;  // record places, of those taken away or placed again last
    std::vector<KVRObject*> appended;
    std::unordered_set<const KVRObject*> appendedSet;
    for (KVRObject* object : placing_) {
        if (!placingSet_.count(object)) continue;  // gone
        const std::size_t i = entry(object);
        const bool was = i != SIZE_MAX, is = object->GetParent() == root_;
        // An object that was recorded, left and came back is both removed from its old place and
        // appended at the end; one that came and went since the record is neither.
        const bool again = was && is && detached_.count(object);
        if (was && (!is || again)) removed.push_back(i);
        if (is && (!was || again) && appendedSet.insert(object).second) appended.push_back(object);
    }
    // What is placed goes last among the root's children, so the new ones are its last.
    if (appended.size() > now.size() || placed_.size() - removed.size() + appended.size() != now.size()) return false;
    const std::size_t tail = now.size() - appended.size();
    for (std::size_t k = tail; k < now.size(); ++k)
        if (!appendedSet.count(now[k])) return false;
    // Sorted, because the index shift below is found with a binary search.
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    if (removed.empty() && appended.empty()) {
        // Whatever came went again: the order is the record's.
        ForgetPlacing();
        sameOrder_ = true;
        TouchedChanges(delta);
        return true;
    }

    delta.orderChanged = true;
    std::unordered_set<const KVRObject*> placedAgain;
    for (const std::size_t i : removed) {
        const Entry& e = placed_[i];
        if (e.object->GetParent() == root_) {
            // Left for the loop over the tail, which reports both places in one change instead of
            // a removal and an addition.
            placedAgain.insert(e.object.Get());
            continue;
        }
        delta.changes.push_back(Change{e.object, e.state, nullptr, static_cast<int32_t>(i), -1, false});
    }
    // The objects that stayed and were touched, in the record's order, at their new places.
    std::vector<std::size_t> stayed;
    for (KVRObject* object : touched_)
        if (const std::size_t i = entry(object); i != SIZE_MAX && !placedAgain.count(object) &&
                                                 !std::binary_search(removed.begin(), removed.end(), i))
            stayed.push_back(i);
    std::sort(stayed.begin(), stayed.end());
    for (const std::size_t i : stayed) {
        Entry& e = placed_[i];
        KVRObject* object = e.object.Get();
        if (!Touched(e, *object)) continue;
        std::shared_ptr<const KVRPlacedState> state = KVRPlacedState::Of(*object);
        if (*state == *e.state) continue;
        // Counts the removed entries that stood before this one. With places 2 and 7 removed,
        // entry 5 has one before it and now stands at 4.
        const std::size_t before = static_cast<std::size_t>(std::lower_bound(removed.begin(), removed.end(), i) - removed.begin());
        delta.changes.push_back(
            Change{e.object, e.state, std::move(state), static_cast<int32_t>(i), static_cast<int32_t>(i - before), false});
    }
    // An object with no entry is new and has no state before. One placed again has both states and
    // is marked as moved, even if its state is the same.
    for (std::size_t k = tail; k < now.size(); ++k) {
        KVRObject* object = now[k];
        const std::size_t i = entry(object);
        if (i == SIZE_MAX) {
            delta.changes.push_back(Change{Pyx::AutoReference<KVRObject>(object), nullptr, KVRPlacedState::Of(*object), -1,
                                           static_cast<int32_t>(k), false});
        } else {
            const Entry& e = placed_[i];
            delta.changes.push_back(
                Change{e.object, e.state, KVRPlacedState::Of(*object), static_cast<int32_t>(i), static_cast<int32_t>(k), true});
        }
    }
    // The objects looked at that differ are the ones to look at again.
    touched_.clear();
    for (const Change& c : delta.changes)
        if (c.after) touched_.insert(c.object.Get());
    return true;
}

void KVRHomeRecord::TouchedChanges(KVRHomeDelta& delta) {
    // Built on demand and kept while the entries keep their places, so repeated edits of a few
    // objects do not go through the whole home.
    if (!entriesKnown_) {
        entryOf_.clear();
        entryOf_.reserve(placed_.size());
        for (std::size_t i = 0; i < placed_.size(); ++i) entryOf_.emplace(placed_[i].object.Get(), i);
        entriesKnown_ = true;
    }
    std::vector<std::size_t> entries;
    for (auto it = touched_.begin(); it != touched_.end();) {
        const auto found = entryOf_.find(*it);
        if (found == entryOf_.end()) {
            it = touched_.erase(it);  // not placed: nothing of the home
            continue;
        }
        entries.push_back(found->second);
        ++it;
    }
    std::sort(entries.begin(), entries.end());  // in the home's order, as every delta
    for (const std::size_t i : entries) {
        Entry& entry = placed_[i];
        KVRObject* object = entry.object.Get();
        if (!Touched(entry, *object)) {
            touched_.erase(object);
            continue;
        }
        std::shared_ptr<const KVRPlacedState> state = KVRPlacedState::Of(*object);
        // An object changed and changed back has a new revision but an equal state. Its entry
        // takes the new revision, so the next look ends at the cheap test.
        if (*state == *entry.state) {
            entry = EntryOf(object, std::move(entry.state), true);  // looked at; nothing changed
            touched_.erase(object);
            continue;
        }
        const auto index = static_cast<int32_t>(i);
        delta.changes.push_back(Change{entry.object, entry.state, std::move(state), index, index, false});
    }
}

// The fallback that relies on no notes: it compares the children with the record, then sets the
// touched objects afresh from what it found.
void KVRHomeRecord::AllChanges(const std::vector<KVRObject*>& now, KVRHomeDelta& delta) {
    bool sameOrder = now.size() == placed_.size();
    for (std::size_t i = 0; sameOrder && i < now.size(); ++i) sameOrder = now[i] == placed_[i].object.Get();
    if (!sameOrder) {
        ChangesInOrder(now, delta);
    } else {
        for (std::size_t i = 0; i < now.size(); ++i) {
            Entry& entry = placed_[i];
            if (!Touched(entry, *now[i])) continue;
            std::shared_ptr<const KVRPlacedState> state = KVRPlacedState::Of(*now[i]);
            if (*state == *entry.state) {
                entry = EntryOf(now[i], std::move(entry.state), true);  // looked at; nothing changed
                continue;
            }
            const auto index = static_cast<int32_t>(i);
            delta.changes.push_back(Change{entry.object, entry.state, std::move(state), index, index, false});
        }
    }
    // Every object was looked at: those that differ are the ones to look at again.
    allTouched_ = false;
    touched_.clear();
    for (const Change& c : delta.changes)
        if (c.after) touched_.insert(c.object.Get());
    sameOrder_ = sameOrder;
    // The order has been checked child by child, so the old notes about placing can go and new
    // ones be trusted again.
    if (sameOrder) {
        ForgetPlacing();
        placingKnown_ = true;
    }
}

// Works for any reordering. From a record of A, B, C, D and children D, A, B, C, the places are 3,
// 0, 1, 2, and D alone is reported as moved.
void KVRHomeRecord::ChangesInOrder(const std::vector<KVRObject*>& now, KVRHomeDelta& delta) const {
    delta.orderChanged = true;
    std::unordered_map<const KVRObject*, std::size_t> was, is;
    was.reserve(placed_.size());
    is.reserve(now.size());
    for (std::size_t i = 0; i < placed_.size(); ++i) was.emplace(placed_[i].object.Get(), i);
    for (std::size_t j = 0; j < now.size(); ++j) is.emplace(now[j], j);

    // Objects that are gone come first, with their old place and no place after.
    for (std::size_t i = 0; i < placed_.size(); ++i)
        if (!is.count(placed_[i].object.Get()))
            delta.changes.push_back(Change{placed_[i].object, placed_[i].state, nullptr, static_cast<int32_t>(i), -1, false});
    // The objects on both sides, in today's order, by their place in the record.
    std::vector<std::size_t> records, places;
    for (std::size_t j = 0; j < now.size(); ++j) {
        const auto found = was.find(now[j]);
        if (found == was.end()) {
            delta.changes.push_back(Change{Pyx::AutoReference<KVRObject>(now[j]), nullptr, KVRPlacedState::Of(*now[j]), -1,
                                           static_cast<int32_t>(j), false});
            continue;
        }
        records.push_back(found->second);
        places.push_back(j);
    }
    const std::vector<bool> kept = LongestRising(records);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Entry& entry = placed_[records[k]];
        KVRObject* object = now[places[k]];
        const bool moved = !kept[k];
        if (!moved && !Touched(entry, *object)) continue;
        std::shared_ptr<const KVRPlacedState> state = KVRPlacedState::Of(*object);
        // A moved object is reported even with an equal state, because its place is the change.
        if (!moved && *state == *entry.state) continue;
        delta.changes.push_back(Change{entry.object, entry.state, std::move(state), static_cast<int32_t>(records[k]),
                                       static_cast<int32_t>(places[k]), moved});
    }
}

// Brings the record to one side of a delta without touching the home. With asItIs the home is
// already there; without it only the record goes, so the changed objects are marked for another
// look.
void KVRHomeRecord::Follow(const KVRHomeDelta& delta, Side side, bool asItIs) {
    counts_ = side == KVRHomeDelta::Before ? delta.before : delta.after;
    // Entries that follow the objects as they are need no look until they are touched
    // again; the others differ from their objects on purpose.
    for (const Change& c : delta.changes) {
        if (asItIs)
            touched_.erase(c.object.Get());
        else
            touched_.insert(c.object.Get());
    }
    if (!delta.orderChanged) {
        for (const Change& c : delta.changes) {
            const std::shared_ptr<const KVRPlacedState>& state = c.On(side);
            if (!state) continue;
            // The index is tried first and checked against the object. If the entry stands
            // elsewhere it is searched for, and one not in the record is passed over.
            auto at = placed_.begin() + std::clamp<std::ptrdiff_t>(c.IndexOn(side), 0, std::ssize(placed_));
            if (at == placed_.end() || at->object != c.object)
                at = std::find_if(placed_.begin(), placed_.end(), [&](const Entry& e) { return e.object == c.object; });
            if (at != placed_.end()) *at = EntryOf(c.object.Get(), state, asItIs);
        }
        return;
    }
    std::unordered_map<const KVRObject*, const Change*> changed;
    changed.reserve(delta.changes.size());
    for (const Change& c : delta.changes) changed.emplace(c.object.Get(), &c);
    // The others keep their order, gathered in place (a large home's record is not copied).
    std::size_t kept = 0;
    // The write position never passes the read position, so no entry is overwritten before it has
    // been read. Pinned entries and those with no state on this side drop out here.
    for (Entry& entry : placed_) {
        const auto found = changed.find(entry.object.Get());
        if (found == changed.end()) {
            placed_[kept++] = std::move(entry);
        } else if (const Change& c = *found->second; !c.PinnedOn(side) && c.On(side)) {
            placed_[kept++] = EntryOf(c.object.Get(), c.On(side), asItIs);
        }
    }
    placed_.resize(kept);
    const std::vector<const Change*> pinned = PinnedOn(delta, side);
    const auto entryOf = [&](const Change& c) { return EntryOf(c.object.Get(), c.On(side), asItIs); };
    // Each insertion shifts the entries behind it, which is cheap for a few; for more than 16 a
    // single pass builds the order anew.
    if (pinned.size() <= 16) {
        // A few, at their places (those placed last go to the end).
        for (const Change* c : pinned) {
            // The pinned changes come in ascending order, so each lands at its final place; one
            // beyond the end is appended.
            const auto at = std::min<std::size_t>(static_cast<std::size_t>(c->IndexOn(side)), placed_.size());
            placed_.insert(placed_.begin() + static_cast<std::ptrdiff_t>(at), entryOf(*c));
        }
    } else {
        placed_ = Interleave(placed_, pinned, side, entryOf);
    }
    entriesKnown_ = false;
    // Taken as it is, the record's order is the home's; gone back only in the record, it is not.
    sameOrder_ = placingKnown_ = asItIs;
    ForgetPlacing();
}

// Brings the home itself to one side. Records and levels go first, then objects are taken away or
// attached, states set and the order put right; the record follows once the home is complete, and
// the selection comes last.
void KVRHomeRecord::Restore(const KVRHomeDelta& delta, Side side) {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    KVRHome& home = *world->GetHome();
    KVRObject* root = world->GetRootObject();
    // The record was made for another root, so its order says nothing about this one until Follow.
    if (root != root_) {
        root_ = root;
        sameOrder_ = false;
    }
    const KVRHomeCounts& to = side == KVRHomeDelta::Before ? delta.before : delta.after;
    if (!(delta.before == delta.after)) {
        std::vector<KVRHomeObject>& objects = home.GetObjects();
        if (objects.size() > to.records) {
            objects.resize(to.records);
        } else if (objects.size() < to.records && objects.size() >= delta.before.records) {
            // Only what is still missing is added. With 10 records before, 12 after and 11
            // present, from is 1 and until is 2, so the second added record alone goes in.
            const std::size_t from = objects.size() - delta.before.records;
            const std::size_t until = std::min(to.records - delta.before.records, delta.added.size());
            if (from < until)
                objects.insert(objects.end(), delta.added.begin() + static_cast<std::ptrdiff_t>(from),
                               delta.added.begin() + static_cast<std::ptrdiff_t>(until));
        }
        if (!(delta.before.levels == delta.after.levels)) home.RestoreLevels(to.levels, to.workedOn);
    }

    // Objects with no state on this side leave the home. The change keeps its reference, so the
    // same object can be attached again by the opposite step.
    for (const Change& c : delta.changes)
        if (!c.On(side) && c.object->GetParent() == root) c.object->DeleteObject();
    std::vector<const Change*> putBack;
    for (const Change& c : delta.changes) {
        KVRObject* object = c.object.Get();
        if (!c.On(side) || object->GetParent() == root) continue;
        // An object now under another parent is taken from there first, as it belongs directly
        // under the root on this side.
        if (KVRObject* parent = object->GetParent()) parent->DetachObject(object);
        root->AttachObject(object, Pyx::PString(u""));
        putBack.push_back(&c);
    }
    // States are set after the objects are attached, so every object of this side is back under
    // the root by then.
    for (const Change& c : delta.changes)
        if (c.On(side)) c.object->RestoreState(c.On(side)->state);
    // Done after the states are restored, with the component id saved beside the state, as
    // RestoreState is given only the state itself.
    for (const Change* c : putBack)
        if (KVRCrate* crate = KVRDynamicCast<KVRCrate>(c->object.Get())) crate->ResumeDownload(c->On(side)->waitingFor);

    if (delta.orderChanged) {
        const std::vector<const Change*> pinned = PinnedOn(delta, side);
        std::unordered_set<const KVRObject*> placedByChange;
        for (const Change* c : pinned) placedByChange.insert(c->object.Get());
        std::vector<KVRObject*> others;
        others.reserve(root->GetChildren().size());
        for (KVRObject* child : root->GetChildren())
            if (!placedByChange.count(child)) others.push_back(child);
        // Attaching puts objects last, so the pinned ones are drawn out and set at their recorded
        // places among the others, which keep their order.
        root->ReorderChildren(Interleave(others, pinned, side, [](const Change& c) { return c.object.Get(); }));
    }
    // The edits above reached the record as events too; following the delta as it is clears those
    // notes, so the restore does not show up as a new change.
    Follow(delta, side, true);
    // Records taken away or brought back take the objects made of them along.
    if (!(delta.before == delta.after))
        home.FollowRecords([this](KVRObject& object, bool placed) { placed ? TakeAsItIs(object) : LetGo(object); });

    // What the user took away and gets back (a delete undone, an insert or a merged room
    // redone) is selected again, as it was when it went, so that the next command acts on
    // it; the highlight is the one the user chose last among it (KVRSelection.h). The records
    // a merge redone brings back are reached for that, each object of the room. Objects that
    // come back with a level (a level's removal undone) come back as they stood, unselected.
    std::vector<KVRObject*> back;
    for (const Change* c : putBack) back.push_back(c->object.Get());
    // The other side's count is where the returning records begin. If this side has no more than
    // that, the loop does not run.
    const std::size_t otherRecords = (side == KVRHomeDelta::Before ? delta.after : delta.before).records;
    for (std::size_t i = otherRecords; i < to.records; ++i) {
        // Asked before ReachObject, since afterwards an object made just now could not be told
        // from one that was there already.
        const bool made = !home.IsReached(i);
        KVRObject* object = home.ReachObject(i);
        if (!object) continue;
        if (made) TakeAsItIs(*object);  // making it is no edit (the undo manager is restoring)
        back.push_back(object);
    }
    if (!back.empty() && (delta.before.levels == delta.after.levels || to.records > otherRecords))
        world->GetSelection()->SelectOnly(back);
}

// ---------------------------------------------------------------- the step

void KVRCheckPointSerialiseHome::Join(std::shared_ptr<KVRHomeRecord> record, KVRHomeDelta delta) {
    // The record is kept even when the delta is empty, but an empty delta is not stored, so
    // undoing does no needless work.
    record_ = std::move(record);
    if (!delta.Empty()) deltas_.push_back(std::move(delta));
}

// Steps already taken have to name the object instead of its placeholder, or undoing them would
// act on the one that gave way. The object's states come from the same KVRGivingWay, which keeps
// shared states shared.
void KVRCheckPointSerialiseHome::GiveWay(KVRGivingWay& way) {
    for (KVRHomeDelta& delta : deltas_)
        for (Change& c : delta.changes) {
            if (c.object.Get() != &way.Placeholder()) continue;
            c.object = Pyx::AutoReference<KVRObject>(&way.Object());
            c.before = way.StateFor(c.before);
            c.after = way.StateFor(c.after);
        }
}

std::size_t KVRCheckPointSerialiseHome::Bytes() const {
    std::size_t bytes = sizeof(*this) + deltas_.capacity() * sizeof(KVRHomeDelta);
    // The delta's own size is already in the vector's capacity, so it is taken off here and not
    // counted twice.
    for (const KVRHomeDelta& delta : deltas_) bytes += delta.Bytes() - sizeof(KVRHomeDelta);
    return bytes;
}

void KVRCheckPointSerialiseHome::Undo() {
    if (!record_) return;
    // Backwards, because a later delta's places and counts assume the earlier ones are in force;
    // if one inserts an object and the next moves it, the move has to be undone first.
    for (auto delta = deltas_.rbegin(); delta != deltas_.rend(); ++delta) record_->Restore(*delta, KVRHomeDelta::Before);
}

void KVRCheckPointSerialiseHome::Redo() {
    if (!record_) return;
    for (const KVRHomeDelta& delta : deltas_) record_->Restore(delta, KVRHomeDelta::After);
}
