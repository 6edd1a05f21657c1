// The keyword search over the connection's TEMP table TempKeywords:
// (asset id, keyword, exact weight, like weight) rows that the home model
// fills, ranked for a list of search words. A row whose keyword equals a word
// scores its exact weight, one whose keyword contains a word (LIKE '%word%',
// so "%" and "_" in a word stay wildcards, ASCII letters match in any case)
// scores its like weight; equal (id, keyword, weight) rows count once; the
// 50 ids with the highest sums are read as records.
//
// Words and keywords are bound parameters. A ranking is always computed from
// the table as it is now: it is never served from the list cache, which is
// shared by every connection while the table belongs to one.
#include "KVR/database/KVRLocalQueryGroupReaders.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "KVRAssetInfo.h"

bool KVRLocalQueryGroupSQLite::CreateTempKeywords() {
    return connection_ && connection_->ExecuteSQL(
                              "CREATE TEMP TABLE TempKeywords( ID INTEGER NOT NULL, Keyword TEXT NOT NULL, "
                              "ExactWeight INTEGER NOT NULL, LikeWeight INTEGER NOT NULL)");
}

bool KVRLocalQueryGroupSQLite::InsertTempKeyword(int id, const Pyx::PString& keyword, int exactWeight,
                                                 int likeWeight) {
    return connection_ && connection_->ExecuteSQL("INSERT INTO TempKeywords VALUES(?, ?, ?, ?)",
                                                  {SqliteParameter::MakeInt(1, id),
                                                   SqliteParameter::MakeText(2, Pyx::Utf16ToUtf8(keyword.View())),
                                                   SqliteParameter::MakeInt(3, exactWeight),
                                                   SqliteParameter::MakeInt(4, likeWeight)});
}

bool KVRLocalQueryGroupSQLite::ClearTempKeywords() {
    return connection_ && connection_->ExecuteSQL("DELETE FROM TempKeywords");
}

namespace {

template <class Read>
bool ReadRanked(const KVRInfoDynamicArray<KVRValueInfo>& ranked, Read read) {
    for (uint32_t i = 0; i < ranked.GetCount(); ++i)
        if (!ranked[i] || !read(ranked[i]->GetValue())) return false;
    return true;
}

}  // namespace

template <class T>
bool KVRLocalQueryGroupSQLite::Ranking(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                       KVRInfoDynamicArray<T>& list) {
    std::vector<std::string> words;
    for (auto it = keywords.First(); !it.IsEnd(); ++it) words.push_back(Pyx::Utf16ToUtf8(it->View()));
    // No words, no question: nothing is asked of the database.
    if (words.empty() || !connection_) return false;

    std::string sql =
        "SELECT ID AS Value, Sum(Weight) AS Rank FROM (SELECT ID, Keyword, ExactWeight AS Weight FROM TempKeywords "
        "WHERE ";
    std::vector<SqliteParameter> params;
    int index = 1;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) sql += " OR ";
        sql += "Keyword = ?";
        params.push_back(SqliteParameter::MakeText(index++, words[i]));
    }
    sql += " UNION SELECT ID, Keyword, LikeWeight AS Weight FROM TempKeywords WHERE ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) sql += " OR ";
        sql += "Keyword LIKE ?";
        params.push_back(SqliteParameter::MakeText(index++, "%" + words[i] + "%"));
    }
    sql += ") GROUP BY ID ORDER BY SUM(Weight) DESC LIMIT " + std::to_string(kRankingLimit);

    static const Pyx::PString noListCaching(u"");
    KVRInfoDynamicArray<KVRValueInfo> ranked;
    if (!ReadInfoArrayBySQL(noListCaching, Pyx::AnsiString(sql.c_str()), ranked, params)) return false;
    return ReadRanked(ranked, [&](int id) {
        Pyx::AutoReference<T> record;
        bool found;
        if constexpr (std::is_same_v<T, KVRComponentInfo>) {
            found = GetComponentInfo(id, record);
        } else {
            found = GetMaterialInfo(id, record, 0, true);
        }
        if (found) list.Add(record);
        return found;
    });
}

bool KVRLocalQueryGroupSQLite::GetComponentsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                                       KVRInfoDynamicArray<KVRComponentInfo>& list) {
    return Ranking(keywords, list);
}

bool KVRLocalQueryGroupSQLite::GetMaterialsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                                      KVRInfoDynamicArray<KVRMaterialInfo>& list) {
    return Ranking(keywords, list);
}
