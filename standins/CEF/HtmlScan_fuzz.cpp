// Pages come from anywhere: the scan must take any bytes, never read past
// them, and give only texts that lie in the page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "HtmlScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    for (const cefstandin::HtmlItem& item : cefstandin::ScanHtml(page)) {
        if (item.kind == cefstandin::HtmlItem::Kind::Script && page.find(item.text) == std::string_view::npos)
            std::abort();
        if (item.kind == cefstandin::HtmlItem::Kind::Frame && item.text.empty()) std::abort();
    }
    return 0;
}
