// Fuzz target: the home model's reading of a home file (KVRHome::LoadHome) over arbitrary
// bytes. Whatever loads must save and load back to the same home, and hold the objects
// that a reading of the file's whole tree finds (the load reads them as the parse meets
// them, without a tree of them).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <set>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "testing/FuzzScratch.h"

namespace {

const std::string& Folder() { return velmora::testing::FuzzScratchFolder("velmora-home-fuzz-", {"in.home", "out.home"}); }

// Positions are written with eight significant digits, which do not hold every float.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(a)) || (a != a && b != b); }

// `sameIds`: whether the ids count (a load gives an id held twice a fresh one).
bool SameObjects(const std::vector<KVRHomeObject>& a, const std::vector<KVRHomeObject>& b, bool sameIds = true) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((sameIds && a[i].id != b[i].id) || a[i].assetId != b[i].assetId || a[i].data != b[i].data ||
            a[i].materials != b[i].materials || a[i].flipped != b[i].flipped || a[i].name != b[i].name ||
            a[i].level != b[i].level || a[i].group != b[i].group || a[i].slots != b[i].slots || a[i].room != b[i].room)
            return false;
        for (int k = 0; k < 3; ++k)
            if (!Near(a[i].position[k], b[i].position[k])) return false;
        for (int k = 0; k < 4; ++k)
            if (!Near(a[i].turn[k], b[i].turn[k])) return false;
    }
    return true;
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static velmora::testing::NoSyncFileSystem noSync;
    static bool setUp = [] {
        Pyx::FileSystem::Set(&noSync);
        return true;
    }();
    (void)setUp;
    const std::string in = Folder() + "/in.home", out = Folder() + "/out.home";
    if (!WriteAll(in, data, size)) std::abort();
    KVRHome home;
    const KVRHomeLoadResult result = home.LoadHome(Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(in))), false, false, Pyx::PString(u""));
    if (result != KVRHomeFile::LoadOk && result != KVRHomeFile::LoadAssetsMissing) {
        if (result != KVRHomeFile::LoadError) std::abort();
        return 0;
    }
    // The objects of the file's whole tree.
    Pyx::ConfigParser parser;
    parser.SetEncodingByContent(true);
    parser.SetMaxFileBytes(KVRHomeFile::MaxFileBytes(true));
    KVRHome tree;
    if (parser.Parse(Pyx::Utf8ToUtf16(in).c_str()) != Pyx::ConfigParser::RES_OK || !KVRHomeFile::Read(*parser.GetConfig(), tree))
        std::abort();
    std::set<std::u16string> ids;
    for (const KVRHomeObject& object : tree.GetObjects()) ids.insert(object.id);
    if (!SameObjects(tree.GetObjects(), home.GetObjects(), ids.size() == tree.GetObjects().size())) std::abort();
    Pyx::PString outName(std::u16string_view(Pyx::Utf8ToUtf16(out)));
    if (home.SaveHome(outName) != KVRHomeFile::SaveOk) std::abort();
    KVRHome again;
    if (again.LoadHome(outName, false, false, Pyx::PString(u"")) != KVRHomeFile::LoadOk) std::abort();
    if (!SameObjects(again.GetObjects(), home.GetObjects()) || again.GetSaveFlags() != home.GetSaveFlags() ||
        again.GetCameraSnapshots() != home.GetCameraSnapshots())
        std::abort();
    for (int i = 0; i < KVRHomeData::kTextCount; ++i)
        if (again.GetHomeInfo().texts[i] != home.GetHomeInfo().texts[i]) std::abort();
    return 0;
}
