/*
 * Raises exceptions through the macro and directly, then checks what a handler sees: kind,
 * message, origin and copies. The second test sends the same texts through the constructor and
 * through Format, since both must cut at the same length.
 */
#include "Pyx/PyxBasis/PyxException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Null becomes an empty string, so a missing text fails a comparison instead of crashing the test.
std::u16string Text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

[[noreturn]] void FailToSeek(int handle, long long offset) {
    PYX_THROW_FILEEX(u"Can not seek in file %d to %I64d: %s", handle, offset, u"disk gone");
}

TEST(Exception, FileExIsCaughtAsItselfOrItsBase) {
    int line = 0;
    try {
        // The recorded line is that of the macro inside FailToSeek, which stands higher in this
        // file, so it must be smaller than this one.
        line = __LINE__ + 1;
        // 4294967296 is 2 to the power 32, so an offset cut to 32 bits would print as 0.
        FailToSeek(7, 4294967296LL);
        FAIL() << "not raised";
    } catch (const Pyx::FileEx& e) {
        EXPECT_EQ(Text(e.GetType()), u"File");
        EXPECT_EQ(Text(e.GetCallStack()), u"No call stack available\r\n");
        EXPECT_EQ(Text(e.GetMessage()), u"Can not seek in file 7 to 4294967296: disk gone");
        EXPECT_FALSE(e.GetFlag());
        EXPECT_STREQ(e.GetFile(), __FILE__);
        EXPECT_LT(e.GetLine(), line) << "the raising site, not the catching one";
    }
    try {
        FailToSeek(1, 2);
    } catch (const Pyx::Exception& e) {
        // Copies keep their kind and every field.
        const Pyx::Exception& base = e;
        EXPECT_EQ(Text(base.GetType()), u"File");
        Pyx::FileEx copy(static_cast<const Pyx::FileEx&>(e));
        EXPECT_EQ(Text(copy.GetType()), u"File");
        EXPECT_EQ(Text(copy.GetMessage()), Text(e.GetMessage()));
        EXPECT_EQ(copy.GetLine(), e.GetLine());
        // Compares pointers, not text: a copy shares the file name with its source.
        EXPECT_EQ(copy.GetFile(), e.GetFile());
    }
}

TEST(Exception, MessageIsCutAt255Characters) {
    struct Case {
        std::u16string message;
        std::u16string want;
    } cases[] = {
        {u"", u""},
        {std::u16string(255, u'a'), std::u16string(255, u'a')},
        {std::u16string(300, u'b'), std::u16string(255, u'b')},
        // A cut never keeps half of a surrogate pair.
        {std::u16string(254, u'c') + u"\U0001F3E0", std::u16string(254, u'c')},
    };
    for (const auto& c : cases) {
        Pyx::Exception e(c.message.c_str(), "f.cpp", 3);
        EXPECT_EQ(Text(e.GetMessage()), c.want) << c.message.size();
        EXPECT_EQ(Text(e.GetType()), u"Unknown");
        Pyx::Exception f("f.cpp", 4);
        f.Format(u"%s", c.message.c_str());
        EXPECT_EQ(Text(f.GetMessage()), c.want) << "formatted " << c.message.size();
    }
    Pyx::Exception none(nullptr, "f.cpp", 5);
    EXPECT_EQ(Text(none.GetMessage()), u"");
}

}  // namespace
