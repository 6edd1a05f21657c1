// Interned strings.
//
// A PString is a handle to UTF-16 text kept once per process in the string
// cache. Two handles to equal text hold the same cache node, so equality is a
// pointer comparison and copying a handle only adds a reference. The null
// handle (no node) is "no text at all"; the handle of "" holds a node of
// length 0 and is a different value.
//
// The cache (one per process, PString::Cache()) is created by InitCache or by
// the first PString made from text, and destroyed by PString::DestroyCache at
// module detach (a shared library carrying its own copy of this unit, such as a
// plug-in, frees its cache when it is unloaded); handles released after that do
// nothing. Nodes are never
// changed once made: operations that change text (Ins, Del, ToUpper, Setf,
// Addf) intern the new text and move the handle to its node.
//
// The cache starts with kInitialBucketCount buckets and grows with its
// contents: when a new node brings the nodes past one per bucket, the nodes are
// spread over about twice as many buckets (the next count of kBucketCounts).
// Nodes never move in memory, so handles and node pointers stay valid across a
// growth, and equal text still finds the one node. The cache never shrinks.
//
// Threads: Create, CreateANSI, Ins, Del, ToUpper and CollectGarbage take the
// cache lock; Clone and Destroy only change counts atomically. A node whose
// count fell to 0 stays in the cache for reuse until CollectGarbage frees it
// (under the lock, where it cannot be revived meanwhile).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

class PStringCache {
public:
    // One heap block: this header followed by the text and a zero character.
    struct Node {
        Node* next;                   // next node in the bucket
        Node* prev;                   // previous node in the bucket (null at the head)
        uint32_t length;              // characters, without the terminator
        uint32_t capacity;            // bytes of text room after the header
        std::atomic<int32_t> count;   // handles held on this node
        bool unshared = false;        // made by CreateUnshared: in no bucket (fixed when made)

        const char16_t* Text() const { return reinterpret_cast<const char16_t*>(this + 1); }
        char16_t* Text() { return reinterpret_cast<char16_t*>(this + 1); }
    };
    struct Bucket {
        Node* head = nullptr;
        Node* tail = nullptr;
        uint32_t count = 0;
    };
    struct Stats {
        int32_t liveStrings;   // nodes whose count is above 0
        int32_t references;    // handles held over all nodes
        uint32_t lookupHits;
        uint32_t nodesCreated;
        uint32_t probeSteps;   // non-matching nodes passed over by searches
    };

    // Bucket counts, primes of about twice the one before; the cache starts with
    // the first and moves to the next when its nodes outnumber its buckets.
    static constexpr uint32_t kBucketCounts[] = {
        9973,    19949,    39901,    79811,    159623,   319259,   638527,   1277063,
        2554129, 5108267,  10216537, 20433097, 40866209, 81732421, 163464857};
    static constexpr uint32_t kInitialBucketCount = kBucketCounts[0];
    static constexpr std::size_t kHeaderSize = sizeof(Node);
    static constexpr int kFormatBufferChars = 8192;

    // Size of the block for a text of n characters: rounded down to 16 bytes
    // from a figure that always leaves room for the text and its terminator.
    static constexpr std::size_t NodeBlockSize(std::size_t n) {
        return (2 * n + kHeaderSize + 18) & ~std::size_t(15);
    }

    PStringCache();
    ~PStringCache();   // frees every node whatever its count
    PStringCache(const PStringCache&) = delete;
    PStringCache& operator=(const PStringCache&) = delete;

    // Interns exactly `length` characters of `text`; the node comes with one
    // reference for the caller.
    Node* Create(const char16_t* text, uint32_t length);
    // Interns zero-terminated UTF-8 text. A negative length means: room for the
    // converted text measured here (terminator included). Null text, or a text
    // whose conversion does not fit the room, gives null (the latter is logged).
    Node* CreateANSI(const char* text, int length);
    // One more reference to a node someone holds. No lock.
    Node* Clone(Node* node);
    // Releases one reference. No lock, never frees a node of the cache (an unshared node
    // goes with its last reference).
    void Destroy(Node* node);
    // A node of its own for `text`, outside the buckets (PString::Unshared), with a count
    // of 1; the Destroy that takes its count to 0 frees it.
    static Node* CreateUnshared(const char16_t* text, uint32_t length);

    // Text operations on nodes. Each returns a node with a new reference for
    // the caller (the argument's reference is left alone).
    // Position of the first occurrence of `text` at or after `start`, or -1
    // (also for a null node or a null text).
    int Find(const Node* node, const char16_t* text, int start) const;
    int FindIgnoreCase(const Node* node, const char16_t* text, int start) const;
    // `text` inserted before `pos`; a null node counts as "". Position beyond the
    // length, or no text: the same node (null stays null).
    Node* Ins(Node* node, const char16_t* text, uint32_t pos);
    // Removes up to `count` characters at `pos`; a position at or beyond the
    // length gives the same node.
    Node* Del(Node* node, uint32_t pos, uint32_t count);
    // The text with a-z in upper case.
    Node* ToUpper(Node* node);

    // Frees the nodes no handle holds; returns how many.
    uint32_t CollectGarbage();

    // 32-bit hash of every character: a shift-and-xor of up to 16 characters,
    // a multiplicative mix of longer texts.
    static uint32_t Hash(const char16_t* text, uint32_t length);

    Stats GetStats() const;
    // The buckets the nodes are spread over now; a text's bucket is its hash
    // modulo this count.
    uint32_t BucketCount() const;
    // For inspection while no other thread changes the cache; `index` below
    // BucketCount().
    const Bucket& GetBucket(uint32_t index) const VELMORA_NO_THREAD_SAFETY_ANALYSIS { return buckets_[index]; }

private:
    Node* Lookup(const char16_t* text, uint32_t length, Bucket** bucket) VELMORA_REQUIRES(lock_);
    Node* AddNode(Node* prepared) VELMORA_REQUIRES(lock_);
    Node* CreateLocked(const char16_t* text, uint32_t length) VELMORA_REQUIRES(lock_);
    // Puts a new node at the head of `bucket`, then grows the buckets when the
    // nodes outnumber them.
    void Insert(Bucket* bucket, Node* node) VELMORA_REQUIRES(lock_);
    void Grow() VELMORA_REQUIRES(lock_);
    static Node* AllocNode(uint32_t roomChars);
    static void FreeNode(Node* node);
    static void PushFront(Bucket* bucket, Node* node);
    static void Unlink(Bucket* bucket, Node* node);
    static void ReportAnsiFailure();

    std::atomic<int32_t> liveStrings_{0};
    std::atomic<uint32_t> released_{0};   // count drops to 0 since the last collection
    mutable CheckedMutex lock_;
    uint32_t lookupHits_ VELMORA_GUARDED_BY(lock_) = 0;
    uint32_t nodesCreated_ VELMORA_GUARDED_BY(lock_) = 0;
    uint32_t probeSteps_ VELMORA_GUARDED_BY(lock_) = 0;
    uint32_t nodeCount_ VELMORA_GUARDED_BY(lock_) = 0;      // nodes in the buckets, held or not
    uint32_t bucketCount_ VELMORA_GUARDED_BY(lock_) = kInitialBucketCount;
    uint32_t sizeStep_ VELMORA_GUARDED_BY(lock_) = 0;       // index of bucketCount_ in kBucketCounts
    Bucket* buckets_ VELMORA_GUARDED_BY(lock_) VELMORA_PT_GUARDED_BY(lock_);
};

class PString {
public:
    using Node = PStringCache::Node;

    PString() = default;
    PString(const char16_t* text);   // NOLINT: implicit, as the engine's constants are written
    PString(const char16_t* text, uint32_t length);
    explicit PString(std::u16string_view text) : PString(text.data() ? text.data() : u"", uint32_t(text.size())) {}
    PString(const PString& other);
    PString(PString&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    ~PString();
    PString& operator=(const PString& other);
    PString& operator=(PString&& other) noexcept;
    PString& operator=(const char16_t* text);

    // Takes over a node that already carries a reference for this handle.
    static PString Adopt(Node* node);
    // A handle to a copy of `text` that is not interned: equal texts do not share it, so it
    // equals no other handle (compare its View()), and it is freed with its last handle
    // instead of staying in the cache. For values read once and let go, such as the
    // million ids of a large file, which would otherwise grow the cache for nothing.
    static PString Unshared(std::u16string_view text);

    operator const char16_t*() const { return node_ ? node_->Text() : nullptr; }
    const char16_t* Text() const { return node_ ? node_->Text() : nullptr; }
    uint32_t Length() const { return node_ ? node_->length : 0; }
    bool IsNull() const { return node_ == nullptr; }
    std::u16string_view View() const {
        return node_ ? std::u16string_view(node_->Text(), node_->length) : std::u16string_view();
    }
    Node* GetNode() const { return node_; }

    // Replaces the text by the formatted text (Windows wide-printf rules, at
    // most 8192 characters). An empty result or one that does not fit leaves
    // the null handle. Returns the formatter's result.
    int Setf(const char16_t* fmt, ...);
    int VSetf(const char16_t* fmt, va_list args);
    // Appends the formatted text; on an empty or failed result nothing changes.
    // Returns the number of characters appended, or the formatter's result.
    int Addf(const char16_t* fmt, ...);
    int VAddf(const char16_t* fmt, va_list args);

    // True when the texts are equal ignoring the case of a-z. The null handle
    // equals only a null pointer; a handle with text never equals null.
    bool EqualsIgnoreCase(const char16_t* text) const;

    int Find(const char16_t* text, int start = 0) const;
    int FindIgnoreCase(const char16_t* text, int start = 0) const;
    PString& Ins(const char16_t* text, uint32_t pos);
    PString& Del(uint32_t pos, uint32_t count);
    PString& ToUpper();

    // Substrings and joins (PyxPStringOps.cpp). Copies leave this handle alone;
    // Truncate and KeepRight move this handle to the shorter text.
    // At most `count` characters from `start`; past the end the rest of the
    // text; a start at or beyond the length gives the null handle.
    PString Mid(uint32_t start, uint32_t count) const;
    // The first n characters (the whole text when n is at least the length).
    PString Left(uint32_t n) const;
    // Without the first / last n characters; "" when n is at least the length;
    // n of 0 or less changes nothing.
    PString DropLeft(int n) const;
    PString DropRight(int n) const;
    // Without leading / trailing blanks (character 32 only; tabs and line ends
    // stay); a text of blanks only gives "". Trim does both. Null stays null.
    PString TrimLeft() const;
    PString TrimRight() const;
    PString Trim() const;
    // Keep the first / last n characters; no change when n is at least the length.
    PString& Truncate(uint32_t n);
    PString& KeepRight(uint32_t n);
    // Every occurrence of `from` replaced by `to`, left to right; replaced text
    // is never searched again. An empty `from` gives the text unchanged.
    PString Replace(const PString& from, const PString& to, bool caseSensitive) const;
    // Appends; a null handle receives the other text as it is.
    PString& operator+=(const char16_t* text);
    PString& operator+=(const PString& other);

    static void InitCache();
    static PStringCache* Cache() { return cache.load(std::memory_order_acquire); }
    // Module detach: frees the cache and every node in it.
    static void DestroyCache();

    static std::atomic<PStringCache*> cache;

private:
    void Reset(Node* node);   // releases the current node and keeps `node`
    Node* node_ = nullptr;
};

// Identity: equal texts share one node.
inline bool operator==(const PString& a, const PString& b) { return a.GetNode() == b.GetNode(); }
// Against plain text: compares the characters; the null handle equals only null.
bool operator==(const PString& a, const char16_t* b);
// Ordering by text (characters as unsigned 16-bit values), null first.
bool operator<(const PString& a, const PString& b);
// Joins: the left text followed by the right one; a null handle on one side
// gives the other side as it is.
PString operator+(const PString& a, const PString& b);
PString operator+(const PString& a, const char16_t* b);
PString operator+(const char16_t* a, const PString& b);

}  // namespace Pyx

template <>
struct std::hash<Pyx::PString> {
    std::size_t operator()(const Pyx::PString& s) const noexcept {
        return std::hash<const void*>()(s.GetNode());
    }
};
