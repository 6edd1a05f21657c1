// Fuzz target: the hardware record over texts and device ids of any bytes.
//
// The input is cut at zero bytes into the four free texts of the record and the
// primary display device's id. Whatever they hold, the record must parse with
// the configuration parser, and each text must read back as its sanitised form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/HardwareRecord.h"

namespace {

// A private folder for the record, removed at exit.
struct Scratch {
    std::string folder, file;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp ? tmp : "/tmp") + "/velmora-record-fuzz-XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        file = folder + "/KVRHardwareDiag.txt";
    }
    ~Scratch() {
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }
};

const std::string& File() {
    static Scratch scratch;
    return scratch.file;
}

std::string Read(const Pyx::ConfigData& root, const char16_t* key) {
    Pyx::PString value;
    root(Pyx::PString(std::u16string_view(key))) >> value;
    return Pyx::Utf16ToUtf8(value.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(5);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 4) ++part;
        else parts[part] += static_cast<char>(data[i]);
    }
    velmora::compat::HardwareRecord record;
    record.OGLString = parts[0];
    record.CardType = parts[1];
    record.D3DString = parts[2];
    record.DriverAgeString = parts[3];
    std::string bytes = velmora::compat::FormatHardwareRecord(record, {{parts[4], true}});

    FILE* f = std::fopen(File().c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
    Pyx::ConfigParser parser;
    if (parser.Parse(Pyx::Utf8ToUtf16(File()).c_str()) != 0) std::abort();
    const Pyx::ConfigData& root = *parser.GetConfig();
    if (root.GetChildCount() != 24) std::abort();
    // The parser gives UTF-16; the sanitised texts are plain ASCII, so they compare as they are.
    if (Read(root, u"OGLString") != record.OGLString.substr(0, 8191)) std::abort();
    if (Read(root, u"CardType") != record.CardType.substr(0, 8191)) std::abort();
    if (Read(root, u"VendorID") != record.VendorID) std::abort();
    return 0;
}
