// The keyword search over the connection's TEMP table TempKeywords:
// (asset id, keyword, exact weight, like weight) rows that the home model
// fills, ranked for a list of search words. A row whose keyword equals a word
// scores its exact weight, one whose keyword contains a word (LIKE '%word%',
// so "%" and "_" in a word stay wildcards, ASCII letters match in any case)
// scores its like weight; equal (id, keyword, weight) rows count once; the
// 50 ids with the highest sums are read as records.
//
// The ranking is the answer of
//   SELECT ID AS Value, Sum(Weight) AS Rank FROM (SELECT ID, Keyword,
//   ExactWeight AS Weight FROM TempKeywords WHERE Keyword = 'w1' OR ...
//   UNION SELECT ID, Keyword, LikeWeight AS Weight FROM TempKeywords WHERE
//   Keyword LIKE '%w1%' OR ...) GROUP BY ID ORDER BY SUM(Weight) DESC LIMIT 50
// with its ties in SQLite's order, computed in one pass over the table: a
// keyword that equals a word also contains it, so the rows that contain a word
// are all the rows either half reads, and the group's KVRKeywordTally does the
// UNION, GROUP BY and ORDER BY without SQLite's temporary b-trees and sorts,
// which cost more than the pass itself. The tally is kept (under barrierLQG)
// from search to search.
//
// Words and keywords are bound parameters. A ranking is always computed from
// the table as it is now: it is never served from the list cache, which is
// shared by every connection while the table belongs to one.
#include "KVR/database/KVRLocalQueryGroupReaders.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "KVRAssetInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

template <class T>
bool KVRLocalQueryGroupSQLite::Ranking(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                       KVRInfoDynamicArray<T>& list) {
    std::vector<std::string> words;
    for (auto it = keywords.First(); !it.IsEnd(); ++it) words.push_back(Pyx::Utf16ToUtf8(it->View()));
    // No words, no question: nothing is asked of the database.
    if (words.empty() || !connection_) return false;

    std::string sql = "SELECT ID, Keyword, LikeWeight, ExactWeight, ";
    std::vector<SqliteParameter> params;
    for (std::size_t i = 0; i < words.size(); ++i) {
        sql += i ? " OR Keyword = ?" : "Keyword = ?";
        params.push_back(SqliteParameter::MakeText(static_cast<int>(params.size()) + 1, words[i]));
    }
    sql += " FROM TempKeywords WHERE ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        sql += i ? " OR Keyword LIKE ?" : "Keyword LIKE ?";
        params.push_back(SqliteParameter::MakeText(static_cast<int>(params.size()) + 1, "%" + words[i] + "%"));
    }

    std::vector<int64_t> ranked;
    {
        KVRDatabaseDetail::BarrierGuard guard;
        std::unique_ptr<KVRDBRecordsetSQLite> rs(connection_->ExecuteReader(Pyx::AnsiString(sql.c_str()), params));
        if (!rs) return false;
        try {
            keywordTally_.Clear();
            const SqliteReader& row = rs->Raw();
            while (rs->Read())
                keywordTally_.Add(row.getint64(0), row.gettext(1), row.getint64(2), row.getint32(4) != 0,
                                  row.getint64(3));
            ranked = keywordTally_.Best(kRankingLimit);
        } catch (const std::exception&) {
            KVRDatabaseDetail::TellCoreReadFailed();
            return false;
        }
    }
    for (int64_t id : ranked) {
        Pyx::AutoReference<T> record;
        bool found;
        if constexpr (std::is_same_v<T, KVRComponentInfo>) {
            found = GetComponentInfo(static_cast<int>(id), record);
        } else {
            found = GetMaterialInfo(static_cast<int>(id), record, 0, true);
        }
        if (!found) return false;
        list.Add(record);
    }
    return true;
}

bool KVRLocalQueryGroupSQLite::GetComponentsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                                       KVRInfoDynamicArray<KVRComponentInfo>& list) {
    return Ranking(keywords, list);
}

bool KVRLocalQueryGroupSQLite::GetMaterialsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                                      KVRInfoDynamicArray<KVRMaterialInfo>& list) {
    return Ranking(keywords, list);
}
