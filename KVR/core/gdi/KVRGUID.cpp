/*
 * Makes GUID texts from a replaceable random source: CreateGUID draws on the shared randomSource,
 * so a swap by SetRandomSource affects later calls throughout the process.
 */
#include "KVRGUID.h"

#include "Pyx/PyxBasis/PyxLog.h"

namespace {
velmora::platform::RandomSource randomSource = velmora::platform::SystemRandom;
}

Pyx::String KVRGUID::CreateGUID() {
    auto guid = velmora::platform::CreateGuid(randomSource);
    if (!guid) {
        // Looked up once, at the first failure.
        static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRGUID");
        log->OutputString(Pyx::LogClient::LevelError, u"CreateGUID: %hs", guid.status().message.c_str());
        return Pyx::String();
    }
    return Pyx::String(velmora::platform::GuidWideText(*guid).c_str());
}

void KVRGUID::SetRandomSource(velmora::platform::RandomSource source) {
    randomSource = source ? source : velmora::platform::SystemRandom;
}
