// Fuzz target: Pyx::ConfigParser::Parse over arbitrary bytes.
//
// The first byte chooses how the rest reaches the parser: 0 as a plain file, 1 packed into a
// "CFIL" block file, 2 packed into a "ZFIL" block file, 3 behind a "CFIL" or "ZFIL" header as
// raw blocks (so the block decoders see arbitrary payloads). Whatever parses must also save,
// and the saved file must parse back to a tree of the same shape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "testing/FuzzScratch.h"

namespace {

const std::string& Folder() { return velmora::testing::FuzzScratchFolder("velmora-config-fuzz-", {"config.txt", "saved.txt"}); }

void WriteBytes(const std::u16string& path, const uint8_t* data, size_t size, uint32_t mode, int type) {
    Pyx::File f;
    f.SetBlockType(type);
    if (f.Open(path.c_str(), mode) != 0) std::abort();
    if (size) f.Write(data, 1, size);
    f.Close();
}

// Names, kinds and values of a tree. Floats count by their written text: eight digits do
// not hold every float, but a float read from its text is written as that text again.
std::string Shape(const Pyx::ConfigData& node) {
    std::string out = node.GetName().IsNull() ? "~" : Pyx::N(node.GetName().View());
    out += "/" + std::to_string(node.GetKind()) + ":";
    switch (node.GetKind()) {
    case Pyx::ConfigData::KindInt: out += std::to_string(static_cast<int>(node)); break;
    case Pyx::ConfigData::KindString: out += Pyx::N(static_cast<const Pyx::PString&>(node).View()); break;
    case Pyx::ConfigData::KindBinary: out.append(reinterpret_cast<const char*>(node.GetBinary()), node.GetArrayCount()); break;
    case Pyx::ConfigData::KindFloat: out += Pyx::N(Pyx::FloatToText(static_cast<float>(node))); break;
    case Pyx::ConfigData::KindFloatArray:
        for (int i = 0; i < node.GetArrayCount(); ++i) out += Pyx::N(Pyx::FloatToText(node.GetFloatArray()[i])) + ",";
        break;
    case Pyx::ConfigData::KindIntArray:
        for (int i = 0; i < node.GetArrayCount(); ++i) out += std::to_string(node.GetIntArray()[i]) + ",";
        break;
    case Pyx::ConfigData::KindStringArray:
        for (int i = 0; i < node.GetArrayCount(); ++i) out += Pyx::N(node.GetPStringArray()[i].View()) + ",";
        break;
    default: out += std::to_string(node.GetArrayCount()); break;
    }
    out += "{";
    for (int i = 0; i < node.GetChildCount(); ++i) out += Shape(node[i]) + ";";
    return out + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        Pyx::LogClient::disabled = true;
        Pyx::FileSystem::Set(new velmora::testing::NoSyncFileSystem());
        return true;
    }();
    (void)once;
    const std::u16string path = Pyx::W(Folder() + "/config.txt");
    const std::u16string saved = Pyx::W(Folder() + "/saved.txt");
    int how = size ? data[0] % 4 : 0;
    const uint8_t* body = size ? data + 1 : data;
    size_t length = size ? size - 1 : 0;
    switch (how) {
    case 0: WriteBytes(path, body, length, Pyx::File::kWritePlain | Pyx::File::kCreate, 1); break;
    case 1: WriteBytes(path, body, length, Pyx::File::kWriteCompressed | Pyx::File::kCreate, Pyx::File::kBlockBytePair); break;
    case 2: WriteBytes(path, body, length, Pyx::File::kWriteCompressed | Pyx::File::kCreate, Pyx::File::kBlockZip); break;
    default: {
        std::vector<uint8_t> file = {'C', 'F', 'I', 'L', 1, 1, 0, 0, 0, 0, 0, 0};
        if (data[0] & 4) file[0] = 'Z';
        // The stated length: the next two bytes of the input, or the length of the rest.
        uint32_t stated = static_cast<uint32_t>(length);
        if ((data[0] & 8) && length >= 2) {
            stated = body[0] | (body[1] << 8);
            body += 2;
            length -= 2;
        }
        for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<uint8_t>(stated >> (8 * i));
        file.insert(file.end(), body, body + length);
        WriteBytes(path, file.data(), file.size(), Pyx::File::kWritePlain | Pyx::File::kCreate, 1);
        break;
    }
    }

    Pyx::ConfigParser parser;
    if (parser.Parse(path.c_str()) != 0) return 0;
    if (!parser.Save(saved.c_str())) std::abort();
    Pyx::ConfigParser again;
    if (again.Parse(saved.c_str()) != 0) std::abort();
    // The roots are named after their files; their children must match.
    const Pyx::ConfigData& a = *parser.GetConfig();
    const Pyx::ConfigData& b = *again.GetConfig();
    if (a.GetChildCount() != b.GetChildCount()) std::abort();
    for (int i = 0; i < a.GetChildCount(); ++i)
        if (Shape(a[i]) != Shape(b[i])) std::abort();
    return 0;
}
