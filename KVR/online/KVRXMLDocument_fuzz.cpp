// Replies of the web service are parsed as XML documents: any bytes must either
// fail cleanly or give a tree that can be walked to its end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVR/online/KVRXMLDocumentTinyXML.h"

namespace {
// Visits every node (bounded by the tree itself) and reads its texts.
std::size_t Walk(const Pyx::AutoReference<KVRXMLNode>& first, int depth) {
    std::size_t n = 0;
    for (auto node = first; node; node = node->GetNextSibling()) {
        ++n;
        n += node->GetName().Length() > 0 ? 0 : 0;
        if (node->GetNodeType() > 2 || node->GetNodeType() < 0) std::abort();
        if (depth < 10000) n += Walk(node->GetFirstChild(), depth + 1);
    }
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KVRXMLDocumentTinyXML doc;
    const bool ok = doc.Init(reinterpret_cast<const char*>(data), size);
    auto root = doc.GetRootNode();
    if (ok != static_cast<bool>(root)) std::abort();
    if (!ok && doc.GetErrorMessage().empty()) std::abort();
    if (root) {
        Walk(root, 0);
        Pyx::PString text;
        root->GetValueString(Pyx::PString(u"File"), text);
    }
    return 0;
}
