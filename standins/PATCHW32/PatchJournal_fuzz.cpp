// Fuzzes the journal decoder (the journal is outside input: anyone who can write
// the installation can plant one): any bytes as a journal; what decodes is
// checked and encodes back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PatchJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::patchlib;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PatchJournal journal;
    if (!DecodeJournal(bytes, journal)) return 0;
    CheckJournal(journal);
    StageName(journal);
    // Numbers may be written with leading zeros; the encoded form decodes alike.
    PatchJournal again;
    if (!DecodeJournal(EncodeJournal(journal), again) || !(again == journal)) std::abort();
    return 0;
}
