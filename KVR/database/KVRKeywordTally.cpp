/*
 * Sums weights per id in flat vectors linked by position: index_ leads from an id to its entry,
 * which heads a chain of the distinct keyword and weight pairs counted so far.
 */
#include "KVR/database/KVRKeywordTally.h"

#include <algorithm>

void KVRKeywordTally::Clear() {
    index_.clear();
    ids_.clear();
    tuples_.clear();
    text_.clear();
}

// Both Count calls share `text`, so a row's keyword is stored at most once.
void KVRKeywordTally::Add(int64_t id, std::string_view keyword, int64_t likeWeight, bool exact, int64_t exactWeight) {
    auto [at, fresh] = index_.try_emplace(id, static_cast<uint32_t>(ids_.size()));
    if (fresh) ids_.push_back({id, 0, kNone});
    Id& entry = ids_[at->second];
    uint32_t text = kNone;
    Count(entry, keyword, likeWeight, text);
    if (exact) Count(entry, keyword, exactWeight, text);
}

void KVRKeywordTally::Count(Id& entry, std::string_view keyword, int64_t weight, uint32_t& text) {
    for (uint32_t t = entry.tuples; t != kNone; t = tuples_[t].next) {
        const Tuple& seen = tuples_[t];
        if (seen.weight == weight && std::string_view(text_).substr(seen.text, seen.length) == keyword) return;
    }
    // Equal like and exact weights, say 4 and 4, never get here twice: the second returns above
    // and the sum grows by 4.
    if (text == kNone) {
        text = static_cast<uint32_t>(text_.size());
        text_.append(keyword);
    }
    tuples_.push_back({text, static_cast<uint32_t>(keyword.size()), weight, entry.tuples});
    entry.tuples = static_cast<uint32_t>(tuples_.size() - 1);
    entry.sum += weight;
}

// Sorting moves the entries, so the positions in index_ no longer fit afterwards.
std::vector<int64_t> KVRKeywordTally::Best(std::size_t limit) {
    const std::size_t n = std::min(limit, ids_.size());
    std::partial_sort(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(n), ids_.end(),
                      [](const Id& a, const Id& b) { return a.sum != b.sum ? a.sum > b.sum : a.id > b.id; });
    std::vector<int64_t> best;
    best.reserve(n);
    for (std::size_t i = 0; i < n; ++i) best.push_back(ids_[i].id);
    return best;
}
