/*
 * Runs the UTF-16 overload over relative, absolute, mixed, non-ASCII and empty texts.
 */
#include "platform/PathText.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(PathText, BackslashesBecomeSlashesAndNothingElseChanges) {
    // The "e" after \x9f is a separate literal because a hex escape would otherwise take it as
    // another digit.
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u".\\Data\\Database\\velmora.db", "./Data/Database/velmora.db"},
        {u"Plugins\\Tools\\", "Plugins/Tools/"},
        {u"/already/posix", "/already/posix"},
        {u"Mixed/sep\\arators", "Mixed/sep/arators"},
        {u"Caf\u00e9\\Ma\u00dfe", "Caf\xc3\xa9/Ma\xc3\x9f" "e"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsPath(c.in).string(), c.out);
    }
}

}  // namespace
}  // namespace velmora::platform
