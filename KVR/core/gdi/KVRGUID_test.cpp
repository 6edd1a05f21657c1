/*
 * Checks the form and uniqueness of the GUID texts with the system's random source, then swaps in
 * fixed sources to check failure and the bits that are not random.
 */
#include "KVRGUID.h"

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace {

bool FailingSource(uint8_t*, std::size_t) { return false; }
bool ZeroSource(uint8_t* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    return true;
}

struct SourceGuard {
    // The source is shared by the process, so it is put back however the test ends.
    ~SourceGuard() { KVRGUID::SetRandomSource(nullptr); }
};

TEST(KVRGUID, FormatAndUniqueness) {
    // The literal 4 is the version digit. [89ab] is a digit whose top two bits are 10, the
    // variant, with the lower two left random.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        Pyx::String text = KVRGUID::CreateGUID();
        ASSERT_EQ(text.Length(), 36u);
        std::string narrow = Pyx::Utf16ToUtf8(text.View());
        ASSERT_TRUE(std::regex_match(narrow, form)) << narrow;
        EXPECT_TRUE(seen.insert(narrow).second) << narrow;
    }
}

TEST(KVRGUID, MadeOnlyFromDeliveredRandomBytes) {
    SourceGuard guard;
    KVRGUID::SetRandomSource(FailingSource);
    Pyx::String failed = KVRGUID::CreateGUID();
    EXPECT_EQ(failed.Text(), nullptr);
    EXPECT_EQ(failed.Length(), 0u);
    // All-zero random bytes still carry the version and variant bits.
    KVRGUID::SetRandomSource(ZeroSource);
    EXPECT_EQ(Pyx::Utf16ToUtf8(KVRGUID::CreateGUID().View()), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
