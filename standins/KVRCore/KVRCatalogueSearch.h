// The catalogue's keyword search, as the home model runs it over the local asset
// database. The keywords of the installed components live in their configuration files
// ("Component { Name = ...; Keywords = ...; }", file type 101): a search fills the query
// group's keyword table from them (ClearTempKeywords, then InsertTempKeyword for each
// keyword: exact weight 10, like weight 3; the component's name too, like weight 1, so a
// word of the name finds it), and asks the group for the best matches
// (GetComponentsByKeywords). Keywords and search words compare in lower case (ASCII).
// Main thread only (the keyword table belongs to the main connection).
#pragma once

#include <cstdint>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"

class KVRLocalQueryGroup;

struct KVRCatalogueHit {
    int32_t componentId = 0;
    Pyx::PString name;  // from its configuration file (empty when it has none)
};

// The name an installed component's configuration file gives it ("Component { Name = ...;
// }"); empty when it is not installed or has none. Main thread only.
Pyx::PString KVRComponentName(KVRLocalQueryGroup* group, int32_t componentId);

// The components matching `words`, best first (at most 50); false when nothing could be
// searched (no words, no database, or the search failed).
bool SearchCatalogue(KVRLocalQueryGroup* group, const std::vector<Pyx::PString>& words,
                     std::vector<KVRCatalogueHit>& hits);
