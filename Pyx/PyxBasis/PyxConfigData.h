// Pyx::ConfigData: the configuration tree.
//
// A node has an optional interned name, at most one value of one of eight kinds, and an
// ordered list of children. Names are compared by identity of the interned string, so
// lookups are exact and case-sensitive. Lookups never fail: the const operator() answers a
// missing name with one shared, empty, read-only node (Null()), whose readers leave their
// targets unchanged, so chains of lookups need no checks and callers keep their defaults.
//
// Value kinds:  0 none, 1 int (also bool as 0/1), 2 float, 3 interned text, 4 binary,
//               5 int array, 6 float array, 7 text array.
// Conversions:  int <- float truncates toward zero (NaN gives 0, out-of-range values clamp);
//               int/float <- text parse the text as wcstol base 10 / wcstod do (logged as a
//               performance warning on the channel "ConfigData" at level 3);
//               text <- int is decimal, <- float is the 8-significant-digit form that the
//               writer uses (FloatToText).
// Bool reading: true for int != 0 and for the texts "1" and "true" in any case; kind 0
//               reads false; other kinds leave the target unchanged.
//
// A node owns its value and its children. Nodes made by the tree come from a process-wide
// pool guarded by a lock (in chunks of 16 KiB; a chunk is released when all its nodes are
// free, but for one empty chunk kept for the next node); a tree itself has no lock and is
// used by one thread at a time. Copies are deep, but
// binary values, which never change, share their bytes (Pyx::Bytes).
// A node takes three words (its name, its value, its children with the value's kind), and
// its children one block of pointers: a home holds hundreds of thousands of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxBytes.h"
#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

namespace Pyx {

class ConfigParserBuilder;

class ConfigData final {
public:
    enum Kind : int32_t {
        KindNone = 0,
        KindInt = 1,
        KindFloat = 2,
        KindString = 3,
        KindBinary = 4,
        KindIntArray = 5,
        KindFloatArray = 6,
        KindStringArray = 7,
    };

    // The sink that the configuration writer writes through.
    class Writer {
    public:
        virtual ~Writer() = default;
        // Writes `count` items of `size` bytes; returns the items written, 0 on failure.
        virtual std::size_t Write(const void* data, std::size_t size, std::size_t count) { return 0; }
        // File::kEncodingUtf8 (1): UTF-8; anything else: UTF-16 little-endian.
        virtual int GetEncoding() const { return 0; }
    };

    ConfigData() = default;
    explicit ConfigData(const PString& name) : name_(name) {}
    ConfigData(const PString& name, const PString& base);
    ConfigData(const ConfigData& other);
    ConfigData& operator=(const ConfigData& other);
    ~ConfigData();

    // Nodes made by the tree come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // The shared null node.
    static const ConfigData& Null();

    // Children.
    const ConfigData& operator()(const PString& name) const;
    ConfigData& operator()(const PString& name);
    ConfigData& Replace(const PString& name, int index);
    ConfigData& New(const PString& name);
    ConfigData& New(const PString& name, const PString& base);
    bool Remove(const PString& name, int index);
    int Count(const PString& name) const;
    int GetChildCount() const {
        const Children* c = Kids();
        return c ? static_cast<int>(c->count) : 0;
    }
    const ConfigData& operator[](int index) const;
    const PString& GetName() const { return name_; }
    bool HasChildren() const { return GetChildCount() > 0; }

    // Value.
    Kind GetKind() const { return static_cast<Kind>(link_ & kKindBits); }
    void ClearValue();
    ConfigData& operator<<(int value);
    ConfigData& operator<<(bool value);
    ConfigData& operator<<(unsigned int value);
    ConfigData& operator<<(float value);
    ConfigData& operator<<(const PString& value);
    ConfigData& operator<<(const String& value);
    ConfigData& operator<<(const Rect& rect);  // an int array: left, top, width, height
    void SetIntArray(const int* values, int count);
    void SetFloatArray(const float* values, int count);
    void SetPStringArray(const PString* texts, int count);
    void SetBinary(const uint8_t* bytes, int count);
    // A binary value that shares `bytes` (see Pyx::Bytes): nothing is copied.
    void SetBinary(Bytes bytes);

    operator int() const;
    operator unsigned int() const { return static_cast<unsigned int>(static_cast<int>(*this)); }
    operator float() const;
    // Every node but the shared null node is true: tells whether a key or section exists.
    explicit operator bool() const { return this != &Null(); }
    // Kind 3: the interned text; other kinds: the null handle.
    operator const PString&() const;
    // The value as interned text (see the conversions above); null for kinds 0 and 4-7.
    PString ToText() const;

    const ConfigData& operator>>(bool& target) const;
    const ConfigData& operator>>(int& target) const;
    const ConfigData& operator>>(unsigned int& target) const;
    const ConfigData& operator>>(float& target) const;
    const ConfigData& operator>>(PString& target) const;
    const ConfigData& operator>>(String& target) const;
    const ConfigData& operator>>(Rect& target) const;  // needs an int array of 4

    // Arrays and binary values. Null when the node holds no such value; GetIntArray also
    // answers the address of a single int value.
    const int* GetIntArray() const;
    const float* GetFloatArray() const;
    const PString* GetPStringArray() const;
    const uint8_t* GetBinary() const;
    // A binary value as bytes shared with this node (empty for other kinds).
    Bytes GetBytes() const;
    // Element count of kinds 4-7 (1 for a single int), else 0.
    int GetArrayCount() const;

    // Pool figures, for tests and diagnostics.
    struct PoolStats {
        std::size_t chunks;
        std::size_t liveNodes;
    };
    static PoolStats GetPoolStats();

private:
    friend class ConfigParserBuilder;

    struct Block;  // count, then the elements
    // The children: their count, the room of the block, then their pointers.
    struct Children {
        uint32_t count;
        uint32_t room;
        ConfigData** Items() { return reinterpret_cast<ConfigData**>(this + 1); }
        ConfigData* const* Items() const { return reinterpret_cast<ConfigData* const*>(this + 1); }
    };
    // For the parser: values that take over the references they are given.
    void TakeString(PString&& text);
    void TakePStringArray(std::vector<PString>& texts);  // leaves `texts` empty
    void TakeChildren(std::vector<ConfigData*>& children);  // leaves `children` empty
    void CopyValue(const ConfigData& other);
    void CopyChildren(const ConfigData& other);
    void DestroyChildren();
    ConfigData& Append(ConfigData* child);
    ConfigData* FindChild(const PString& name, int index) const;
    Block* NewBlock(Kind kind, int count);
    static Children* NewChildren(uint32_t room);
    const PString& Str() const { return *reinterpret_cast<const PString*>(value_.str); }
    Children* Kids() const { return reinterpret_cast<Children*>(link_ & ~kKindBits); }
    void SetKids(Children* kids) { link_ = reinterpret_cast<uintptr_t>(kids) | (link_ & kKindBits); }
    void SetKind(Kind kind) { link_ = (link_ & ~kKindBits) | static_cast<uintptr_t>(kind); }

    // The kind lives in the low bits of the children's block address (malloc aligns it).
    static constexpr uintptr_t kKindBits = 7;

    PString name_;
    union Value {
        int32_t i;
        float f;
        Block* block;
        Bytes* bytes;  // kind 4
        alignas(PString) unsigned char str[sizeof(PString)];
    } value_{};
    uintptr_t link_ = 0;  // Children* | Kind
};

// The float form of configuration files and text conversions: 8 significant digits, fixed
// notation for values with 0 to 8 digits before the point, else d.ddddddde+XXX; trailing
// zeros dropped, a bare point completed with 0 ("1.0", "5.0000001e-002", "1.e+008");
// specials 1.#INF, -1.#INF, 1.#QNAN, -1.#QNAN, -1.#IND.
std::u16string FloatToText(float value);
// The same text as ASCII into `out` (room for kFloatTextMax characters); its length.
constexpr std::size_t kFloatTextMax = 24;
std::size_t FloatToChars(float value, char* out);

// Float to int toward zero; NaN gives 0 and values out of range clamp.
int32_t FloatToInt(float value);
// Double to float, rounded to the nearest float; values from halfway between the largest
// float and 2^128 on become infinities.
float DoubleToFloat(double value);

}  // namespace Pyx
