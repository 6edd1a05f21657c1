// The page loader's reading of HTML: only what a page needs to run here.
//
// ScanHtml walks a document (bytes, as they came from outside) once and gives,
// in document order, the inline scripts to run and the sub-frames to load:
// - <script> elements without a "src" attribute whose "type" is absent, empty
//   or a JavaScript type ("text/javascript", "application/javascript",
//   "module" is not run); their text runs to the first "</script" followed by
//   a blank, "/" or ">", in any case. A script cut off by the end of the
//   document is not run, as in a browser.
// - <iframe> elements with a non-empty "src" attribute (character references
//   in attribute values decoded: &amp; &lt; &gt; &quot; &apos; &#N; &#xN;).
// Comments, <!DOCTYPE>, and the raw text of <style>, <textarea>, <title> and
// <xmp> hide what looks like tags inside them. Tag and attribute names ignore
// ASCII case. Nothing else of HTML is read. Any input is accepted; no read goes
// past the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cefstandin {

struct HtmlItem {
    enum class Kind { Script, Frame };
    Kind kind;
    std::string text;  // Script: the source; Frame: the "src" reference

    bool operator==(const HtmlItem&) const = default;
};

std::vector<HtmlItem> ScanHtml(std::string_view document);

}  // namespace cefstandin
