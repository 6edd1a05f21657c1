// The file a shared home is kept under in the home-share folder, one name for every step
// that fetches or opens one: the home's code as the home share writes it, and ".home"
// ("7JK2M4QX.home"). share-fetch keeps a fetched home there; a link that names the code
// opens it from there.
//
// KeptSharedHome also finds a home that an earlier version kept as "Shared<code>.home" or,
// fetched by its number, "Shared<number>.home".
#pragma once

#include <optional>
#include <string>

#include "Pyx/PyxBasis/PyxPString.h"

namespace velmora::ui {

// The code as the home share writes it (a typed one may use look-alikes, small letters and
// dashes); the code unchanged when it is no home code.
std::string WrittenHomeCode(const std::string& code);
// The file name (no folder) a shared home of this code is kept under.
std::string SharedHomeFileName(const std::string& code);
// The file of the home-share folder that holds the shared home of this code, when one does.
std::optional<Pyx::PString> KeptSharedHome(const std::string& code);

}  // namespace velmora::ui
