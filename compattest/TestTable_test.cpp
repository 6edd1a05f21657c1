/*
 * Checks the table's slots and the way a run is stored in them, the cutting of TestText and the
 * names of results. The table tests build tables of their own and leave the global one alone. One
 * of them installs a lambda as the operation and runs it twice, on a suite built from a local
 * record and cancel flag.
 */
#include "compattest/TestTable.h"

#include <gtest/gtest.h>

#include <atomic>

#include "compattest/TestSuite.h"

namespace velmora::compat {
namespace {

TEST(TestTable, TwentyTwoNamedSlotsInRunOrder) {
    TestTable table;
    EXPECT_EQ(table.GetTestCount(), 22);
    EXPECT_EQ(table.GetTestEntry(0).name, "OS : Version");
    EXPECT_EQ(table.GetTestEntry(6).name, "DirectX : Version");
    EXPECT_EQ(table.GetTestEntry(21).name, "Vertex Buffers");
    EXPECT_TRUE(table.GetTestEntry(9).description.starts_with("Tests the age of display drivers"));
    // Out of range: entry 0.
    EXPECT_EQ(&table.GetTestEntry(22), &table.GetTestEntry(0));
    EXPECT_EQ(&table.GetTestEntry(-1), &table.GetTestEntry(0));
    // The constructor installs no operations, so a new table has 22 slots but counts none as
    // present.
    EXPECT_EQ(table.PresentCount(), 0);
}

TEST(TestTable, RunTestStoresResultSummaryAndDetail) {
    TestTable table;
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite(record, cancel, RunMode::Interactive);
    // The lambda captures these strings by reference, so clearing them later changes what the same
    // installed operation writes on its second run.
    std::string summary = "System Memory : 512 MB", detail = "System Memory : 512MB (100MB free)";
    table.SetTest(3, [&](PyxExtensionCheck& s, TestText& sum, TestText& det) {
        EXPECT_EQ(s.ProbeMode(), 2);
        // Buffers come zero-filled.
        EXPECT_TRUE(sum.empty());
        EXPECT_EQ(det.c_str()[0], '\0');
        sum.Set(summary);
        det.Set(detail);
        return kWarning;
    });
    // Planted so that the check below proves the message is replaced, not appended to.
    table.GetTestEntry(3).message = "old";
    table.RunTest(3, suite);
    EXPECT_EQ(table.GetTestEntry(3).result, kWarning);
    EXPECT_EQ(table.GetTestEntry(3).name, summary);
    EXPECT_EQ(table.GetTestEntry(3).message, detail);

    // A run without texts keeps the name (the earlier summary) and empties the message.
    summary.clear();
    detail.clear();
    table.RunTest(3, suite);
    EXPECT_EQ(table.GetTestEntry(3).name, "System Memory : 512 MB");
    EXPECT_EQ(table.GetTestEntry(3).message, "");
}

TEST(TestText, WritesAreCutAtTheBufferNeverBeyond) {
    TestText text;
    text.Format("%s", std::string(5000, 'x').c_str());
    // Of the 5000 characters 1023 remain, which leaves the last of the 1024 bytes for the
    // terminator.
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.c_str()[1023], '\0');
    text.Set(std::string(1022, 'a'));
    text.Append("\xC3\xA0");  // two-byte character that does not fit whole
    EXPECT_EQ(text.size(), 1022u);
    text.Set("Speed ");
    text.AppendFormat("~%.2lf GHZ", 2.5);
    EXPECT_EQ(text.view(), "Speed ~2.50 GHZ");
}

TEST(TestResultName, NamesOfTheReport) {
    EXPECT_STREQ(TestResultName(0), "Not Run");
    EXPECT_STREQ(TestResultName(4), "Cannot Run");
    // 5 has no case in the switch and takes the default.
    EXPECT_STREQ(TestResultName(5), "");
}

}  // namespace
}  // namespace velmora::compat
