/*
 * Checks the byte-pair coder by round trips over blocks of many kinds, by exact stream bytes, by
 * corrupt streams that must give a particular status, and by the lines it logs. PackBlock and
 * UnpackInto wrap the coder with exactly sized buffers, while Header and ReplacePair build
 * expected bytes without calling it. The larger tests run a table of cases in a loop. A stream is
 * a run of sub-blocks, each a pair table, a two-byte size and that many packed bytes.
 */
#include "Pyx/PyxBasis/PyxBytePair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "testing/SampleData.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pyx::BPE::Status;
namespace sample = velmora::testing;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Packs into a buffer of exactly the input's length (so ASan sees any spill)
// and returns the stream, or the raw copy when Pack gave the length back.
Bytes PackBlock(const Bytes& in, bool* raw) {
    Bytes out(in.size());
    std::size_t n = Pyx::BPE::Pack(out.data(), in.data(), in.size());
    EXPECT_LE(n, in.size());
    *raw = n == in.size();
    out.resize(n);
    return out;
}

// Unpacks into exactly `capacity` bytes. `out` is cut to the unpacked length only on success;
// after an error it keeps the full capacity, so a caller must check the status before looking at
// it.
Pyx::BPE::UnpackResult UnpackInto(Bytes& out, std::size_t capacity, const Bytes& stream) {
    out.assign(capacity, 0);
    auto r = Pyx::BPE::Unpack(out.data(), out.size(), stream.data(), stream.size());
    if (r.ok()) out.resize(r.length);
    return r;
}

// Replaces every non-overlapping occurrence of (a, b) by code, left to right.
Bytes ReplacePair(const Bytes& in, std::uint8_t a, std::uint8_t b, std::uint8_t code) {
    Bytes out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Skipping the second byte is what keeps matches from overlapping: with a = b = 'x', the
        // input "xxx" becomes the code followed by one 'x'.
        if (i + 1 < in.size() && in[i] == a && in[i + 1] == b) {
            out.push_back(code);
            ++i;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// Puts the sub-block's size after its table, high byte first: 28 becomes 0, 28. The size counts
// packed bytes, not the bytes they unpack to.
Bytes Header(const Bytes& table, std::size_t size) {
    return Cat(table, {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
}

enum class Expect { Raw, Packed, Either };

TEST(BytePair, RoundTripsEveryKindOfBlock) {
    Bytes all256(256);
    for (int i = 0; i < 256; ++i) all256[i] = static_cast<std::uint8_t>(i);
    Bytes cycled;
    for (int r = 0; r < 127; ++r) cycled = Cat(cycled, all256);
    Bytes textWithEveryByte = sample::ConfigText(Pyx::BPE::kMaxBlock, 3);
    for (int i = 0; i < 256; ++i) textWithEveryByte[i * 127 + 5] = static_cast<std::uint8_t>(i);
    // k times (a, b, distinct byte): one pair code, stream of 2k + 8 bytes.
    auto pairs = [](int k) {
        // The 8 fixed bytes are a table of 6 and the size of 2. With k = 8 the input and the
        // stream are both 24 bytes, so the block stays raw; with k = 9 it is 27 against 26, and
        // the stream wins.
        Bytes v;
        for (int i = 0; i < k; ++i) v = Cat(v, {'a', 'b', static_cast<std::uint8_t>('A' + i)});
        return v;
    };
    Bytes abc;
    while (abc.size() < Pyx::BPE::kMaxBlock) abc.push_back(static_cast<std::uint8_t>('a' + abc.size() % 3));

    struct Case {
        const char* name;
        Bytes data;
        Expect expect;
    } cases[] = {
        {"empty", {}, Expect::Raw},
        {"one byte", {0x41}, Expect::Raw},
        {"256 values once", all256, Expect::Raw},
        {"256 values cycled", cycled, Expect::Either},
        {"text with every byte value", textWithEveryByte, Expect::Packed},
        {"equal bytes", Bytes(Pyx::BPE::kMaxBlock, 0x78), Expect::Packed},
        {"equal zero bytes", Bytes(5000, 0), Expect::Packed},
        {"abc repeated", abc, Expect::Packed},
        {"stream as long as the block", pairs(8), Expect::Raw},
        {"stream one byte shorter", pairs(9), Expect::Packed},
        {"random", sample::RandomBytes(Pyx::BPE::kMaxBlock), Expect::Raw},
        {"text 2047", sample::ConfigText(2047), Expect::Packed},
        {"text 2048", sample::ConfigText(2048), Expect::Packed},
        {"text 2049", sample::ConfigText(2049), Expect::Packed},
        {"text 4096", sample::ConfigText(4096), Expect::Packed},
        {"text 32767", sample::ConfigText(Pyx::BPE::kMaxBlock), Expect::Packed},
        {"mesh 32767", sample::MeshBinary(Pyx::BPE::kMaxBlock), Expect::Packed},
        {"text then random", Cat(sample::ConfigText(20000), sample::RandomBytes(12767)), Expect::Packed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool raw = false;
        Bytes stream = PackBlock(c.data, &raw);
        if (c.expect != Expect::Either) {
            EXPECT_EQ(raw, c.expect == Expect::Raw);
        }
        // A raw copy is no stream, so it is compared directly and not unpacked. Leaving here also
        // keeps the empty block away from the size() - 1 below, which would wrap around.
        if (raw) {
            EXPECT_EQ(stream, c.data);
            continue;
        }
        Bytes out;
        auto r = UnpackInto(out, c.data.size(), stream);
        ASSERT_TRUE(r.ok()) << Pyx::BPE::StatusText(r.status);
        EXPECT_EQ(out, c.data);
        // One byte less room than the data needs is refused, not overrun.
        EXPECT_EQ(UnpackInto(out, c.data.size() - 1, stream).status, Status::OutputFull);
    }
}

TEST(BytePair, EqualBytesPackSmall) {
    bool raw = false;
    Bytes stream = PackBlock(Bytes(Pyx::BPE::kMaxBlock, 0x78), &raw);
    ASSERT_FALSE(raw);
    // 16 sub-blocks of 2048 equal bytes, each folded by ten nested pair codes.
    EXPECT_LT(stream.size(), 16u * 40u);
}

TEST(BytePair, WritesTheStreamLayout) {
    // (a, b) occurs 11 times and is replaced by 254, the first free code;
    // (c, d) occurs only twice and stays.
    Bytes one;
    for (int i = 0; i < 11; ++i) one = Cat(one, {'a', 'b', static_cast<std::uint8_t>('A' + i)});
    one = Cat(one, B("cdLcdM"));
    // 253 occurs, so the second pair (c, d) gets 252; the literal 253 between
    // the two pair codes is written inside the pair run.
    Bytes two;
    // The third bytes run from 'A' to 'K' here and from 'L' to 'U' below. Being all different,
    // they let no pair but (a, b) and (c, d) repeat.
    for (int i = 0; i < 11; ++i) two = Cat(two, {'a', 'b', static_cast<std::uint8_t>('A' + i)});
    for (int i = 0; i < 10; ++i) two = Cat(two, {'c', 'd', static_cast<std::uint8_t>('L' + i)});
    two.push_back(253);
    Bytes twoData = ReplacePair(ReplacePair(two, 'a', 'b', 254), 'c', 'd', 252);
    // A sub-block ends right after its 210th distinct value.
    Bytes distinct(256);
    for (int i = 0; i < 256; ++i) distinct[i] = static_cast<std::uint8_t>(i);
    Bytes first210(distinct.begin(), distinct.begin() + 210);
    distinct = Cat(distinct, Bytes(30000, 'x'));

    // How the expected tables read: a byte from 128 up announces that many less 127 literal codes,
    // a smaller one a run of one more pair codes than its value. {254, 252, 2, 'c', 'd', 253, 'a',
    // 'b', 128} makes codes 0 to 126 and 127 to 251 literal, then 252 = c d, 253 standing for
    // itself in one byte, 254 = a b, and 255 literal: 127 + 125 + 3 + 1 = 256 codes.
    struct Case {
        const char* name;
        Bytes input;
        Bytes prefix;  // expected start of the stream
        bool whole;    // the prefix is the whole stream
    } cases[] = {
        // 127 literals, 127 literals, a pair run of one (254 = a b), one literal (255).
        {"one pair", one, Cat(Header({254, 254, 0, 'a', 'b', 128}, 28), ReplacePair(one, 'a', 'b', 254)), true},
        {"literal inside a pair run", two,
         Cat(Header({254, 252, 2, 'c', 'd', 253, 'a', 'b', 128}, twoData.size()), twoData), true},
        {"210 distinct values", distinct, Cat(Header({254, 254, 129}, 210), first210), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool raw = false;
        Bytes stream = PackBlock(c.input, &raw);
        ASSERT_FALSE(raw);
        if (c.whole) {
            EXPECT_EQ(stream, c.prefix);
        } else {
            ASSERT_GE(stream.size(), c.prefix.size());
            EXPECT_EQ(Bytes(stream.begin(), stream.begin() + c.prefix.size()), c.prefix);
        }
        Bytes out;
        ASSERT_TRUE(UnpackInto(out, c.input.size(), stream).ok());
        EXPECT_EQ(out, c.input);
    }
}

TEST(BytePair, LogsEachTableOnItsChannel) {
    Bytes input;
    for (int i = 0; i < 11; ++i) input = Cat(input, {'a', 'b', static_cast<std::uint8_t>('A' + i)});
    Pyx::LogClient* log = Pyx::Log::GetClient(u"BPE");
    std::vector<std::string> messages;
    log->SetThreshold(Pyx::LogClient::LevelDiag);
    Pyx::Log::SetConsole([&](std::u16string_view line) {
        std::string text = Pyx::N(line);
        text = text.substr(text.find(" : ") + 3);
        messages.push_back(text.substr(0, text.find('\r')));
    });
    bool raw = false;
    PackBlock(input, &raw);
    // The callback refers to `messages`, a local, so it must be gone before the test returns.
    Pyx::Log::SetConsole(nullptr);
    log->SetThreshold(Pyx::LogClient::LevelWarning);
    EXPECT_FALSE(raw);
    // Pairs shows the count byte as stored, where 0 means one pair, while Run shows the real
    // number of literals. The 33 input bytes become 22: eleven times a code and a letter.
    EXPECT_EQ(messages, (std::vector<std::string>{"Table:", "Run: 127", "Run: 127", "Pairs: 0", "Run: 1",
                                                   "Block: 22 bytes"}));
}

TEST(BytePair, ReportsCorruptStreamsAsErrors) {
    const Bytes literals = {254, 254, 129};  // all 256 codes literal
    // Codes 128..254 each stand for two copies of the code below: 2^127 bytes.
    Bytes doubling = {254, 128, 126};
    // The table opens with 127 + 1 literals and a run of 127 pair codes. Code 128 gives 2 bytes,
    // 129 gives 4, and so on, so the one payload byte 254 can only end by filling the output.
    for (int k = 128; k <= 254; ++k) doubling = Cat(doubling, {static_cast<std::uint8_t>(k - 1), static_cast<std::uint8_t>(k - 1)});
    doubling = Cat(Header(Cat(doubling, {128}), 1), {254});
    bool raw = false;
    Bytes valid = PackBlock(sample::ConfigText(4000), &raw);
    ASSERT_FALSE(raw);

    // In the two-code cycle 252 stands for itself, 253 is (254, 'x') and 254 is (253, 'x'), so
    // expanding 254 would never end. The pair run past the end asks for four codes from 254, up to
    // 257.
    struct Case {
        const char* name;
        Bytes stream;
        Status want;
    } cases[] = {
        {"cut in the table", {254}, Status::Truncated},
        {"cut inside a pair entry", {254, 254, 0, 'a'}, Status::Truncated},
        {"no size", literals, Status::Truncated},
        {"half a size", Cat(literals, {0}), Status::Truncated},
        {"size beyond the stream", Cat(Header(literals, 3), {'a', 'b'}), Status::Truncated},
        {"valid sub-block then a cut one", Cat(valid, {254, 254}), Status::Truncated},
        {"literal run past code 255", {254, 254, 254}, Status::BadTable},
        {"pair run past code 255", {254, 254, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, Status::BadTable},
        {"code is its own right byte", Cat(Header({254, 254, 0, 'a', 254, 128}, 1), {254}), Status::CodeCycle},
        {"two codes refer to each other",
         Cat(Header({254, 252, 2, 252, 254, 'x', 253, 'x', 128}, 1), {254}), Status::CodeCycle},
        {"exponential expansion", doubling, Status::OutputFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(UnpackInto(out, Pyx::BPE::kMaxBlock, c.stream).status, c.want);
    }
}

TEST(BytePair, EmptyStreamAndEmptySubBlocksUnpackToNothingExtra) {
    Bytes out;
    auto r = UnpackInto(out, 0, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.length, 0u);
    // Two sub-blocks: one empty, one holding 'a' 'b' through pair code 254.
    r = UnpackInto(out, 16, Cat(Header({254, 254, 129}, 0), Cat(Header({254, 254, 0, 'a', 'b', 128}, 2), {254, 'c'})));
    ASSERT_TRUE(r.ok()) << Pyx::BPE::StatusText(r.status);
    // The empty sub-block is a table and a zero size, five bytes in all, and adds nothing. The
    // second one's payload of two bytes, 254 and 'c', gives the three.
    EXPECT_EQ(out, B("abc"));
}

}  // namespace
