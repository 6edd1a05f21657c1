#include "Pyx/PyxBasis/PyxPString.h"

#include <cstring>
#include <new>
#include <string>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

static_assert(PStringCache::kHeaderSize % alignof(char16_t) == 0);
static_assert(PStringCache::NodeBlockSize(0) - PStringCache::kHeaderSize >= 2);

namespace {

inline char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

}  // namespace

// ---------------------------------------------------------------- cache

PStringCache::PStringCache() : buckets_(new Bucket[kInitialBucketCount]) {}

PStringCache::~PStringCache() {
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Node* n = buckets_[i].head;
        while (n) {
            Node* next = n->next;
            FreeNode(n);
            n = next;
        }
    }
    delete[] buckets_;
}

uint32_t PStringCache::Hash(const char16_t* text, uint32_t length) {
    uint32_t h = 0;
    if (length <= 16) {
        for (uint32_t i = 0; i < length; ++i) h = (h << 3) ^ uint16_t(text[i]);
        return h;
    }
    // Longer texts: every character counts, so names that differ only in a
    // trailing number (files, addresses, numbered ids) spread over the buckets.
    // Four characters at a time through a 64-bit multiply-rotate mix, folded to
    // 32 bits at the end.
    constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull, kMul2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t acc = uint64_t(length) * kMul1;
    uint32_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t chunk;
        std::memcpy(&chunk, text + i, sizeof chunk);
        acc = (acc ^ (chunk * kMul2)) * kMul1;
        acc ^= acc >> 29;
    }
    uint64_t tail = 0;
    for (; i < length; ++i) tail = (tail << 16) | uint16_t(text[i]);
    acc = (acc ^ (tail * kMul2)) * kMul1;
    acc ^= acc >> 32;
    acc *= kMul2;
    return uint32_t(acc >> 32);
}

PStringCache::Node* PStringCache::AllocNode(uint32_t roomChars) {
    const std::size_t size = NodeBlockSize(roomChars);
    if (size - kHeaderSize > UINT32_MAX) throw std::bad_alloc();
    Node* n = new (::operator new(size)) Node{nullptr, nullptr, 0, uint32_t(size - kHeaderSize), {1}};
    n->Text()[roomChars] = 0;
    return n;
}

void PStringCache::FreeNode(Node* node) {
    node->~Node();
    ::operator delete(node);
}

void PStringCache::PushFront(Bucket* b, Node* n) {
    n->prev = nullptr;
    n->next = b->head;
    if (b->head) b->head->prev = n;
    else b->tail = n;
    b->head = n;
    ++b->count;
}

void PStringCache::Unlink(Bucket* b, Node* n) {
    if (n->prev) n->prev->next = n->next;
    else b->head = n->next;
    if (n->next) n->next->prev = n->prev;
    else b->tail = n->prev;
    n->next = n->prev = nullptr;
    --b->count;
}

PStringCache::Node* PStringCache::Lookup(const char16_t* text, uint32_t length, Bucket** bucket) {
    Bucket* b = &buckets_[Hash(text, length) % bucketCount_];
    *bucket = b;
    for (Node* n = b->head; n; n = n->next) {
        // The full comparison (not one that stops at a zero character) keeps
        // texts with embedded zeros apart.
        if (n->length == length && std::memcmp(n->Text(), text, std::size_t(length) * 2) == 0) {
            if (n != b->head) {
                Unlink(b, n);
                PushFront(b, n);
            }
            ++lookupHits_;
            return n;
        }
        ++probeSteps_;
    }
    return nullptr;
}

PStringCache::Node* PStringCache::CreateLocked(const char16_t* text, uint32_t length) {
    Bucket* b;
    if (Node* n = Lookup(text, length, &b)) {
        if (n->count.fetch_add(1, std::memory_order_relaxed) == 0)
            liveStrings_.fetch_add(1, std::memory_order_relaxed);
        return n;
    }
    Node* n = AllocNode(length);
    n->length = length;
    std::memcpy(n->Text(), text, std::size_t(length) * 2);
    n->Text()[length] = 0;
    ++nodesCreated_;
    liveStrings_.fetch_add(1, std::memory_order_relaxed);
    Insert(b, n);
    return n;
}

void PStringCache::Insert(Bucket* bucket, Node* node) {
    PushFront(bucket, node);
    if (++nodeCount_ > bucketCount_) Grow();
}

void PStringCache::Grow() {
    constexpr uint32_t kSteps = sizeof kBucketCounts / sizeof kBucketCounts[0];
    if (sizeStep_ + 1 >= kSteps) return;   // as large as it gets: the chains lengthen
    const uint32_t count = kBucketCounts[sizeStep_ + 1];
    // Without the memory for more buckets the cache goes on with the ones it has.
    Bucket* grown = new (std::nothrow) Bucket[count];
    if (!grown) return;
    // Each chain is walked from its tail and its nodes pushed at the heads of
    // their new buckets, so nodes that land together keep their recent-first
    // order. Only the links change: the nodes stay where they are.
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        for (Node* n = buckets_[i].tail; n;) {
            Node* prev = n->prev;
            PushFront(&grown[Hash(n->Text(), n->length) % count], n);
            n = prev;
        }
    }
    delete[] buckets_;
    buckets_ = grown;
    bucketCount_ = count;
    ++sizeStep_;
}

PStringCache::Node* PStringCache::Create(const char16_t* text, uint32_t length) {
    MutexLock guard(lock_);
    return CreateLocked(text, length);
}

PStringCache::Node* PStringCache::AddNode(Node* prepared) {
    Bucket* b;
    if (Node* n = Lookup(prepared->Text(), prepared->length, &b)) {
        if (n->count.fetch_add(1, std::memory_order_relaxed) == 0)
            liveStrings_.fetch_add(1, std::memory_order_relaxed);
        FreeNode(prepared);
        return n;
    }
    ++nodesCreated_;
    liveStrings_.fetch_add(1, std::memory_order_relaxed);
    Insert(b, prepared);
    return prepared;
}

PStringCache::Node* PStringCache::CreateANSI(const char* text, int length) {
    if (!text) return nullptr;
    const std::u16string wide = Utf8ToUtf16(text);
    const std::size_t written = wide.size() + 1;   // with the terminator
    const uint32_t room = length < 0 ? uint32_t(written) : uint32_t(length);
    {
        MutexLock guard(lock_);
        Node* n = AllocNode(room);
        if (written <= n->capacity / 2) {
            std::memcpy(n->Text(), wide.c_str(), written * 2);
            n->length = uint32_t(written - 1);
            return AddNode(n);
        }
        FreeNode(n);
    }
    ReportAnsiFailure();
    return nullptr;
}

void PStringCache::ReportAnsiFailure() {
    LogClient* log = Log::GetClient(u"PStringCache");
    if (log->IsEnabled(LogClient::LevelError))
        log->OutputString(LogClient::LevelError, u"CreateANSI() can not convert ANSI to unicode");
}

PStringCache::Node* PStringCache::Clone(Node* node) {
    node->count.fetch_add(1, std::memory_order_relaxed);
    return node;
}

PStringCache::Node* PStringCache::CreateUnshared(const char16_t* text, uint32_t length) {
    Node* n = AllocNode(length);
    std::memcpy(n->Text(), text, sizeof(char16_t) * length);
    n->length = length;
    n->unshared = true;
    return n;
}

void PStringCache::Destroy(Node* node) {
    // Read while this handle still holds the node: once the count is 0 a collection may
    // free a node of the cache.
    const bool unshared = node->unshared;
    // acq_rel: the releasing thread's reads of the text happen before a
    // CollectGarbage that sees the count at 0 and frees the node.
    if (node->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (unshared) {  // in no bucket: no one else can reach it
            FreeNode(node);
            return;
        }
        liveStrings_.fetch_sub(1, std::memory_order_relaxed);
        released_.fetch_add(1, std::memory_order_relaxed);
    }
}

uint32_t PStringCache::CollectGarbage() {
    // Nothing reached 0 since the last collection: nothing to walk.
    if (released_.exchange(0, std::memory_order_relaxed) == 0) return 0;
    MutexLock guard(lock_);
    uint32_t freed = 0;
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Bucket* b = &buckets_[i];
        for (Node* n = b->head; n;) {
            Node* next = n->next;
            // A node at 0 has no holder, so no Clone or Destroy can reach it, and
            // only Create (under this lock) could revive it.
            if (n->count.load(std::memory_order_acquire) == 0) {
                Unlink(b, n);
                FreeNode(n);
                --nodeCount_;
                ++freed;
            }
            n = next;
        }
    }
    return freed;
}

int PStringCache::Find(const Node* node, const char16_t* text, int start) const {
    if (!node || !text) return -1;
    if (start < 0) start = 0;
    std::u16string_view hay(node->Text(), node->length);
    std::size_t at = hay.find(std::u16string_view(text), std::size_t(start));
    return at == std::u16string_view::npos ? -1 : int(at);
}

int PStringCache::FindIgnoreCase(const Node* node, const char16_t* text, int start) const {
    if (!node || !text) return -1;
    if (start < 0) start = 0;
    const std::u16string_view hay(node->Text(), node->length), needle(text);
    for (std::size_t i = std::size_t(start); i + needle.size() <= hay.size(); ++i)
        if (WCompareNoCase(hay.substr(i, needle.size()), needle) == 0) return int(i);
    return -1;
}

PStringCache::Node* PStringCache::Ins(Node* node, const char16_t* text, uint32_t pos) {
    const std::size_t add = WLen(text);
    const uint32_t length = node ? node->length : 0;
    if (add == 0 || pos > length) return node ? Clone(node) : nullptr;
    std::u16string joined;
    joined.reserve(length + add);
    if (node) joined.append(node->Text(), pos);
    joined.append(text, add);
    if (node) joined.append(node->Text() + pos, length - pos);
    return Create(joined.data(), uint32_t(joined.size()));
}

PStringCache::Node* PStringCache::Del(Node* node, uint32_t pos, uint32_t count) {
    if (!node) return nullptr;
    if (pos >= node->length || count == 0) return Clone(node);
    if (count > node->length - pos) count = node->length - pos;
    std::u16string rest(node->Text(), pos);
    rest.append(node->Text() + pos + count, node->length - pos - count);
    return Create(rest.data(), uint32_t(rest.size()));
}

PStringCache::Node* PStringCache::ToUpper(Node* node) {
    if (!node) return nullptr;
    std::u16string up(node->Text(), node->length);
    for (char16_t& c : up) c = UpperAscii(c);
    return Create(up.data(), uint32_t(up.size()));
}

PStringCache::Stats PStringCache::GetStats() const {
    MutexLock guard(lock_);
    // The handles are the sum of the nodes' counts: counted here rather than in a shared
    // counter that every copy and release of a handle would have to change as well.
    int32_t references = 0;
    for (uint32_t i = 0; i < bucketCount_; ++i)
        for (const Node* n = buckets_[i].head; n; n = n->next) references += n->count.load(std::memory_order_relaxed);
    return Stats{liveStrings_.load(), references, lookupHits_, nodesCreated_, probeSteps_};
}

uint32_t PStringCache::BucketCount() const {
    MutexLock guard(lock_);
    return bucketCount_;
}

// ---------------------------------------------------------------- handle

std::atomic<PStringCache*> PString::cache{nullptr};

namespace {
// Orders the creation and the destruction of the cache; the pointer itself is atomic, so
// Cache() reads it without the lock.
Pyx::CheckedMutex& InitLock() {
    static Pyx::CheckedMutex m;
    return m;
}
}  // namespace

void PString::InitCache() {
    if (Cache()) return;
    Pyx::MutexLock guard(InitLock());
    if (!cache.load(std::memory_order_relaxed)) cache.store(new PStringCache, std::memory_order_release);
}

void PString::DestroyCache() {
    Pyx::MutexLock guard(InitLock());
    delete cache.exchange(nullptr, std::memory_order_acq_rel);
}

namespace {
// A plug-in library that links its own copy of this unit has a cache of its own and no
// detach step: the cache is freed when the library is unloaded, or it would be lost
// with the library's data. In a program the detach step has freed it already.
__attribute__((destructor)) void DestroyCacheOnUnload() { PString::DestroyCache(); }
}  // namespace

PString::PString(const char16_t* text) {
    if (!text) return;
    InitCache();
    node_ = Cache()->Create(text, uint32_t(WLen(text)));
}

PString::PString(const char16_t* text, uint32_t length) {
    if (!text) return;
    InitCache();
    node_ = Cache()->Create(text, length);
}

PString PString::Unshared(std::u16string_view text) {
    InitCache();
    return Adopt(PStringCache::CreateUnshared(text.data() ? text.data() : u"", static_cast<uint32_t>(text.size())));
}

PString::PString(const PString& other) {
    PStringCache* c = Cache();
    if (other.node_ && c) node_ = c->Clone(other.node_);
}

PString::~PString() {
    PStringCache* c = Cache();
    if (node_ && c) c->Destroy(node_);
}

void PString::Reset(Node* node) {
    PStringCache* c = Cache();
    if (node_ && c) c->Destroy(node_);
    node_ = node;
}

PString PString::Adopt(Node* node) {
    PString s;
    s.node_ = node;
    return s;
}

PString& PString::operator=(const PString& other) {
    if (this != &other) {
        PStringCache* c = Cache();
        Reset(other.node_ && c ? c->Clone(other.node_) : nullptr);
    }
    return *this;
}

PString& PString::operator=(PString&& other) noexcept {
    if (this != &other) {
        Reset(other.node_);
        other.node_ = nullptr;
    }
    return *this;
}

PString& PString::operator=(const char16_t* text) {
    Node* n = nullptr;
    if (text) {
        InitCache();
        n = Cache()->Create(text, uint32_t(WLen(text)));
    }
    Reset(n);
    return *this;
}

int PString::VSetf(const char16_t* fmt, va_list args) {
    Reset(nullptr);
    char16_t buf[PStringCache::kFormatBufferChars];
    const int r = VFormatW(buf, PStringCache::kFormatBufferChars, fmt, args);
    if (r > 0) {
        InitCache();
        node_ = Cache()->Create(buf, uint32_t(r));
    }
    return r;
}

int PString::Setf(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int r = VSetf(fmt, args);
    va_end(args);
    return r;
}

int PString::VAddf(const char16_t* fmt, va_list args) {
    char16_t buf[PStringCache::kFormatBufferChars];
    const int r = VFormatW(buf, PStringCache::kFormatBufferChars, fmt, args);
    if (r <= 0) return r;
    InitCache();
    Reset(Cache()->Ins(node_, buf, Length()));
    return r;
}

int PString::Addf(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int r = VAddf(fmt, args);
    va_end(args);
    return r;
}

bool PString::EqualsIgnoreCase(const char16_t* text) const {
    if (!node_ || !text) return !node_ && !text;
    return WCompareNoCase(View(), std::u16string_view(text)) == 0;
}

int PString::Find(const char16_t* text, int start) const {
    PStringCache* c = Cache();
    return c ? c->Find(node_, text, start) : -1;
}

int PString::FindIgnoreCase(const char16_t* text, int start) const {
    PStringCache* c = Cache();
    return c ? c->FindIgnoreCase(node_, text, start) : -1;
}

PString& PString::Ins(const char16_t* text, uint32_t pos) {
    if (!text || !*text) return *this;
    InitCache();
    Reset(Cache()->Ins(node_, text, pos));
    return *this;
}

PString& PString::Del(uint32_t pos, uint32_t count) {
    if (PStringCache* c = Cache(); node_ && c) Reset(c->Del(node_, pos, count));
    return *this;
}

PString& PString::ToUpper() {
    if (PStringCache* c = Cache(); node_ && c) Reset(c->ToUpper(node_));
    return *this;
}

bool operator==(const PString& a, const char16_t* b) {
    if (a.IsNull() || !b) return a.IsNull() && !b;
    return a.View() == std::u16string_view(b);
}

bool operator<(const PString& a, const PString& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() && !b.IsNull();
    return a.View() < b.View();
}

}  // namespace Pyx
