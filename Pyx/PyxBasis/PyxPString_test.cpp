#include "Pyx/PyxBasis/PyxPString.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>
#include <algorithm>

#include "Pyx/PyxBasis/PyxText.h"

using Pyx::PString;
using Pyx::PStringCache;
using Node = PStringCache::Node;

namespace {

std::u16string Text(const Node* n) { return n ? std::u16string(n->Text(), n->length) : u"<null>"; }

TEST(PStringCacheTest, HashShiftsAndXorsShortTextsAndTakesEveryCharacterOfLongerOnes) {
    EXPECT_EQ(PStringCache::Hash(u"abc", 3), 6963u);
    EXPECT_EQ(PStringCache::Hash(u"", 0), 0u);
    // Up to 16 characters: h = (h << 3) ^ c over every character.
    const std::u16string s16 = u"Data\\Textures\\ab";
    ASSERT_EQ(s16.size(), 16u);
    uint32_t expected = 0;
    for (char16_t c : s16) expected = (expected << 3) ^ uint16_t(c);
    EXPECT_EQ(PStringCache::Hash(s16.data(), 16), expected);
    // Bits shifted out of the word are lost: the first of 16 characters no
    // longer counts...
    EXPECT_EQ(PStringCache::Hash(u"abcdefghijklmnop", 16), PStringCache::Hash(u"Zbcdefghijklmnop", 16));

    // ...while from 17 characters on every character changes the hash.
    for (std::size_t length : {17u, 18u, 40u, 203u}) {
        const std::u16string text(length, u'q');
        const uint32_t h = PStringCache::Hash(text.data(), uint32_t(length));
        for (std::size_t i = 0; i < length; ++i) {
            std::u16string other = text;
            other[i] = u'Z';
            EXPECT_NE(PStringCache::Hash(other.data(), uint32_t(length)), h) << "length " << length << " index " << i;
        }
    }
}

TEST(PStringCacheTest, NumberedNamesSpreadOverTheBuckets) {
    // Names that differ only in a trailing number, as file names, addresses
    // and numbered ids do.
    PStringCache cache;
    std::vector<Node*> nodes;
    for (const char* prefix : {"TransportJobProgress_KVRApp", "Data\\Textures\\Component_Texture_", "n"}) {
        for (int i = 0; i < 2000; ++i) {
            const std::u16string name = Pyx::W(std::string(prefix) + std::to_string(i));
            nodes.push_back(cache.Create(name.data(), uint32_t(name.size())));
        }
    }
    uint32_t used = 0, longest = 0;
    ASSERT_EQ(cache.BucketCount(), PStringCache::kInitialBucketCount);
    for (uint32_t b = 0; b < cache.BucketCount(); ++b) {
        used += cache.GetBucket(b).count > 0;
        longest = std::max(longest, cache.GetBucket(b).count);
    }
    // 6000 names in 9973 buckets hashed at random fill about 4500 and seldom
    // put more than 6 in one.
    EXPECT_GT(used, 4000u);
    EXPECT_LE(longest, 8u);
    for (Node* n : nodes) cache.Destroy(n);
}

// Interning more texts than the cache has buckets spreads them over more buckets;
// every node stays where it is, so handles made before a growth still hold their
// text, equal text still finds its one node, and collection still finds the nodes
// no one holds.
TEST(PStringCacheTest, BucketsGrowWithTheTextsAndNodesStayPut) {
    PStringCache cache;
    // Short and long texts (the two ways of hashing), past two growths.
    constexpr int kTexts = 20000;
    auto text = [](int i) {
        return Pyx::W((i % 2 ? "obj-" : "Data\\Textures\\Component_Texture_") + std::to_string(i));
    };
    std::vector<Node*> nodes;
    std::vector<uint32_t> counts;   // the bucket count after each text
    for (int i = 0; i < kTexts; ++i) {
        const std::u16string t = text(i);
        nodes.push_back(cache.Create(t.data(), uint32_t(t.size())));
        counts.push_back(cache.BucketCount());
    }

    struct Step {
        int texts;         // texts interned
        uint32_t buckets;  // buckets then
    };
    const Step steps[] = {
        {1, 9973}, {9973, 9973}, {9974, 19949}, {19949, 19949}, {19950, 39901}, {20000, 39901},
    };
    for (const Step& s : steps) EXPECT_EQ(counts[std::size_t(s.texts - 1)], s.buckets) << s.texts << " texts";

    auto check = [&](const char* when) {
        // Each node sits once in the bucket of its hash, and the buckets hold no other.
        const uint32_t buckets = cache.BucketCount();
        uint32_t inBuckets = 0, misplaced = 0, badLinks = 0;
        for (uint32_t b = 0; b < buckets; ++b) {
            const PStringCache::Bucket& bucket = cache.GetBucket(b);
            uint32_t chain = 0;
            const Node* last = nullptr;
            for (const Node* n = bucket.head; n; last = n, n = n->next, ++chain) {
                badLinks += n->prev != last;
                misplaced += PStringCache::Hash(n->Text(), n->length) % buckets != b;
            }
            badLinks += bucket.tail != last || bucket.count != chain;
            inBuckets += chain;
        }
        EXPECT_EQ(misplaced, 0u) << when;
        EXPECT_EQ(badLinks, 0u) << when;
        return inBuckets;
    };
    EXPECT_EQ(check("after growing"), uint32_t(kTexts));

    // Equal text finds the node made before the growths; its text is as it was.
    for (int i = 0; i < kTexts; ++i) {
        const std::u16string t = text(i);
        ASSERT_EQ(Text(nodes[std::size_t(i)]), t);
        Node* again = cache.Create(t.data(), uint32_t(t.size()));
        ASSERT_EQ(again, nodes[std::size_t(i)]) << i;
        cache.Destroy(again);
    }
    EXPECT_EQ(cache.GetStats().nodesCreated, uint32_t(kTexts));
    EXPECT_EQ(cache.GetStats().references, kTexts);

    // Releasing every third text: collection frees exactly those, the rest stay found,
    // and a freed text is made anew.
    int released = 0;
    for (int i = 0; i < kTexts; i += 3, ++released) cache.Destroy(nodes[std::size_t(i)]);
    EXPECT_EQ(cache.CollectGarbage(), uint32_t(released));
    EXPECT_EQ(check("after collecting"), uint32_t(kTexts - released));
    EXPECT_EQ(cache.GetStats().liveStrings, kTexts - released);
    for (int i = 1; i < kTexts; i += 3) {
        const std::u16string t = text(i);
        Node* again = cache.Create(t.data(), uint32_t(t.size()));
        ASSERT_EQ(again, nodes[std::size_t(i)]) << i;
        cache.Destroy(again);
    }
    const std::u16string first = text(0);
    Node* remade = cache.Create(first.data(), uint32_t(first.size()));
    EXPECT_EQ(Text(remade), first);
    EXPECT_EQ(cache.GetStats().nodesCreated, uint32_t(kTexts + 1));
    cache.Destroy(remade);
    for (int i = 0; i < kTexts; ++i)
        if (i % 3 != 0) cache.Destroy(nodes[std::size_t(i)]);
    EXPECT_EQ(cache.GetStats().references, 0);
}

TEST(PStringCacheTest, NodeSizesComeFromTheHeaderAndLeaveRoomForTheTerminator) {
    PStringCache cache;
    for (uint32_t n : {0u, 1u, 5u, 6u, 7u, 8u, 100u, 1001u}) {
        std::u16string text(n, u'x');
        Node* node = cache.Create(text.data(), n);
        const std::size_t block = PStringCache::kHeaderSize + node->capacity;
        EXPECT_EQ(block % 16, 0u) << n;
        EXPECT_EQ(block, PStringCache::NodeBlockSize(n)) << n;
        EXPECT_GE(node->capacity, 2 * n + 2) << n;
        EXPECT_LE(node->capacity, 2 * n + 2 + 16) << n;
        EXPECT_EQ(node->Text()[n], 0) << n;
        cache.Destroy(node);
    }
    EXPECT_EQ(PStringCache::kHeaderSize, sizeof(Node));
}

TEST(PStringTest, EqualTextsShareOneNodeAndNullIsNotEmpty) {
    PString a(u"abc"), b(u"abc"), c(u"abd"), empty(u""), none, fromNull(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(a.GetNode(), b.GetNode());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(empty == none);
    EXPECT_TRUE(none == fromNull);
    EXPECT_EQ(none.Text(), nullptr);
    ASSERT_NE(empty.Text(), nullptr);
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(std::u16string(empty.Text()), u"");
    EXPECT_TRUE(a == u"abc");
    EXPECT_FALSE(a == u"ab");
    EXPECT_TRUE(none == static_cast<const char16_t*>(nullptr));
    EXPECT_FALSE(empty == static_cast<const char16_t*>(nullptr));

    // The empty text lands in bucket 0.
    bool found = false;
    const auto& bucket = PString::Cache()->GetBucket(0);
    for (Node* n = bucket.head; n; n = n->next) found |= n == empty.GetNode();
    EXPECT_TRUE(found);

    // Copies, moves and hashing keep identity.
    PString copy = a;
    PString moved = std::move(copy);
    EXPECT_EQ(moved.GetNode(), a.GetNode());
    EXPECT_TRUE(copy.IsNull());
    std::unordered_set<PString> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(none < empty);
    EXPECT_TRUE(empty < a);
    EXPECT_TRUE(a < c);
}

TEST(PStringCacheTest, CollidingTextsAreToldApartAndMoveToFront) {
    PStringCache cache;
    // ('b' << 3) ^ 'a' == ('c' << 3) ^ 'i': both texts share a bucket.
    const std::u16string x = u"ba", y = u"ci";
    ASSERT_EQ(PStringCache::Hash(x.data(), 2), PStringCache::Hash(y.data(), 2));
    const uint32_t index = PStringCache::Hash(x.data(), 2) % cache.BucketCount();

    Node* nx = cache.Create(x.data(), 2);
    Node* ny = cache.Create(y.data(), 2);
    ASSERT_NE(nx, ny);
    EXPECT_EQ(cache.GetBucket(index).head, ny);
    EXPECT_EQ(cache.GetBucket(index).tail, nx);
    EXPECT_EQ(cache.GetBucket(index).count, 2u);

    const auto before = cache.GetStats();
    Node* again = cache.Create(x.data(), 2);   // passes over y once, then moves x to the front
    EXPECT_EQ(again, nx);
    const auto after = cache.GetStats();
    EXPECT_EQ(after.probeSteps - before.probeSteps, 1u);
    EXPECT_EQ(after.lookupHits - before.lookupHits, 1u);
    EXPECT_EQ(after.nodesCreated, before.nodesCreated);
    EXPECT_EQ(cache.GetBucket(index).head, nx);
    EXPECT_EQ(cache.GetBucket(index).tail, ny);
    EXPECT_EQ(nx->count.load(), 2);
    for (Node* n : {nx, ny, again}) cache.Destroy(n);
}

TEST(PStringCacheTest, ReleasedNodeIsRevivedUntilCollected) {
    PStringCache cache;
    Node* a = cache.Create(u"alpha", 5);
    Node* b = cache.Clone(a);
    EXPECT_EQ(cache.GetStats().liveStrings, 1);
    EXPECT_EQ(cache.GetStats().references, 2);
    cache.Destroy(a);
    cache.Destroy(b);
    EXPECT_EQ(cache.GetStats().liveStrings, 0);
    EXPECT_EQ(cache.GetStats().references, 0);

    Node* again = cache.Create(u"alpha", 5);
    EXPECT_EQ(again, a);   // kept for reuse
    EXPECT_EQ(cache.GetStats().liveStrings, 1);
    EXPECT_EQ(cache.GetStats().nodesCreated, 1u);

    Node* other = cache.Create(u"beta", 4);
    cache.Destroy(other);
    EXPECT_EQ(cache.CollectGarbage(), 1u);   // beta goes, held alpha stays
    EXPECT_EQ(cache.CollectGarbage(), 0u);
    EXPECT_EQ(Text(again), u"alpha");
    Node* beta = cache.Create(u"beta", 4);
    EXPECT_EQ(cache.GetStats().nodesCreated, 3u);   // made anew
    EXPECT_EQ(Text(beta), u"beta");
    cache.Destroy(beta);
    cache.Destroy(again);
}

// An unshared text is no one else's: equal texts do not find it, it equals no interned
// handle, its copies share it, and it goes with its last handle, never staying in the cache
// (ASan tells a node freed twice or never).
TEST(PStringTest, AnUnsharedTextIsFreedWithItsLastHandle) {
    const PStringCache::Stats before = PString::Cache() ? PString::Cache()->GetStats() : PStringCache::Stats{};
    const PString interned(u"unshared-id");
    {
        const PString own = PString::Unshared(u"unshared-id");
        EXPECT_EQ(own.View(), interned.View());
        EXPECT_FALSE(own == interned);
        EXPECT_NE(PString(u"unshared-id").GetNode(), own.GetNode());
        PString copy = own;
        EXPECT_EQ(copy.GetNode(), own.GetNode());
        EXPECT_EQ(PString::Unshared(u"").View(), u"");
        EXPECT_EQ(PString::Cache()->GetStats().liveStrings, before.liveStrings + 1);  // only the interned one
    }
    EXPECT_EQ(PString::Cache()->GetStats().liveStrings, before.liveStrings + 1);
}

TEST(PStringCacheTest, CreateANSI) {
    PStringCache cache;
    struct Case {
        const char* text;
        int length;
        std::u16string expected;   // u"<null>" for a null result
    };
    const Case cases[] = {
        {"abc", -1, u"abc"},
        {"abc", 3, u"abc"},
        {"", -1, u""},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", -1, u"gr\u00FC\u00DF \u20AC \U0001F600"},
        {"bad \xFF byte", -1, u"bad \uFFFD byte"},
        {nullptr, -1, u"<null>"},
        // The room asked for (0 characters: 16 bytes) cannot hold 36 characters.
        {"abcdefghijklmnopqrstuvwxyz0123456789", 0, u"<null>"},
    };
    for (const Case& c : cases) {
        Node* n = cache.CreateANSI(c.text, c.length);
        EXPECT_EQ(Text(n), c.expected) << (c.text ? c.text : "null");
        if (n) {
            EXPECT_EQ(n->Text()[n->length], 0);
            EXPECT_EQ(n, cache.Create(c.expected.data(), uint32_t(c.expected.size())));   // same node
            cache.Destroy(n);
            cache.Destroy(n);
        }
    }
    EXPECT_EQ(cache.GetStats().references, 0);
}

TEST(PStringTest, SetfAndAddf) {
    PString s(u"old");
    EXPECT_EQ(s.Setf(u"%s-%d", u"x", 42), 4);
    EXPECT_TRUE(s == PString(u"x-42"));
    EXPECT_EQ(s.Addf(u"/%hs", "y"), 2);
    EXPECT_TRUE(s == PString(u"x-42/y"));

    const std::u16string big(9000, u'b');
    EXPECT_LT(s.Addf(u"%s", big.c_str()), 0);   // does not fit: unchanged
    EXPECT_TRUE(s == PString(u"x-42/y"));
    EXPECT_EQ(s.Addf(u"%s", u""), 0);
    EXPECT_TRUE(s == PString(u"x-42/y"));

    EXPECT_LT(s.Setf(u"%s", big.c_str()), 0);   // does not fit: empty handle
    EXPECT_TRUE(s.IsNull());
    s = u"again";
    EXPECT_EQ(s.Setf(u"%s", u""), 0);
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.Addf(u"%d", 7), 1);   // the empty handle receives the text
    EXPECT_TRUE(s == PString(u"7"));

    const std::u16string fits(8191, u'f');
    EXPECT_EQ(s.Setf(u"%s", fits.c_str()), 8191);
    EXPECT_EQ(s.Length(), 8191u);
}

TEST(PStringTest, FindInsDelToUpper) {
    const PString s(u"Path\\To\\File.txt");
    struct FindCase {
        const char16_t* what;
        int start;
        int exact, ignoringCase;
    };
    const FindCase finds[] = {
        {u"\\", 0, 4, 4},   {u"\\", 5, 7, 7},       {u"file", 0, -1, 8}, {u"File", 9, -1, -1},
        {u"txt", 0, 13, 13}, {u"TXT", 0, -1, 13},   {u"", 3, 3, 3},      {nullptr, 0, -1, -1},
        {u"txt!", 0, -1, -1},
    };
    for (const FindCase& f : finds) {
        EXPECT_EQ(s.Find(f.what, f.start), f.exact) << Pyx::N(f.what ? f.what : u"null");
        EXPECT_EQ(s.FindIgnoreCase(f.what, f.start), f.ignoringCase) << Pyx::N(f.what ? f.what : u"null");
    }
    EXPECT_EQ(PString().Find(u"a"), -1);

    struct EditCase {
        PString start;
        enum { Ins, Del, Upper } op;
        const char16_t* text;
        uint32_t pos, count;
        PString expected;
    };
    const EditCase edits[] = {
        {u"abc", EditCase::Ins, u"XY", 1, 0, u"aXYbc"},
        {u"abc", EditCase::Ins, u"XY", 3, 0, u"abcXY"},
        {u"abc", EditCase::Ins, u"XY", 4, 0, u"abc"},
        {u"abc", EditCase::Ins, u"", 0, 0, u"abc"},
        {PString(), EditCase::Ins, u"new", 0, 0, u"new"},
        {u"abcdef", EditCase::Del, nullptr, 1, 2, u"adef"},
        {u"abcdef", EditCase::Del, nullptr, 4, 99, u"abcd"},
        {u"abcdef", EditCase::Del, nullptr, 6, 1, u"abcdef"},
        {u"abc", EditCase::Del, nullptr, 0, 3, u""},
        {u"mIx3d-\u00e9", EditCase::Upper, nullptr, 0, 0, u"MIX3D-\u00e9"},
        {PString(), EditCase::Upper, nullptr, 0, 0, PString()},
    };
    for (const EditCase& e : edits) {
        PString v = e.start;
        if (e.op == EditCase::Ins) v.Ins(e.text, e.pos);
        else if (e.op == EditCase::Del) v.Del(e.pos, e.count);
        else v.ToUpper();
        EXPECT_TRUE(v == e.expected) << Pyx::N(e.start.View()) << " -> " << Pyx::N(v.View());
    }
    // A handle inserted into itself.
    PString self(u"ab");
    self.Ins(self.Text(), 1);
    EXPECT_TRUE(self == u"aabb");
}

TEST(PStringTest, EqualsIgnoreCase) {
    struct Case {
        PString s;
        const char16_t* text;
        bool equal;
    };
    const Case cases[] = {
        {u"Config", u"CONFIG", true}, {u"Config", u"config", true}, {u"Config", u"Confi", false},
        {u"Config", nullptr, false},  {u"", u"", true},             {PString(), nullptr, true},
        {PString(), u"", false},      {u"\u00e9", u"\u00c9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.s.EqualsIgnoreCase(c.text), c.equal)
            << Pyx::N(c.s.View()) << " vs " << Pyx::N(c.text ? c.text : u"null");
}

TEST(PStringTest, ModuleDetachFreesTheCacheAndLaterReleasesDoNothing) {
    EXPECT_EXIT(
        {
            PString::InitCache();
            auto* held = new PString(u"held");
            PString::DestroyCache();
            if (PString::Cache() != nullptr) std::exit(1);
            delete held;   // the node is gone; the handle must not touch it
            PString fresh(u"fresh");   // a new cache comes up on demand
            if (PString::Cache() == nullptr || !(fresh == u"fresh")) std::exit(2);
            PString::DestroyCache();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
