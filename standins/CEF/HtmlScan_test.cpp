/*
 * Checks ScanHtml against a table of small pages, each paired with the exact items expected from
 * it. Whole vectors are compared, so the kind, text, number and order of the items all count. S
 * and F build the expected script and frame items, which keeps each row short.
 */
#include "HtmlScan.h"

#include <gtest/gtest.h>

namespace {

using cefstandin::HtmlItem;
using cefstandin::ScanHtml;

HtmlItem S(const char* text) { return {HtmlItem::Kind::Script, text}; }
HtmlItem F(const char* src) { return {HtmlItem::Kind::Frame, src}; }

TEST(HtmlScan, ScriptsAndFramesInDocumentOrder) {
    struct Case {
        const char* name;
        const char* html;
        // Expected items in page order; an empty list means the scan must report nothing for the
        // page.
        std::vector<HtmlItem> items;
    };
    // In the row on references, the named ampersand and decimal 38 both become an ampersand and
    // hex 33 becomes the digit 3, so the source ends in b=2&c=3. A frame whose src is missing or
    // empty yields no item.
    const Case cases[] = {
        {"plain", "<html><body><script>a()</script><iframe src=x.html></iframe><script>b()</script>",
         {S("a()"), F("x.html"), S("b()")}},
        {"end tag in any case, with a blank", "<SCRIPT>a()</ScRiPt >", {S("a()")}},
        {"text that only looks like an end", "<script>x('</scripts>'); y('</script-ish')</script>",
         {S("x('</scripts>'); y('</script-ish')")}},
        {"tags inside a script are text", "<script>document.write('<iframe src=q>')</script>",
         {S("document.write('<iframe src=q>')")}},
        {"external and non-script types are not run",
         "<script src=a.js>ignored()</script><script type=text/template>t</script>"
         "<script type=module>m()</script><script type=' Text/JavaScript '>ok()</script><script type=\"\">e()</script>",
         {S("ok()"), S("e()")}},
        {"comments hide tags", "<!-- <script>hidden()</script> --><script>shown()</script>", {S("shown()")}},
        {"raw text elements hide tags",
         "<textarea><script>no()</script></textarea><title><iframe src=t></title><style>a{}</style><script>yes()</script>",
         {S("yes()")}},
        {"cut-off script is not run", "<script>never()", {}},
        {"cut-off comment ends the page", "<script>a()</script><!-- <script>b()</script>", {S("a()")}},
        {"attribute forms and references",
         "<iframe title='a>b' src=\"p.html?a=1&amp;b=2&#38;c=&#x33;\"></iframe><iframe src='q'><iframe SRC = r >"
         "<iframe src=''><iframe>",
         {F("p.html?a=1&b=2&c=3"), F("q"), F("r")}},
        {"the first of a repeated attribute counts", "<iframe src=a src=b>", {F("a")}},
        {"not a tag", "a < b; <3 <script>s()</script>", {S("s()")}},
        {"doctype and end tags are passed over", "<!DOCTYPE html></p><script>s()</script>", {S("s()")}},
        {"tag cut off", "<iframe src='never", {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the name tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(ScanHtml(c.html), c.items) << c.name;
}

}  // namespace
