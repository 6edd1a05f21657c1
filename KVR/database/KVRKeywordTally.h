// KVRKeywordTally: the arithmetic of a keyword ranking over the rows that
// match it. Each matching row (id, keyword, like weight, exact weight, whether
// the keyword equals a search word) counts (id, keyword, like weight), and
// (id, keyword, exact weight) too when its keyword equals a word; an equal
// (id, keyword, weight) counts once, as in a SQL UNION of the two halves.
// Best gives the ids of the highest sums, highest first, and of equal sums the
// higher id first: the order SQLite gives the ranking's
// "GROUP BY ID ORDER BY SUM(Weight) DESC LIMIT n".
//
// Clear empties the tally and keeps its memory, so that a tally kept from
// search to search touches no fresh pages (a search over 500,000 keywords
// otherwise pays thousands of page faults for memory it had a moment before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KVRKeywordTally {
public:
    void Clear();
    void Add(int64_t id, std::string_view keyword, int64_t likeWeight, bool exact, int64_t exactWeight);
    // Reorders the tally; Clear before the next search.
    std::vector<int64_t> Best(std::size_t limit);

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Id {
        int64_t id;
        int64_t sum;
        uint32_t tuples;  // its newest (keyword, weight), the others chained by Tuple::next
    };
    struct Tuple {
        uint32_t text, length;  // the keyword, in text_
        int64_t weight;
        uint32_t next;
    };
    // Counts (keyword, weight) for the id unless it counts already; `text` is
    // where this row's keyword is kept (kNone: not yet).
    void Count(Id& entry, std::string_view keyword, int64_t weight, uint32_t& text);

    std::unordered_map<int64_t, uint32_t> index_;  // id -> ids_
    std::vector<Id> ids_;
    std::vector<Tuple> tuples_;
    std::string text_;
};
