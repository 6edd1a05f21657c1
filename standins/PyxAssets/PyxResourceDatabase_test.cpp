/*
 * Checks the database against a real temporary folder: which names yield a path, what a search
 * walks and in which order, and how single patterns match. The search part relies on the files and
 * the folder made at the start.
 */
#include "standins/PyxAssets/PyxResourceDatabase.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

namespace {

TEST(ResourceDatabase, MembersPathsAndSearch) {
    velmora::testing::TempDir dir;
    for (const char* f : {"b.JPG", "a.jpg", "intro.avi", "notes.txt"})
        velmora::testing::WriteFile(dir / f, "x");
    // A folder whose name fits "*.jpg" shows that neither lookups nor searches take folders for
    // members.
    std::filesystem::create_directories(dir / "sub.jpg");
    std::u16string folder = Pyx::W(dir.path().string());
    Pyx::ResourceDatabase db(Pyx::PString(u"Slides"), folder);

    EXPECT_EQ(Pyx::N(db.GetLoadablePath(u"a.jpg").View()), (dir / "a.jpg").string());
    for (const char16_t* bad : {u"missing.jpg", u"../a.jpg", u"sub.jpg", u"..", u""})
        EXPECT_TRUE(db.GetLoadablePath(bad).IsNull()) << Pyx::N(bad);

    Pyx::ResourceDatabase::Find find;
    std::vector<std::string> got;
    for (bool more = find.Open(u"*.jpg", &db); more; more = find.Next())
        got.push_back(Pyx::N(find.GetName().View()));
    EXPECT_EQ(got, (std::vector<std::string>{"a.jpg", "b.JPG"}));
    // Reopening without a match must also drop the earlier search's current name.
    EXPECT_FALSE(find.Open(u"*.mpg", &db));
    EXPECT_TRUE(find.GetName().IsNull());

    // In "a*b*c" the stars take X and Y of "aXbYc"; "aXbY" fails because no c is left at the end.
    struct {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {{u"*.avi", u"intro.avi", true}, {u"*.avi", u"intro.avix", false}, {u"i?tro.*", u"INTRO.AVI", true},
                 {u"*", u"", true},             {u"a*b*c", u"aXbYc", true},        {u"a*b*c", u"aXbY", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Pyx::ResourceDatabase::Matches(c.pattern, c.name), c.match) << Pyx::N(c.pattern) << " " << Pyx::N(c.name);
}

}  // namespace
