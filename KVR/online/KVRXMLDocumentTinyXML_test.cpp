/*
 * Checks the TinyXML-2 wrappers through the node interface by parsing small literal texts. The
 * tests cover node kinds and order, failed parses, the choice of encoding and the helpers that
 * read child elements by name. Each document is declared before the references taken from it, so
 * the wrappers are destroyed first, as they point into its tree.
 */
#include "KVR/online/KVRXMLDocumentTinyXML.h"

#include <gtest/gtest.h>

#include "KVR/online/KVROnline_testing.h"

namespace {

using kvronline_testing::N;
using kvronline_testing::P;

TEST(XMLDocument, NodesKindsAndWhiteSpace) {
    KVRXMLDocumentTinyXML doc;
    ASSERT_TRUE(doc.Init(Pyx::AnsiString("<!-- before --><a> spaced <!--c--><b x='1'/>tail</a>")));
    // The comment in front of the root is passed over: the root is the element a.
    auto root = doc.GetRootNode();
    ASSERT_TRUE(root);
    EXPECT_EQ(N(root->GetName()), "a");
    EXPECT_EQ(root->GetNodeType(), 1);
    auto text = root->GetFirstChild();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetNodeType(), 0);
    EXPECT_EQ(N(text->GetValue()), " spaced ");
    auto comment = text->GetNextSibling();
    EXPECT_EQ(comment->GetNodeType(), 2);
    auto b = comment->GetNextSibling();
    EXPECT_EQ(N(b->GetName()), "b");
    // The attribute x does not show up as a child, so b counts as empty.
    EXPECT_FALSE(b->GetFirstChild());
    auto tail = b->GetNextSibling();
    EXPECT_EQ(N(tail->GetValue()), "tail");
    EXPECT_FALSE(tail->GetNextSibling());
    // Two wrappers of one node are two objects.
    EXPECT_NE(root->GetFirstChild().Get(), root->GetFirstChild().Get());
    // The element helpers pass over text and comments.
    EXPECT_EQ(root->GetFirstChildElement().Get() ? N(root->GetFirstChildElement()->GetName()) : "", "b");
    // What follows b is only the text "tail", so there is no further element.
    EXPECT_FALSE(root->GetFirstChildElement()->GetNextSiblingElement());
}

TEST(XMLDocument, FailuresLeaveNoTreeAndSayWhy) {
    // The last text is well-formed but has no root element, so Init itself must refuse it and
    // supply a message.
    const char* bad[] = {"", "   ", "<a><b></a>", "<a>", "no xml", "<!-- only a comment -->"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        KVRXMLDocumentTinyXML doc;
        EXPECT_FALSE(doc.Init(Pyx::AnsiString(text)));
        EXPECT_FALSE(doc.GetRootNode());
        EXPECT_FALSE(doc.GetErrorMessage().empty());
    }
    // A partial tree never survives a failed parse.
    KVRXMLDocumentTinyXML doc;
    // The element ok is complete before the wrong end tag is met, so the parser has already built
    // nodes when it fails.
    EXPECT_FALSE(doc.Init(Pyx::AnsiString("<root><ok/><broken></root>")));
    EXPECT_FALSE(doc.GetRootNode());
}

// The value column shows the conversion: byte E9 becomes C3 A9 when read as Windows-1252, and
// undeclared C3 A9 becomes four bytes because each byte is taken as a character of its own.
TEST(XMLDocument, TextIsUtf8OnlyWhenTheDocumentSaysSo) {
    struct Case {
        const char* name;
        std::string text;
        std::string value;  // UTF-8 of the root's text
    } cases[] = {
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
        {"declared utf8, single quotes", "<?xml version='1.0' encoding='utf8'?><a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
        {"byte-order mark", "\xEF\xBB\xBF<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
        {"no declaration: Windows-1252", "<a>caf\xE9 \x80 \x93</a>", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9C"},
        {"declared Latin-1: Windows-1252", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "\xC3\xA9"},
        {"UTF-8 bytes undeclared read as 1252", "<a>\xC3\xA9</a>", "\xC3\x83\xC2\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVRXMLDocumentTinyXML doc;
        ASSERT_TRUE(doc.Init(c.text.data(), c.text.size()));
        EXPECT_EQ(N(doc.GetRootNode()->GetText()), c.value);
    }
}

TEST(XMLDocument, ValueHelpersReadChildElements) {
    KVRXMLDocumentTinyXML doc;
    ASSERT_TRUE(doc.Init(
        Pyx::AnsiString("<Settings><FileDownloadURL>http://h/files/</FileDownloadURL><UseLowerCase>TRUE</UseLowerCase>"
                        "<UseFileIDAsName>0</UseFileIDAsName><Empty/></Settings>")));
    auto root = doc.GetRootNode();
    Pyx::PString text;
    EXPECT_TRUE(root->GetValueString(P("FileDownloadURL"), text));
    EXPECT_EQ(N(text), "http://h/files/");
    // Element names are matched with their case.
    EXPECT_FALSE(root->GetValueString(P("filedownloadurl"), text));
    bool flag = false;
    EXPECT_TRUE(root->GetValueBool(P("UseLowerCase"), flag));
    EXPECT_TRUE(flag);
    // The flag is still true from the call before, so reading false proves that "0" was written to
    // it.
    EXPECT_TRUE(root->GetValueBool(P("UseFileIDAsName"), flag));
    EXPECT_FALSE(flag);
    NullType<Pyx::PString> nullable;
    // An element without text counts as no value: the call answers false and leaves the result
    // null.
    EXPECT_FALSE(root->GetValueNullTypeString(P("Empty"), nullable));
    EXPECT_TRUE(nullable.IsNull());
    EXPECT_TRUE(root->GetValueNullTypeString(P("FileDownloadURL"), nullable));
    EXPECT_EQ(N(nullable.GetValue()), "http://h/files/");
}

}  // namespace
