/*
 * Checks both functions against tables of inputs and exact outputs.
 */
#include "KVR/online/KVRFormText.h"

#include <gtest/gtest.h>

namespace {

TEST(FormText, EscapesOnlyWhatBreaksAForm) {
    // The accented letter is two UTF-8 bytes, so it yields two escapes, %C3%A9.
    const std::pair<std::string, std::string> cases[] = {
        {"12,40,7", "12,40,7"},
        {"DownloadManager:AssetClass=C", "DownloadManager:AssetClass%3DC"},
        {"a&b", "a%26b"},
        {"1+1 = 2%", "1%2B1%20%3D%202%25"},
        {"tab\there\nnew", "tab%09here%0Anew"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"path/to:file.kvr?x", "path/to:file.kvr?x"},
        {"", ""},
    };
    // EXPECT_EQ lets later rows run after a mismatch, and the streamed input names the failing
    // row.
    for (const auto& [in, out] : cases) EXPECT_EQ(KVRFormEscape(in), out) << in;
}

TEST(FormText, RedactsPasswordValues) {
    // "oldpassword=" stays because a key counts only at a field start, and "#frag" survives
    // because '#' ends the value.
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/a.jsp?user=ann&password=secret&x=1", "http://h/a.jsp?user=ann&password=***&x=1"},
        {"http://h/a.jsp?password=secret", "http://h/a.jsp?password=***"},
        {"user=ann&PassWord=secret", "user=ann&PassWord=***"},
        {"password=", "password=***"},
        {"http://h/a.jsp?oldpassword=keep&mypassword=keep", "http://h/a.jsp?oldpassword=keep&mypassword=keep"},
        {"http://h/a.jsp?password=a#frag", "http://h/a.jsp?password=***#frag"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KVRRedactAddress(in), out) << in;
}

}  // namespace
