/*
 * Keeps a tree of named configuration nodes: each has a name, at most one typed value and an
 * ordered list of child nodes that it owns. Nodes come from one process-wide pool of aligned
 * chunks, reached through the class's operator new and delete, while array values and child lists
 * are malloc blocks. The kind tells which member of the value union is live, so setters clear the
 * old value before they set a new kind, and readers convert by it. Lookups that find nothing give
 * one shared null node, for which the extraction operators leave their target as it was.
 */
#include "Pyx/PyxBasis/PyxConfigData.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

// ---------------------------------------------------------------------------------------
// Node pool
// ---------------------------------------------------------------------------------------

namespace {

struct PoolChunk;

// A chunk is one aligned block of kChunkBytes: a slot finds its chunk from its own address,
// so a slot is no larger than a node.
constexpr std::size_t kChunkBytes = 16384;

// A free slot holds the link to the next free one in the bytes a node would take, so the free list
// costs no memory of its own. The link is valid only while the slot is free.
union PoolSlot {
    PoolSlot* nextFree;
    alignas(ConfigData) unsigned char bytes[sizeof(ConfigData)];
};

// A chunk in use is in exactly one of the pool's two lists, and hasFreed must agree with which:
// Free picks the list to unlink from by this flag.
struct PoolChunkHead {
    PoolChunk* next = nullptr;  // in the list of chunks with freed slots, or the other list
    PoolChunk* prev = nullptr;
    bool hasFreed = false;      // which list it is in
    int32_t live = 0;           // slots handed out and not freed
    int32_t used = 0;           // slots ever handed out (the newest chunk hands out in order)
    PoolSlot* freed = nullptr;
};

// Rounded down, so the tail of a chunk may stay unused. Padding between the head and the first
// slot is not counted here; the assertion below catches the case where it would push the last slot
// past the block.
constexpr int kChunkSlots = static_cast<int>((kChunkBytes - sizeof(PoolChunkHead)) / sizeof(PoolSlot));

struct PoolChunk : PoolChunkHead {
    PoolSlot slots[kChunkSlots];

    // Clears the low 14 bits of the address: a slot at 0x12345 belongs to the chunk at 0x10000.
    // This holds only because chunks are allocated on a kChunkBytes boundary.
    static PoolChunk* Of(void* slot) {
        return reinterpret_cast<PoolChunk*>(reinterpret_cast<std::uintptr_t>(slot) & ~std::uintptr_t{kChunkBytes - 1});
    }
};
static_assert(sizeof(PoolChunk) <= kChunkBytes);

// The links lie in the chunks themselves, so moving a chunk between lists allocates nothing and
// takes constant time. Unlink must be called on the list that holds the chunk: for a first chunk
// it rewrites this list's head.
struct ChunkList {
    PoolChunk* head = nullptr;
    void PushFront(PoolChunk* c) {
        c->prev = nullptr;
        c->next = head;
        if (head) head->prev = c;
        head = c;
    }
    void Unlink(PoolChunk* c) {
        if (c->prev) c->prev->next = c->next;
        else head = c->next;
        if (c->next) c->next->prev = c->prev;
        c->next = c->prev = nullptr;
    }
};

// One mutex guards all state. Chunks with a freed slot to reuse are in withFreed_, the remaining
// ones in use in others_, and an emptied chunk kept as the spare is in neither.
class NodePool {
public:
    // Tries the untouched slots of the newest chunk first, then a freed slot, and only then starts
    // another chunk. The slot returned is raw memory, for the constructor to fill.
    void* Alloc() {
        Pyx::MutexLock lock(mutex_);
        PoolSlot* slot;
        PoolChunk* chunk;
        if (newest_ && newest_->used < kChunkSlots) {
            chunk = newest_;
            slot = &chunk->slots[chunk->used++];
        } else if (PoolChunk* c = withFreed_.head) {
            chunk = c;
            slot = c->freed;
            // The link has to be read out now, since the node built in this slot will overwrite
            // it.
            c->freed = slot->nextFree;
            // The chunk's last freed slot is gone, so it changes lists; the branch above counts on
            // every chunk in withFreed_ having a slot to give.
            if (!c->freed) {
                withFreed_.Unlink(c);
                c->hasFreed = false;
                others_.PushFront(c);
            }
        } else {
            // The chunk kept from the last one emptied, else a new one; its slots need no
            // clearing (each is made into a node as it is handed out).
            void* raw = spare_ ? spare_ : std::aligned_alloc(kChunkBytes, kChunkBytes);
            if (!raw) throw std::bad_alloc();
            spare_ = nullptr;
            // The head's initializers set used, live and freed back to their start. A spare chunk
            // needs this, as it still carries the counts from its earlier use.
            auto* fresh = new (raw) PoolChunk;
            others_.PushFront(fresh);
            newest_ = fresh;
            ++chunks_;
            chunk = fresh;
            slot = &fresh->slots[fresh->used++];
        }
        ++chunk->live;
        ++live_;
        return slot->bytes;
    }

    // Runs after the node's destructor, so children have already been freed by calls of their own
    // and the mutex is not held across them. The pointer must be one that Alloc gave out, since
    // its chunk is worked out from the address.
    void Free(void* p) {
        auto* slot = static_cast<PoolSlot*>(p);
        Pyx::MutexLock lock(mutex_);
        PoolChunk* c = PoolChunk::Of(slot);
        --live_;
        // The slot is not put on the free list in this case, as the chunk leaves the pool's lists
        // whole.
        if (--c->live == 0) {  // nothing of this chunk is in use any more: release it
            (c->hasFreed ? withFreed_ : others_).Unlink(c);
            // Otherwise Alloc would go on handing out slots from a chunk that is released or set
            // aside.
            if (c == newest_) newest_ = nullptr;
            --chunks_;
            // One empty chunk is kept for the next node: a tree made and let go again and
            // again (a home's objects, read one at a time) takes no block each time.
            if (spare_) std::free(c);
            else spare_ = c;
            return;
        }
        slot->nextFree = c->freed;
        c->freed = slot;
        // The first slot freed in a chunk moves it to the list Alloc searches; later ones only
        // lengthen its free list.
        if (!c->hasFreed) {
            others_.Unlink(c);
            c->hasFreed = true;
            withFreed_.PushFront(c);
        }
    }

    ConfigData::PoolStats Stats() {
        Pyx::MutexLock lock(mutex_);
        return {chunks_, live_};
    }

private:
    CheckedMutex mutex_;
    ChunkList withFreed_ VELMORA_GUARDED_BY(mutex_), others_ VELMORA_GUARDED_BY(mutex_);
    PoolChunk* newest_ VELMORA_GUARDED_BY(mutex_) = nullptr;
    std::size_t chunks_ VELMORA_GUARDED_BY(mutex_) = 0;
    std::size_t live_ VELMORA_GUARDED_BY(mutex_) = 0;
    void* spare_ VELMORA_GUARDED_BY(mutex_) = nullptr;  // an emptied chunk kept (not counted in chunks_)
};

// As it is never destroyed, nodes deleted by destructors of static objects at exit still find
// their pool.
NodePool& Pool() {
    static NodePool* pool = new NodePool();  // lives to the end of the process
    return *pool;
}

LogClient* DataLog() {
    static LogClient* log = Log::GetClient(u"ConfigData");
    return log;
}

// The longest result, -2147483648, has 11 characters, so the buffer is large enough and the result
// of to_chars needs no check.
std::u16string IntToText(int32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

// Gives the conversion to const PString& something lasting to refer to when a node holds no
// string.
const PString& NullPString() {
    static const PString* empty = new PString();
    return *empty;
}

}  // namespace

void* ConfigData::operator new(std::size_t size) {
    static_assert(sizeof(PoolSlot::bytes) == sizeof(ConfigData));
    // A slot fits exactly one ConfigData, so an object of a larger derived class is refused rather
    // than written past its slot.
    if (size != sizeof(ConfigData)) throw std::bad_alloc();
    return Pool().Alloc();
}

// Null must be stopped here, because the pool would work out a chunk from it.
void ConfigData::operator delete(void* p) noexcept {
    if (p) Pool().Free(p);
}

ConfigData::PoolStats ConfigData::GetPoolStats() { return Pool().Stats(); }

// Cuts toward zero (-3.9 gives -3) and holds values outside the int range at its ends, where the
// plain cast would be undefined. The upper test is against 2^31 because INT32_MAX has no exact
// float; the largest float below it is 2147483520.
int32_t FloatToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

float DoubleToFloat(double d) {
    // A double above the largest float rounds down to it while it stays below the halfway
    // point to the next power of two (2^128); from there on it rounds to infinity. So the
    // text the writer gives the largest float, 3.4028235e+038, reads back as that float.
    constexpr double kHalfwayToInfinity = 0x1.ffffffp127;
    const float sign = std::signbit(d) ? -1.0f : 1.0f;
    if (std::fabs(d) >= kHalfwayToInfinity) return sign * INFINITY;
    // The clamp is made by hand so that the cast below only sees values in float's range, or NaN,
    // for which both comparisons are false.
    if (std::fabs(d) > FLT_MAX) return sign * FLT_MAX;
    return static_cast<float>(d);  // NaN stays NaN
}

// ---------------------------------------------------------------------------------------
// Floats as text
// ---------------------------------------------------------------------------------------

namespace {

// The decimal places of j/256 (j = 0..255) with no trailing zeros: at most eight, as
// j/256 = j * 390625 / 10^8. Written whole (eight bytes) and cut by the count.
struct FractionDigits {
    char digits[256][8];
    uint8_t places[256];
};

// Works in whole numbers at compile time. For j = 128 the fraction is 50000000; seven zeros are
// stripped, leaving "5" and one place. For j = 1 nothing is stripped and filling from the right
// gives "00390625", leading zeros included. For j = 0 no places remain.
constexpr FractionDigits MakeFractionDigits() {
    FractionDigits table{};
    for (unsigned j = 0; j < 256; ++j) {
        uint32_t fraction = j * 390625u;  // in units of 10^-8
        int places = 8;
        while (places > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = places - 1; i >= 0; --i) {
            table.digits[j][i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        table.places[j] = static_cast<uint8_t>(places);
    }
    return table;
}

constexpr FractionDigits kFractionDigits = MakeFractionDigits();

// The form of a value whose decimal expansion is short and exact: a multiple of 1/256 of
// 0.1 or more and under 10^8 (most positions and sizes), or zero. Such a value has at most
// eight decimal places; when it has at most eight significant digits it is its own
// eight-digit rounding, written with no rounding work. 0 when the value is not one.
std::size_t ExactShortForm(float value, char* out) {
    const double d = std::fabs(static_cast<double>(value));
    // NaN and infinity fail these comparisons and go to the general route. So do values under 0.1,
    // which that route writes with an exponent: 0.0625 becomes 6.25e-002.
    if (!(d == 0.0 || (d >= 0.1 && d < 1e8))) return 0;
    const double scaled = d * 256.0;  // exact: a power of two; under 2^35
    const auto n = static_cast<uint64_t>(scaled);
    // Something finer than 1/256 was cut off, as with 0.1f, which is 25.6 and a little more after
    // scaling.
    if (static_cast<double>(n) != scaled) return 0;
    // Splits the scaled number at the binary point: 3.75 scales to 960, which gives a whole part
    // of 3 and j = 192, whose digits are "75".
    const auto whole = static_cast<uint32_t>(n >> 8);
    const unsigned j = static_cast<unsigned>(n & 255u);
    const int places = kFractionDigits.places[j];
    char* o = out;
    // Tests the sign bit rather than comparing with zero, so that negative zero comes out as -0.0.
    if (std::signbit(value)) *o++ = '-';
    char* const wholeStart = o;
    o = std::to_chars(o, o + 9, whole).ptr;  // "0" for a whole part of 0
    // A zero in front of the point is no significant digit: 0.12890625 has eight and is written
    // here, while 1.12890625 has nine and must be rounded.
    const int wholeCount = whole == 0 ? 0 : static_cast<int>(o - wholeStart);
    if (wholeCount + places > 8) return 0;  // needs rounding (the caller writes `out` anew)
    *o++ = '.';
    // At least one digit follows the point, so 3 is written as 3.0.
    if (places == 0) {
        *o++ = '0';
    } else {
        // At most "-" and 8 digits and "." before: the eight bytes fit in kFloatTextMax.
        std::memcpy(o, kFractionDigits.digits[j], 8);
        o += places;
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace

// Writes no terminating zero and returns the length. The buffer needs room for kFloatTextMax
// characters, because the short form copies eight digit bytes whatever it keeps and may write
// before it gives up.
std::size_t FloatToChars(float value, char* out) {
    if (const std::size_t n = ExactShortForm(value, out)) return n;
    auto put = [out](const char* text) {
        const std::size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return n;
    };
    uint32_t bits = std::bit_cast<uint32_t>(value);
    bool negative = bits >> 31;
    if (std::isnan(value)) {
        // This one bit pattern has a text of its own; other NaNs differ only by their sign.
        if (bits == 0xFFC00000u) return put("-1.#IND");
        return put(negative ? "-1.#QNAN" : "1.#QNAN");
    }
    if (std::isinf(value)) return put(negative ? "-1.#INF" : "1.#INF");

    // Eight significant digits of the value widened to double, and its decimal exponent
    // after rounding.
    double d = std::fabs(static_cast<double>(value));
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific, 7);
    // d.ddddddde+XX: the 8 digits, and the exponent after the 'e'.
    const char digits[8] = {sci[0], sci[2], sci[3], sci[4], sci[5], sci[6], sci[7], sci[8]};
    int exponent = 0;
    // from_chars takes a minus sign but no plus, so a plus is stepped over. With seven decimals
    // the sign is at index 10.
    std::from_chars(sci[10] == '+' ? sci + 11 : sci + 10, r.ptr, exponent);
    int p = d == 0.0 ? 0 : exponent + 1;  // digits in front of the point

    char* o = out;
    if (negative) *o++ = '-';
    // The plain form, for rounded values from 0.1 to below 10^8. For 0.1f the digits are 10000000
    // and the exponent is -1, so p is 0 and the text is 0.1.
    if (p >= 0 && p <= 8) {
        // The search stops at the point, so zeros that belong to the whole part are kept.
        int last = 7;  // trailing zeros after the point are dropped
        while (last >= p && digits[last] == '0') --last;
        if (p == 0) *o++ = '0';
        for (int i = 0; i < p; ++i) *o++ = digits[i];
        *o++ = '.';
        if (last < p) *o++ = '0';
        for (int i = p; i <= last; ++i) *o++ = digits[i];
    } else {
        int last = 7;
        while (last >= 1 && digits[last] == '0') --last;
        *o++ = digits[0];
        *o++ = '.';
        // If the digits after the first are all zeros nothing follows the point: 200000000 is
        // written as 2.e+008. The exponent always takes three digits.
        for (int i = 1; i <= last; ++i) *o++ = digits[i];
        int ae = exponent < 0 ? -exponent : exponent;
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        *o++ = static_cast<char>('0' + ae / 100);
        *o++ = static_cast<char>('0' + ae / 10 % 10);
        *o++ = static_cast<char>('0' + ae % 10);
    }
    return static_cast<std::size_t>(o - out);
}

std::u16string FloatToText(float value) {
    char text[kFloatTextMax];
    const std::size_t n = FloatToChars(value, text);
    return std::u16string(text, text + n);
}

// ---------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------

// A value block: the element count, then the elements (8-byte aligned).
struct ConfigData::Block {
    int32_t count;
    // Makes the head eight bytes long, so the elements behind it keep the alignment that PString
    // elements need.
    int32_t pad;
    template <class T>
    T* Items() { return reinterpret_cast<T*>(this + 1); }
};

// A negative count makes an empty block, so callers must go by the block's count and not their
// own. The elements are raw memory: strings must be constructed in place before the node's kind
// says they exist, or ClearValue would destroy garbage.
ConfigData::Block* ConfigData::NewBlock(Kind kind, int count) {
    if (count < 0) count = 0;
    std::size_t item = kind == KindStringArray ? sizeof(PString) : 4;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + item * static_cast<std::size_t>(count)));
    if (!b) throw std::bad_alloc();
    b->count = count;
    b->pad = 0;
    return b;
}

// A base that is not null becomes the node's string value; a null one leaves the node without a
// value.
ConfigData::ConfigData(const PString& name, const PString& base) : name_(name) {
    if (!base.IsNull()) *this << base;
}

ConfigData::ConfigData(const ConfigData& other) : name_(other.name_) {
    CopyValue(other);
    CopyChildren(other);
}

ConfigData& ConfigData::operator=(const ConfigData& other) {
    if (this == &other) return *this;
    // The old contents may own `other`, as when a node is assigned one of its own children, so the
    // copy is finished before anything is destroyed.
    ConfigData copy(other);  // other may be inside this tree
    ClearValue();
    DestroyChildren();
    name_ = copy.name_;
    // The value moves over as plain bytes, a PString included, and link_ carries both the children
    // and the kind. Emptying the copy afterwards keeps its destructor from freeing what this node
    // now owns.
    value_ = copy.value_;
    link_ = copy.link_;
    copy.value_ = {};
    copy.link_ = 0;
    return *this;
}

ConfigData::~ConfigData() {
    ClearValue();
    DestroyChildren();
}

// Expects a node without a value: whatever value_ held would be overwritten and not freed.
void ConfigData::CopyValue(const ConfigData& other) {
    const Kind kind = other.GetKind();
    switch (kind) {
    case KindString:
        new (value_.str) PString(other.Str());
        break;
    case KindBinary:
        value_.bytes = new Bytes(*other.value_.bytes);
        break;
    case KindIntArray:
    case KindFloatArray: {
        int n = other.value_.block->count;
        value_.block = NewBlock(kind, n);
        // Ints and floats both take four bytes, so one copy serves the two kinds.
        std::memcpy(value_.block->Items<char>(), other.value_.block->Items<char>(), 4 * static_cast<std::size_t>(n));
        break;
    }
    case KindStringArray: {
        int n = other.value_.block->count;
        value_.block = NewBlock(KindStringArray, n);
        // The new block is raw memory, so each string is constructed there, not assigned.
        for (int i = 0; i < n; ++i) new (value_.block->Items<PString>() + i) PString(other.value_.block->Items<PString>()[i]);
        break;
    }
    default:
        value_ = other.value_;
        break;
    }
    SetKind(kind);
}

// The block must come from malloc, since Append grows it with realloc and it is released with
// free. It starts with a count of 0; `room` is how many pointers fit.
ConfigData::Children* ConfigData::NewChildren(uint32_t room) {
    auto* kids = static_cast<Children*>(std::malloc(sizeof(Children) + room * sizeof(ConfigData*)));
    if (!kids) throw std::bad_alloc();
    // The kind shares a word with this pointer, in the low bits that malloc's alignment leaves
    // zero.
    static_assert(alignof(std::max_align_t) > kKindBits);
    kids->count = 0;
    kids->room = room;
    return kids;
}

void ConfigData::CopyChildren(const ConfigData& other) {
    const Children* from = other.Kids();
    if (!from || from->count == 0) return;
    Children* kids = NewChildren(from->count);
    SetKids(kids);
    for (uint32_t i = 0; i < from->count; ++i) {
        kids->Items()[i] = new ConfigData(*from->Items()[i]);
        ++kids->count;  // counted as made, so that a failed copy frees what it made
    }
}

// Takes ownership of the nodes and empties the vector, which keeps its capacity for reuse. The
// present children are deleted first, so none of them may be in the vector. If no block can be
// had, the vector still holds its nodes and the caller still owns them.
void ConfigData::TakeChildren(std::vector<ConfigData*>& children) {
    DestroyChildren();
    if (children.empty()) return;
    Children* kids = NewChildren(static_cast<uint32_t>(children.size()));
    std::memcpy(kids->Items(), children.data(), children.size() * sizeof(ConfigData*));
    kids->count = static_cast<uint32_t>(children.size());
    SetKids(kids);
    children.clear();
}

// Deleting a child runs its destructor, which comes back here for its own children, so the call
// depth follows the depth of the tree.
void ConfigData::DestroyChildren() {
    Children* kids = Kids();
    if (!kids) return;
    for (uint32_t i = 0; i < kids->count; ++i) delete kids->Items()[i];
    std::free(kids);
    SetKids(nullptr);
}

void ConfigData::ClearValue() {
    const Kind kind = GetKind();
    if (kind == KindString) {
        reinterpret_cast<PString*>(value_.str)->~PString();
    } else if (kind == KindBinary) {
        // The range test below relies on the order of the enum: kinds after KindBinary, up to and
        // including KindStringArray, keep their value in a block.
        delete value_.bytes;
    } else if (kind > KindBinary && kind <= KindStringArray) {
        if (kind == KindStringArray) {
            PString* items = value_.block->Items<PString>();
            for (int i = 0; i < value_.block->count; ++i) items[i].~PString();
        }
        std::free(value_.block);
    }
    // With the kind and the union reset, clearing again does nothing.
    SetKind(KindNone);
    value_ = {};
}

// Recognised by its address, so a copy of it is an ordinary empty node. It is shared by all failed
// lookups and never destroyed.
const ConfigData& ConfigData::Null() {
    static const ConfigData* null = new ConfigData();
    return *null;
}

// ---------------------------------------------------------------------------------------
// Children
// ---------------------------------------------------------------------------------------

ConfigData* ConfigData::FindChild(const PString& name, int index) const {
    const Children* kids = Kids();
    if (!kids) return nullptr;
    for (uint32_t i = 0; i < kids->count; ++i) {
        ConfigData* c = kids->Items()[i];
        // The index is counted down only on a matching name, so index 1 gives the second child of
        // that name, whatever lies between. A negative index finds nothing.
        if (c->name_ == name && index-- == 0) return c;
    }
    return nullptr;
}

// Takes `child` over (also when growing the block fails).
ConfigData& ConfigData::Append(ConfigData* child) {
    Children* kids = Kids();
    if (!kids || kids->count == kids->room) {
        // The room grows by half and four more: 4, 10, 19, 32. Only the pointers move, so
        // references to child nodes stay valid.
        const uint32_t room = kids ? kids->room + kids->room / 2 + 4 : 4;
        auto* grown = static_cast<Children*>(std::realloc(kids, sizeof(Children) + room * sizeof(ConfigData*)));
        if (!grown) {
            delete child;
            throw std::bad_alloc();
        }
        // realloc of a null block acts as malloc, so the count of a first block is not yet set.
        if (!kids) grown->count = 0;
        grown->room = room;
        SetKids(kids = grown);
    }
    kids->Items()[kids->count++] = child;
    return *child;
}

// The const lookup adds nothing; a missing name gives the null node.
const ConfigData& ConfigData::operator()(const PString& name) const {
    ConfigData* c = FindChild(name, 0);
    return c ? *c : Null();
}

// On a node that is not const, a lookup creates the missing child, so even a read can change the
// tree.
ConfigData& ConfigData::operator()(const PString& name) { return Replace(name, 0); }

// Leaves an existing entry untouched and adds empty ones until the index exists: with one entry
// present, index 3 adds three and returns the last. A negative index counts as 0.
ConfigData& ConfigData::Replace(const PString& name, int index) {
    if (index < 0) index = 0;
    int have = Count(name);
    if (index < have) return *FindChild(name, index);
    ConfigData* last = nullptr;
    for (; have <= index; ++have) last = &Append(new ConfigData(name));
    return *last;
}

// Adds a child even if the name is already present, so names can repeat; order tells them apart.
ConfigData& ConfigData::New(const PString& name) { return Append(new ConfigData(name)); }

ConfigData& ConfigData::New(const PString& name, const PString& base) { return Append(new ConfigData(name, base)); }

bool ConfigData::Remove(const PString& name, int index) {
    Children* kids = Kids();
    if (!kids || index < 0) return false;
    ConfigData** items = kids->Items();
    for (uint32_t i = 0; i < kids->count; ++i) {
        if (items[i]->name_ == name && index-- == 0) {
            delete items[i];
            // Closes the gap and keeps the order, so later children of the same name drop by one
            // index. The length uses the old count and is 0 for the last child.
            std::memmove(items + i, items + i + 1, (kids->count - i - 1) * sizeof(ConfigData*));
            // An emptied block is given back, so a node left without children has no block.
            if (--kids->count == 0) {
                std::free(kids);
                SetKids(nullptr);
            }
            return true;
        }
    }
    return false;
}

int ConfigData::Count(const PString& name) const {
    const Children* kids = Kids();
    if (!kids) return 0;
    int n = 0;
    for (uint32_t i = 0; i < kids->count; ++i) n += kids->Items()[i]->name_ == name;
    return n;
}

// Counts over all children whatever their names, unlike the index of FindChild.
const ConfigData& ConfigData::operator[](int index) const {
    const Children* kids = Kids();
    if (!kids || index < 0 || static_cast<uint32_t>(index) >= kids->count) return Null();
    return *kids->Items()[index];
}

// ---------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------

ConfigData& ConfigData::operator<<(int value) {
    // Clearing comes before the new kind is set, because ClearValue decides by the old kind what
    // to free.
    ClearValue();
    SetKind(KindInt);
    value_.i = value;
    return *this;
}

// A bool has no kind of its own here: it is stored as the integer 1 or 0.
ConfigData& ConfigData::operator<<(bool value) { return *this << static_cast<int>(value ? 1 : 0); }

// Values above INT32_MAX turn negative: 4294967295 is stored as -1, and is also written as -1 by
// ToText.
ConfigData& ConfigData::operator<<(unsigned int value) { return *this << static_cast<int>(value); }

ConfigData& ConfigData::operator<<(float value) {
    ClearValue();
    SetKind(KindFloat);
    value_.f = value;
    return *this;
}

ConfigData& ConfigData::operator<<(const PString& value) {
    ClearValue();
    // A null string leaves the node with no value instead of a string value that is null.
    if (value.IsNull()) return *this;
    new (value_.str) PString(value);
    SetKind(KindString);
    return *this;
}

ConfigData& ConfigData::operator<<(const String& value) {
    if (!value.Text()) {
        ClearValue();
        return *this;
    }
    return *this << PString(value.Text(), value.Length());
}

// The order left, top, width, height is the one the Rect reader expects.
ConfigData& ConfigData::operator<<(const Rect& rect) {
    const int values[4] = {rect.left, rect.top, rect.width, rect.height};
    SetIntArray(values, 4);
    return *this;
}

// Copies the elements. A count of 0 or less still makes an array value, an empty one, and `values`
// is then not read.
void ConfigData::SetIntArray(const int* values, int count) {
    ClearValue();
    Block* b = NewBlock(KindIntArray, count);
    if (b->count) std::memcpy(b->Items<int32_t>(), values, 4 * static_cast<std::size_t>(b->count));
    value_.block = b;
    SetKind(KindIntArray);
}

void ConfigData::SetFloatArray(const float* values, int count) {
    ClearValue();
    Block* b = NewBlock(KindFloatArray, count);
    if (b->count) std::memcpy(b->Items<float>(), values, 4 * static_cast<std::size_t>(b->count));
    value_.block = b;
    SetKind(KindFloatArray);
}

void ConfigData::SetPStringArray(const PString* texts, int count) {
    ClearValue();
    Block* b = NewBlock(KindStringArray, count);
    for (int i = 0; i < b->count; ++i) new (b->Items<PString>() + i) PString(texts[i]);
    value_.block = b;
    SetKind(KindStringArray);
}

// Moves the text in instead of copying it; a null text just clears the value.
void ConfigData::TakeString(PString&& text) {
    ClearValue();
    if (text.IsNull()) return;
    new (value_.str) PString(std::move(text));
    SetKind(KindString);
}

void ConfigData::TakePStringArray(std::vector<PString>& texts) {
    ClearValue();
    // The block is made before any string is moved, so if memory runs out the vector still has its
    // texts.
    Block* b = NewBlock(KindStringArray, static_cast<int>(texts.size()));
    for (int i = 0; i < b->count; ++i) new (b->Items<PString>() + i) PString(std::move(texts[static_cast<std::size_t>(i)]));
    texts.clear();
    value_.block = b;
    SetKind(KindStringArray);
}

// A count of 0 or less gives an empty binary value, which is still of KindBinary.
void ConfigData::SetBinary(const uint8_t* bytes, int count) {
    SetBinary(Bytes(std::string_view(reinterpret_cast<const char*>(bytes), count > 0 ? static_cast<std::size_t>(count) : 0)));
}

void ConfigData::SetBinary(Bytes bytes) {
    // Made before the old value is cleared, so that a failed allocation leaves the node as it was.
    auto* value = new Bytes(std::move(bytes));
    ClearValue();
    value_.bytes = value;
    SetKind(KindBinary);
}

// ---------------------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------------------

ConfigData::operator int() const {
    // Floats are cut and held to the int range, strings are read as decimal; a node with no value,
    // a binary value or an array gives 0.
    switch (GetKind()) {
    case KindInt: return value_.i;
    case KindFloat: return FloatToInt(value_.f);
    case KindString:
        if (DataLog()->IsEnabled(LogClient::LevelDiag))
            DataLog()->OutputString(LogClient::LevelDiag, u"Performance warning: convertion PString to int");
        return Str().IsNull() ? 0 : WcsToL(Str().Text(), nullptr, 10);
    default: return 0;
    }
}

ConfigData::operator float() const {
    switch (GetKind()) {
    case KindFloat: return value_.f;
    // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
    case KindInt: return static_cast<float>(value_.i);
    case KindString: {
        if (DataLog()->IsEnabled(LogClient::LevelDiag))
            DataLog()->OutputString(LogClient::LevelDiag, u"Performance warning: convertion PString to float");
        // Read as a double first, so that DoubleToFloat decides what happens at the edge of
        // float's range.
        return Str().IsNull() ? 0.0f : DoubleToFloat(WcsToD(Str().Text(), nullptr));
    }
    default: return 0.0f;
    }
}

// Converts nothing: a number gives the null string here, whereas ToText writes it out. The
// reference points into the node and lasts only as long as its value.
ConfigData::operator const PString&() const { return GetKind() == KindString ? Str() : NullPString(); }

PString ConfigData::ToText() const {
    switch (GetKind()) {
    case KindInt: {
        std::u16string t = IntToText(value_.i);
        return PString(t.data(), static_cast<uint32_t>(t.size()));
    }
    case KindFloat: {
        std::u16string t = FloatToText(value_.f);
        return PString(t.data(), static_cast<uint32_t>(t.size()));
    }
    case KindString: return Str();
    default: return PString();
    }
}

// An existing node without a value sets false, but floats, arrays and binary values leave the
// target as it was, as the null node does.
const ConfigData& ConfigData::operator>>(bool& target) const {
    if (this == &Null()) return *this;
    switch (GetKind()) {
    case KindNone: target = false; break;
    case KindInt: target = value_.i != 0; break;
    case KindString: {
        target = Str().Text() && IsTrueText(Str().View());
        break;
    }
    default: break;
    }
    return *this;
}

// A missing entry keeps the caller's default, while an entry that exists but holds no number or
// text sets 0.
const ConfigData& ConfigData::operator>>(int& target) const {
    if (this != &Null()) target = static_cast<int>(*this);
    return *this;
}

const ConfigData& ConfigData::operator>>(unsigned int& target) const {
    if (this != &Null()) target = static_cast<unsigned int>(*this);
    return *this;
}

const ConfigData& ConfigData::operator>>(float& target) const {
    if (this != &Null()) target = static_cast<float>(*this);
    return *this;
}

const ConfigData& ConfigData::operator>>(PString& target) const {
    if (this != &Null()) target = ToText();
    return *this;
}

const ConfigData& ConfigData::operator>>(String& target) const {
    if (this == &Null()) return *this;
    PString text = ToText();
    // A node without text makes the target null, so the earlier content does not stay.
    if (text.IsNull()) target = static_cast<const char16_t*>(nullptr);
    else target.Assign(text.Text(), static_cast<int>(text.Length()));
    return *this;
}

const ConfigData& ConfigData::operator>>(Rect& target) const {
    // Needs an integer array of at least four elements; further ones are ignored, and anything
    // else leaves the target unchanged.
    if (GetKind() == KindIntArray && value_.block->count >= 4) {
        const int32_t* v = value_.block->Items<int32_t>();
        target = Rect{v[0], v[1], v[2], v[3]};
    }
    return *this;
}

// A single integer can be read as an array of one, in step with GetArrayCount. The pointer goes
// into the node, so changing the value makes it invalid.
const int* ConfigData::GetIntArray() const {
    if (GetKind() == KindInt) return &value_.i;
    if (GetKind() == KindIntArray) return value_.block->Items<int32_t>();
    return nullptr;
}

// A single float does not count as an array: the result is null and GetArrayCount gives 0.
const float* ConfigData::GetFloatArray() const {
    return GetKind() == KindFloatArray ? value_.block->Items<float>() : nullptr;
}

const PString* ConfigData::GetPStringArray() const {
    return GetKind() == KindStringArray ? value_.block->Items<PString>() : nullptr;
}

const uint8_t* ConfigData::GetBinary() const {
    static const uint8_t none = 0;  // an empty binary value is still one
    if (GetKind() != KindBinary) return nullptr;
    return value_.bytes->empty() ? &none : value_.bytes->data();
}

// An empty result does not tell an empty binary value from none; GetBinary does, by returning null
// for the latter.
Bytes ConfigData::GetBytes() const { return GetKind() == KindBinary ? *value_.bytes : Bytes(); }

// For a binary value this is the number of bytes. Strings, floats and nodes without a value give
// 0.
int ConfigData::GetArrayCount() const {
    if (GetKind() == KindBinary) return static_cast<int>(value_.bytes->size());
    if (GetKind() > KindBinary && GetKind() <= KindStringArray) return value_.block->count;
    return GetKind() == KindInt ? 1 : 0;
}

}  // namespace Pyx
