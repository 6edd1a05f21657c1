/*
 * Runs keyword searches through the group and compares the ranked ids as one string such as "9 7 8
 * ", so that content and order are checked together. Each test starts with seventy stored
 * components, one material and a new keyword table, adds its own rows and then searches. Expected
 * rankings come from the tests themselves, except where SQLite runs the full ranking statement
 * over the same rows on a second connection.
 */
#include "KVR/database/KVRDatabaseTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace kvrdb_testing;

struct KeywordSearch : DatabaseFixture {
    void SetUp() override {
        DatabaseFixture::SetUp();
        KVRInfoDynamicArray<KVRInfo> records;
        // A ranked id without a record makes the search false, so components 1 to 70 cover the ids
        // that component searches rank here, and outnumber the 50 a ranking returns.
        for (int id = 1; id <= 70; ++id) records.Add(AsInfo(SampleComponent(id)));
        records.Add(AsInfo(SampleMaterial(1)));
        ASSERT_TRUE(group.UpdateInsertInfos(records));
        ASSERT_TRUE(group.CreateTempKeywords());
    }
    struct Row {
        int id;
        const char* keyword;
        int exact;
        int like;
    };
    // Empties the table first, so a call leaves its own rows alone in it. A failed ASSERT ends
    // Fill, not the calling test.
    void Fill(const std::vector<Row>& rows) {
        ASSERT_TRUE(group.ClearTempKeywords());
        for (const Row& r : rows) ASSERT_TRUE(group.InsertTempKeyword(r.id, P(r.keyword), r.exact, r.like));
    }
    // A failed search gives "<false>" and one that found nothing gives "", so a test can tell them
    // apart.
    std::string Search(std::initializer_list<const char*> words, bool* ok = nullptr) {
        Pyx::DynamicArray<Pyx::PString, 13> list;
        for (const char* w : words) list.Add(P(w));
        KVRInfoDynamicArray<KVRComponentInfo> found;
        const bool result = group.GetComponentsByKeywords(list, found);
        if (ok) *ok = result;
        std::string out;
        for (uint32_t i = 0; i < found.GetCount(); ++i) out += std::to_string(found[i]->GetComponentID()) + " ";
        return result ? out : "<false>";
    }
};

// Where equal rows count once, id 4 sums 0 + 5 = 5; id 3 counts its weight of 4 once and ties with
// 0 + 4 for id 6, so the higher id goes first; id 5 keeps 3, not 6. In the letter-case example
// "Chair" earns its like weight 1, while "chair" gets 1 + 2 = 3.
TEST_F(KeywordSearch, RankingExamples) {
    struct Case {
        const char* name;
        std::initializer_list<Row> rows;
        std::initializer_list<const char*> words;
        const char* ranked;
    } cases[] = {
        // 10 + 3 + 2 = 15 sits between 16 and 14.
        {"exact and like add up", {{7, "oak", 10, 3}, {7, "oak table", 0, 2}, {8, "oak", 14, 0}, {9, "oak", 16, 0}},
         {"oak"}, "9 7 8 "},
        {"substring scores the like weight", {{1, "chair", 5, 1}, {2, "armchair", 5, 1}}, {"chair"}, "1 2 "},
        {"equal rows count once", {{3, "lamp", 4, 4}, {4, "lamp", 5, 0}, {5, "desk", 3, 0}, {5, "desk", 3, 0},
                                   {6, "desk", 4, 0}},
         {"lamp", "desk"}, "4 6 3 5 "},
        {"exact is case-sensitive, like is not", {{10, "Chair", 9, 1}, {11, "chair", 2, 1}}, {"chair"}, "11 10 "},
        {"wildcards in a word stay wildcards", {{12, "chair", 0, 1}, {13, "table", 0, 2}}, {"ch_ir"}, "12 "},
        {"no match, no ids", {{14, "sofa", 5, 5}}, {"bed"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.rows);
        EXPECT_EQ(Search(c.words), c.ranked);
    }
}

// Id n weighs n, so 60 down to 11 are the fifty best and ids 1 to 10 fall past the limit.
TEST_F(KeywordSearch, AtMostFiftyBestIds) {
    ASSERT_TRUE(group.ClearTempKeywords());
    for (int id = 1; id <= 60; ++id) ASSERT_TRUE(group.InsertTempKeyword(id, P("rug"), id, 0));
    std::string expected;
    for (int id = 60; id > 10; --id) expected += std::to_string(id) + " ";
    EXPECT_EQ(Search({"rug"}), expected);
}

// The same word is asked after each change, so a ranking kept from the first search would show 7
// again.
TEST_F(KeywordSearch, RankingFollowsTheTableAsItIsNow) {
    Fill({{7, "oak", 1, 0}});
    EXPECT_EQ(Search({"oak"}), "7 ");
    Fill({{8, "oak", 1, 0}});
    EXPECT_EQ(Search({"oak"}), "8 ");  // not the ranking of the old rows
    ASSERT_TRUE(group.InsertTempKeyword(9, P("oak"), 5, 0));
    EXPECT_EQ(Search({"oak"}), "9 8 ");
}

TEST_F(KeywordSearch, TableLifeAndEmptyQuestions) {
    EXPECT_FALSE(group.CreateTempKeywords());  // exists already on this connection
    system.DisplayError();                     // the user was told; start clean
    core.ClearNotifications();
    bool ok = true;
    // A search without words returns before it asks the database, so neither an error text nor a
    // notification may appear.
    EXPECT_EQ(Search({}, &ok), "<false>");
    EXPECT_EQ(system.GetErrorText(), u"");
    EXPECT_TRUE(core.GetNotifications().empty());

    Pyx::DynamicArray<Pyx::PString, 13> words;
    words.Add(P("velvet"));
    ASSERT_TRUE(group.InsertTempKeyword(1, P("velvet"), 3, 0));
    KVRInfoDynamicArray<KVRMaterialInfo> materials;
    EXPECT_TRUE(group.GetMaterialsByKeywords(words, materials));
    ASSERT_EQ(materials.GetCount(), 1u);
    EXPECT_EQ(materials[0]->GetMaterialID(), 1);
    // A ranked id without a record stops the search with false.
    ASSERT_TRUE(group.InsertTempKeyword(99, P("velvet"), 1, 0));
    // Id 1 ranks first with 3 and is appended to the record already in the list; id 99 follows
    // with 1, has no record and ends the search.
    EXPECT_FALSE(group.GetMaterialsByKeywords(words, materials));
    EXPECT_EQ(materials.GetCount(), 2u);  // what was read before stays
}

// The index on the keyword table and the temporaries kept in memory change how a
// search runs, never what it answers: the same rows in a plain TEMP table (no
// index, temporaries in files) on a connection of its own rank the same ids in the
// same order, ties included.
TEST_F(KeywordSearch, RanksAsAnUnindexedTable) {
    const char* const keywords[] = {"oak", "oak table", "Oak", "walnut chair", "chair", "armchair", "lamp", "desk 100%"};
    std::vector<Row> rows;
    // Exact weights stay within 0 to 3 and like weights within 0 to 2, so seventy ids are bound to
    // produce equal sums and the tie order gets tested.
    for (int id = 1; id <= 70; ++id)
        for (int k = 0; k <= id % 3; ++k)
            rows.push_back({id, keywords[(id * 5 + k * 3) % 8], (id + k) % 4, (id * 7 + k) % 3});
    rows.push_back(rows[10]);  // equal rows count once
    // Row 20 is id 11, "desk 100%", exact 3, like 2. The copy with swapped weights brings no new
    // weight, so an exact match sums 2 + 3 = 5, not 10.
    rows.push_back({rows[20].id, rows[20].keyword, rows[20].like, rows[20].exact});
    rows.push_back({5, "oak", 5, 3});  // one id's rows share weights across exact and like: 3 + 5 + 7
    rows.push_back({5, "oak", 7, 5});
    Fill(rows);

    SqliteConnection plain;
    // A TEMP table belongs to one connection, so this one can have the same name over the same
    // database file.
    plain.open(file.string());
    plain.executenonquery(
        "CREATE TEMP TABLE TempKeywords( ID INTEGER NOT NULL, Keyword TEXT NOT NULL, ExactWeight INTEGER NOT NULL, "
        "LikeWeight INTEGER NOT NULL)");
    for (const Row& r : rows)
        plain.executenonquery("INSERT INTO TempKeywords VALUES(?, ?, ?, ?)",
                              {SqliteParameter::MakeInt(1, r.id), SqliteParameter::MakeText(2, r.keyword),
                               SqliteParameter::MakeInt(3, r.exact), SqliteParameter::MakeInt(4, r.like)});
    // "%" matches all seventy ids, so the limit of 50 applies as well; "none" matches nothing and
    // must still succeed with an empty list.
    const std::vector<std::vector<std::string>> searches = {
        {"oak"}, {"chair"}, {"Oak", "lamp"}, {"%"}, {"a"}, {"_a"}, {"desk 100%", "walnut chair", "oak table"}, {"none"}};
    for (const auto& words : searches) {
        std::string exact, like, expected;
        std::vector<SqliteParameter> params;
        // Parameters follow the order of the question marks: the plain words for the equality
        // half, then the words wrapped in "%" for the LIKE half.
        for (const std::string& w : words) {
            exact += std::string(exact.empty() ? "" : " OR ") + "Keyword = ?";
            params.push_back(SqliteParameter::MakeText(static_cast<int>(params.size()) + 1, w));
        }
        for (const std::string& w : words) {
            like += std::string(like.empty() ? "" : " OR ") + "Keyword LIKE ?";
            params.push_back(SqliteParameter::MakeText(static_cast<int>(params.size()) + 1, "%" + w + "%"));
        }
        SqliteReader r = plain.executereader(
            "SELECT ID AS Value, Sum(Weight) AS Rank FROM (SELECT ID, Keyword, ExactWeight AS Weight FROM TempKeywords "
            "WHERE " + exact + " UNION SELECT ID, Keyword, LikeWeight AS Weight FROM TempKeywords WHERE " + like +
                ") GROUP BY ID ORDER BY SUM(Weight) DESC LIMIT 50",
            params);
        while (r.read()) expected += r.getstring(0) + " ";
        r.close();
        SCOPED_TRACE(words.front());
        Pyx::DynamicArray<Pyx::PString, 13> list;
        for (const std::string& w : words) list.Add(P(w.c_str()));
        KVRInfoDynamicArray<KVRComponentInfo> found;
        ASSERT_TRUE(group.GetComponentsByKeywords(list, found));
        std::string got;
        for (uint32_t i = 0; i < found.GetCount(); ++i) got += std::to_string(found[i]->GetComponentID()) + " ";
        EXPECT_EQ(got, expected);
    }
    plain.close();
}

// Puts ids in numeric order, "20 9 " becoming "9 20 ". Each id must be followed by a space, as
// Search writes them, because the scan resumes one past it.
std::string Sorted(const std::string& ids) {
    std::vector<int> v;
    for (std::size_t at = 0; at < ids.size();) {
        const std::size_t end = ids.find(' ', at);
        v.push_back(std::stoi(ids.substr(at, end - at)));
        at = end + 1;
    }
    std::sort(v.begin(), v.end());
    std::string out;
    for (int i : v) out += std::to_string(i) + " ";
    return out;
}

// The odd keywords get ids 20 to 24. Each of the first four, used as a word, finds just its own
// row; "' OR ''='" would match everything if it became part of the SQL, but as bound text it is
// contained in no keyword.
TEST_F(KeywordSearch, HostileWordsAndKeywordsAreOnlyText) {
    const char* hostile[] = {"it's", "' OR 1=1 --", "'); DROP TABLE TempKeywords; --", "\"", "100%"};
    int id = 20;
    for (const char* k : hostile) ASSERT_TRUE(group.InsertTempKeyword(id++, P(k), 10, 1));
    ASSERT_TRUE(group.InsertTempKeyword(30, P("plain"), 10, 1));
    EXPECT_EQ(Q("SELECT 1"), "1");
    struct Case {
        const char* word;
        const char* ranked;
    } cases[] = {
        {"it's", "20 "},
        {"' OR 1=1 --", "21 "},
        {"'); DROP TABLE TempKeywords; --", "22 "},
        {"\"", "23 "},
        {"' OR ''='", ""},
        {"%", "20 21 22 23 24 30 "},  // a wildcard word matches every keyword, each by its like weight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::string got = Search({c.word});
        if (std::string(c.word) == "%") got = Sorted(got);  // equal ranks come in SQLite's order
        EXPECT_EQ(got, c.ranked);
    }
    // Every keyword is stored as given and the table is intact.
    std::unique_ptr<KVRDBRecordsetSQLite> rs(
        connection.ExecuteReader("SELECT count(*), sum(Keyword = 'it''s') FROM TempKeywords"));
    // The doubled quote is SQL's spelling of it's, and the sum adds 1 for each row where the
    // comparison holds.
    ASSERT_TRUE(rs && rs->Read());
    int count = 0, quoted = 0;
    rs->GetValueInt(0, count);
    rs->GetValueInt(1, quoted);
    // Five odd keywords and "plain".
    EXPECT_EQ(count, 6);
    EXPECT_EQ(quoted, 1);
    EXPECT_EQ(Q("SELECT count(*) FROM Components"), "70");
}

}  // namespace
