// KVRGUID: new GUID texts for the user interface: 36 characters, lower-case
// hexadecimal in the groups 8-4-4-4-12, no braces. A GUID is made only from
// bytes the system's random source delivered; when it cannot deliver,
// CreateGUID logs the failure and answers the null text.
#pragma once

#include "Pyx/PyxBasis/PyxString.h"
#include "platform/Guid.h"

class KVRGUID {
public:
    static Pyx::String CreateGUID();

    // Tests only: the random source CreateGUID draws from (null: the system's).
    static void SetRandomSource(velmora::platform::RandomSource source);
};
