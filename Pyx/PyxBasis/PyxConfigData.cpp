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

namespace Pyx {

// ---------------------------------------------------------------------------------------
// Node pool
// ---------------------------------------------------------------------------------------

namespace {

constexpr int kChunkSlots = 512;

struct PoolChunk;

struct PoolSlot {
    PoolChunk* chunk;
    union {
        PoolSlot* nextFree;
        alignas(ConfigData) unsigned char bytes[sizeof(ConfigData)];
    };
};

struct PoolChunk {
    PoolChunk* next = nullptr;  // in the list of chunks with freed slots, or the other list
    PoolChunk* prev = nullptr;
    bool hasFreed = false;      // which list it is in
    int32_t live = 0;           // slots handed out and not freed
    int32_t used = 0;           // slots ever handed out (the newest chunk hands out in order)
    PoolSlot* freed = nullptr;
    PoolSlot slots[kChunkSlots];
};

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

class NodePool {
public:
    void* Alloc() {
        std::lock_guard<std::mutex> lock(mutex_);
        PoolSlot* slot;
        if (newest_ && newest_->used < kChunkSlots) {
            slot = &newest_->slots[newest_->used++];
            slot->chunk = newest_;
        } else if (PoolChunk* c = withFreed_.head) {
            slot = c->freed;
            c->freed = slot->nextFree;
            if (!c->freed) {
                withFreed_.Unlink(c);
                c->hasFreed = false;
                others_.PushFront(c);
            }
        } else {
            void* raw = std::malloc(sizeof(PoolChunk));
            if (!raw) throw std::bad_alloc();
            auto* fresh = new (raw) PoolChunk();
            others_.PushFront(fresh);
            newest_ = fresh;
            ++chunks_;
            slot = &fresh->slots[fresh->used++];
            slot->chunk = fresh;
        }
        ++slot->chunk->live;
        ++live_;
        return slot->bytes;
    }

    void Free(void* p) {
        auto* slot = reinterpret_cast<PoolSlot*>(static_cast<unsigned char*>(p) - offsetof(PoolSlot, bytes));
        std::lock_guard<std::mutex> lock(mutex_);
        PoolChunk* c = slot->chunk;
        --live_;
        if (--c->live == 0) {  // nothing of this chunk is in use any more: release it
            (c->hasFreed ? withFreed_ : others_).Unlink(c);
            if (c == newest_) newest_ = nullptr;
            --chunks_;
            std::free(c);
            return;
        }
        slot->nextFree = c->freed;
        c->freed = slot;
        if (!c->hasFreed) {
            others_.Unlink(c);
            c->hasFreed = true;
            withFreed_.PushFront(c);
        }
    }

    ConfigData::PoolStats Stats() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {chunks_, live_};
    }

private:
    std::mutex mutex_;
    ChunkList withFreed_, others_;
    PoolChunk* newest_ = nullptr;
    std::size_t chunks_ = 0;
    std::size_t live_ = 0;
};

NodePool& Pool() {
    static NodePool* pool = new NodePool();  // lives to the end of the process
    return *pool;
}

LogClient* DataLog() {
    static LogClient* log = Log::GetClient(u"ConfigData");
    return log;
}

std::u16string IntToText(int32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

const PString& NullPString() {
    static const PString* empty = new PString();
    return *empty;
}

}  // namespace

void* ConfigData::operator new(std::size_t size) {
    static_assert(sizeof(PoolSlot::bytes) == sizeof(ConfigData));
    if (size != sizeof(ConfigData)) throw std::bad_alloc();
    return Pool().Alloc();
}

void ConfigData::operator delete(void* p) noexcept {
    if (p) Pool().Free(p);
}

ConfigData::PoolStats ConfigData::GetPoolStats() { return Pool().Stats(); }

int32_t FloatToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

float DoubleToFloat(double d) {
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return d < 0 ? -INFINITY : INFINITY;
    return static_cast<float>(d);
}

// ---------------------------------------------------------------------------------------
// Floats as text
// ---------------------------------------------------------------------------------------

std::u16string FloatToText(float value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    bool negative = bits >> 31;
    if (std::isnan(value)) {
        if (bits == 0xFFC00000u) return u"-1.#IND";
        return negative ? u"-1.#QNAN" : u"1.#QNAN";
    }
    if (std::isinf(value)) return negative ? u"-1.#INF" : u"1.#INF";

    // Eight significant digits of the value widened to double, and its decimal exponent
    // after rounding.
    double d = std::fabs(static_cast<double>(value));
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific, 7);
    std::string s(sci, r.ptr);  // d.ddddddde+XX
    std::size_t e = s.find('e');
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 8 digits
    int exponent = std::atoi(s.c_str() + e + 1);
    int p = d == 0.0 ? 0 : exponent + 1;  // digits in front of the point

    std::string out;
    if (negative) out.push_back('-');
    if (p >= 0 && p <= 8) {
        std::string fixed = p == 0 ? "0." + digits : digits.substr(0, p) + "." + digits.substr(p);
        while (fixed.back() == '0') fixed.pop_back();
        if (fixed.back() == '.') fixed.push_back('0');
        out += fixed;
    } else {
        std::string mant = digits.substr(0, 1) + "." + digits.substr(1);
        while (mant.back() == '0') mant.pop_back();
        char exp[8];
        int ae = exponent < 0 ? -exponent : exponent;
        exp[0] = 'e';
        exp[1] = exponent < 0 ? '-' : '+';
        exp[2] = static_cast<char>('0' + ae / 100);
        exp[3] = static_cast<char>('0' + ae / 10 % 10);
        exp[4] = static_cast<char>('0' + ae % 10);
        out += mant;
        out.append(exp, 5);
    }
    return std::u16string(out.begin(), out.end());
}

// ---------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------

// A value block: the element count, then the elements (8-byte aligned).
struct ConfigData::Block {
    int32_t count;
    int32_t pad;
    template <class T>
    T* Items() { return reinterpret_cast<T*>(this + 1); }
};

ConfigData::Block* ConfigData::NewBlock(Kind kind, int count) {
    if (count < 0) count = 0;
    std::size_t item = kind == KindBinary ? 1 : kind == KindStringArray ? sizeof(PString) : 4;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + item * static_cast<std::size_t>(count)));
    if (!b) throw std::bad_alloc();
    b->count = count;
    b->pad = 0;
    return b;
}

ConfigData::ConfigData(const PString& name, const PString& base) : name_(name) {
    if (!base.IsNull()) *this << base;
}

ConfigData::ConfigData(const ConfigData& other) : name_(other.name_) {
    CopyValue(other);
    CopyChildren(other);
}

ConfigData& ConfigData::operator=(const ConfigData& other) {
    if (this == &other) return *this;
    ConfigData copy(other);  // other may be inside this tree
    ClearValue();
    DestroyChildren();
    name_ = copy.name_;
    kind_ = copy.kind_;
    value_ = copy.value_;
    children_ = copy.children_;
    copy.kind_ = KindNone;
    copy.value_ = {};
    copy.children_ = nullptr;
    return *this;
}

ConfigData::~ConfigData() {
    ClearValue();
    DestroyChildren();
}

void ConfigData::CopyValue(const ConfigData& other) {
    switch (other.kind_) {
    case KindString:
        new (value_.str) PString(other.Str());
        break;
    case KindBinary:
    case KindIntArray:
    case KindFloatArray: {
        int n = other.value_.block->count;
        value_.block = NewBlock(other.kind_, n);
        std::size_t item = other.kind_ == KindBinary ? 1 : 4;
        std::memcpy(value_.block->Items<char>(), other.value_.block->Items<char>(), item * static_cast<std::size_t>(n));
        break;
    }
    case KindStringArray: {
        int n = other.value_.block->count;
        value_.block = NewBlock(KindStringArray, n);
        for (int i = 0; i < n; ++i) new (value_.block->Items<PString>() + i) PString(other.value_.block->Items<PString>()[i]);
        break;
    }
    default:
        value_ = other.value_;
        break;
    }
    kind_ = other.kind_;
}

void ConfigData::CopyChildren(const ConfigData& other) {
    if (!other.children_ || other.children_->empty()) return;
    children_ = new std::vector<ConfigData*>();
    children_->reserve(other.children_->size());
    for (const ConfigData* c : *other.children_) children_->push_back(new ConfigData(*c));
}

void ConfigData::DestroyChildren() {
    if (!children_) return;
    for (ConfigData* c : *children_) delete c;
    delete children_;
    children_ = nullptr;
}

void ConfigData::ClearValue() {
    if (kind_ == KindString) {
        reinterpret_cast<PString*>(value_.str)->~PString();
    } else if (kind_ >= KindBinary && kind_ <= KindStringArray) {
        if (kind_ == KindStringArray) {
            PString* items = value_.block->Items<PString>();
            for (int i = 0; i < value_.block->count; ++i) items[i].~PString();
        }
        std::free(value_.block);
    }
    kind_ = KindNone;
    value_ = {};
}

const ConfigData& ConfigData::Null() {
    static const ConfigData* null = new ConfigData();
    return *null;
}

// ---------------------------------------------------------------------------------------
// Children
// ---------------------------------------------------------------------------------------

ConfigData* ConfigData::FindChild(const PString& name, int index) const {
    if (!children_) return nullptr;
    for (ConfigData* c : *children_) {
        if (c->name_ == name && index-- == 0) return c;
    }
    return nullptr;
}

ConfigData& ConfigData::Append(ConfigData* child) {
    if (!children_) children_ = new std::vector<ConfigData*>();
    children_->push_back(child);
    return *child;
}

const ConfigData& ConfigData::operator()(const PString& name) const {
    ConfigData* c = FindChild(name, 0);
    return c ? *c : Null();
}

ConfigData& ConfigData::operator()(const PString& name) { return Replace(name, 0); }

ConfigData& ConfigData::Replace(const PString& name, int index) {
    if (index < 0) index = 0;
    int have = Count(name);
    if (index < have) return *FindChild(name, index);
    ConfigData* last = nullptr;
    for (; have <= index; ++have) last = &Append(new ConfigData(name));
    return *last;
}

ConfigData& ConfigData::New(const PString& name) { return Append(new ConfigData(name)); }

ConfigData& ConfigData::New(const PString& name, const PString& base) { return Append(new ConfigData(name, base)); }

bool ConfigData::Remove(const PString& name, int index) {
    if (!children_ || index < 0) return false;
    for (auto it = children_->begin(); it != children_->end(); ++it) {
        if ((*it)->name_ == name && index-- == 0) {
            delete *it;
            children_->erase(it);
            if (children_->empty()) {
                delete children_;
                children_ = nullptr;
            }
            return true;
        }
    }
    return false;
}

int ConfigData::Count(const PString& name) const {
    if (!children_) return 0;
    int n = 0;
    for (const ConfigData* c : *children_) n += c->name_ == name;
    return n;
}

const ConfigData& ConfigData::operator[](int index) const {
    if (!children_ || index < 0 || index >= static_cast<int>(children_->size())) return Null();
    return *(*children_)[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------

ConfigData& ConfigData::operator<<(int value) {
    ClearValue();
    kind_ = KindInt;
    value_.i = value;
    return *this;
}

ConfigData& ConfigData::operator<<(bool value) { return *this << static_cast<int>(value ? 1 : 0); }

ConfigData& ConfigData::operator<<(unsigned int value) { return *this << static_cast<int>(value); }

ConfigData& ConfigData::operator<<(float value) {
    ClearValue();
    kind_ = KindFloat;
    value_.f = value;
    return *this;
}

ConfigData& ConfigData::operator<<(const PString& value) {
    ClearValue();
    if (value.IsNull()) return *this;
    new (value_.str) PString(value);
    kind_ = KindString;
    return *this;
}

ConfigData& ConfigData::operator<<(const String& value) {
    if (!value.Text()) {
        ClearValue();
        return *this;
    }
    return *this << PString(value.Text(), value.Length());
}

ConfigData& ConfigData::operator<<(const Rect& rect) {
    const int values[4] = {rect.left, rect.top, rect.width, rect.height};
    SetIntArray(values, 4);
    return *this;
}

void ConfigData::SetIntArray(const int* values, int count) {
    ClearValue();
    Block* b = NewBlock(KindIntArray, count);
    if (b->count) std::memcpy(b->Items<int32_t>(), values, 4 * static_cast<std::size_t>(b->count));
    value_.block = b;
    kind_ = KindIntArray;
}

void ConfigData::SetFloatArray(const float* values, int count) {
    ClearValue();
    Block* b = NewBlock(KindFloatArray, count);
    if (b->count) std::memcpy(b->Items<float>(), values, 4 * static_cast<std::size_t>(b->count));
    value_.block = b;
    kind_ = KindFloatArray;
}

void ConfigData::SetPStringArray(const PString* texts, int count) {
    ClearValue();
    Block* b = NewBlock(KindStringArray, count);
    for (int i = 0; i < b->count; ++i) new (b->Items<PString>() + i) PString(texts[i]);
    value_.block = b;
    kind_ = KindStringArray;
}

void ConfigData::TakeString(PString&& text) {
    ClearValue();
    if (text.IsNull()) return;
    new (value_.str) PString(std::move(text));
    kind_ = KindString;
}

void ConfigData::TakePStringArray(std::vector<PString>& texts) {
    ClearValue();
    Block* b = NewBlock(KindStringArray, static_cast<int>(texts.size()));
    for (int i = 0; i < b->count; ++i) new (b->Items<PString>() + i) PString(std::move(texts[static_cast<std::size_t>(i)]));
    texts.clear();
    value_.block = b;
    kind_ = KindStringArray;
}

void ConfigData::SetBinary(const uint8_t* bytes, int count) {
    uint8_t* to = SetBinary(count);
    if (value_.block->count) std::memcpy(to, bytes, static_cast<std::size_t>(value_.block->count));
}

uint8_t* ConfigData::SetBinary(int count) {
    ClearValue();
    Block* b = NewBlock(KindBinary, count);
    value_.block = b;
    kind_ = KindBinary;
    return b->Items<uint8_t>();
}

// ---------------------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------------------

ConfigData::operator int() const {
    switch (kind_) {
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
    switch (kind_) {
    case KindFloat: return value_.f;
    case KindInt: return static_cast<float>(value_.i);
    case KindString: {
        if (DataLog()->IsEnabled(LogClient::LevelDiag))
            DataLog()->OutputString(LogClient::LevelDiag, u"Performance warning: convertion PString to float");
        return Str().IsNull() ? 0.0f : DoubleToFloat(WcsToD(Str().Text(), nullptr));
    }
    default: return 0.0f;
    }
}

ConfigData::operator const PString&() const { return kind_ == KindString ? Str() : NullPString(); }

PString ConfigData::ToText() const {
    switch (kind_) {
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

const ConfigData& ConfigData::operator>>(bool& target) const {
    if (this == &Null()) return *this;
    switch (kind_) {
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
    if (text.IsNull()) target = static_cast<const char16_t*>(nullptr);
    else target.Assign(text.Text(), static_cast<int>(text.Length()));
    return *this;
}

const ConfigData& ConfigData::operator>>(Rect& target) const {
    if (kind_ == KindIntArray && value_.block->count >= 4) {
        const int32_t* v = value_.block->Items<int32_t>();
        target = Rect{v[0], v[1], v[2], v[3]};
    }
    return *this;
}

const int* ConfigData::GetIntArray() const {
    if (kind_ == KindInt) return &value_.i;
    if (kind_ == KindIntArray) return value_.block->Items<int32_t>();
    return nullptr;
}

const float* ConfigData::GetFloatArray() const {
    return kind_ == KindFloatArray ? value_.block->Items<float>() : nullptr;
}

const PString* ConfigData::GetPStringArray() const {
    return kind_ == KindStringArray ? value_.block->Items<PString>() : nullptr;
}

const uint8_t* ConfigData::GetBinary() const {
    return kind_ == KindBinary ? value_.block->Items<uint8_t>() : nullptr;
}

int ConfigData::GetArrayCount() const {
    if (kind_ >= KindBinary && kind_ <= KindStringArray) return value_.block->count;
    return kind_ == KindInt ? 1 : 0;
}

}  // namespace Pyx
