/*
 * Checks message boxes without showing a window: first the style arithmetic, then the hosts, then
 * the button labels. A scripted host catches the requests made while it lives; once it is gone,
 * the console host answers and its output is captured. Expected answers follow from the default
 * button wherever nothing has been scripted.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {
namespace {

TEST(MessageBox, DefaultAnswerIsTheDefaultButton) {
    struct Case {
        uint32_t style;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION | MB_TASKMODAL, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
        {MB_OK | MB_DEFBUTTON2, IDOK},
        {0xF, IDOK},                       // unknown buttons: OK
    };
    // The style is printed in hexadecimal, so a failing row can be read as flags.
    for (const auto& c : cases) EXPECT_EQ(DefaultAnswer(c.style), c.answer) << std::hex << c.style;
}

TEST(MessageBox, ScriptedAnswersAndRecord) {
    {
        ScriptedMessageBoxes boxes;
        // Only one answer is queued for two boxes. The first takes IDNO, though the default would
        // be IDYES; the second finds the script empty and gets its default, IDCANCEL.
        boxes.Answer(IDNO);
        EXPECT_EQ(MessageBox(u"Save changes?", u"Velmora", MB_YESNO | MB_ICONQUESTION, 0x1234), IDNO);
        EXPECT_EQ(MessageBox(u"Unable to start", u"Velmora", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
        // A snapshot: boxes shown later do not appear in it, so the count further down asks again.
        auto shown = boxes.Shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text, u"Save changes?");
        EXPECT_EQ(shown[0].caption, u"Velmora");
        EXPECT_EQ(shown[0].style, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(shown[0].owner, 0x1234u);
        EXPECT_EQ(shown[1].text, u"Unable to start");
        {
            ScriptedMessageBoxes inner;  // nests and restores the outer one
            MessageBox(u"inner", u"x", MB_OK);
        }
        MessageBox(u"outer again", u"x", MB_OK);
        // Two boxes from before plus the last one. The box shown inside the nested scope went to
        // the inner host and must not be counted here.
        EXPECT_EQ(boxes.Shown().size(), 3u);
    }
    // The console host: text on the error stream, default answer.
    ::testing::internal::CaptureStderr();
    // Both scripted hosts are gone by now, so the request falls through to the console host.
    EXPECT_EQ(MessageBox(u"Retry?", u"Fixwright", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fixwright: Retry?\n");
}

// A box's buttons in order with the answer each gives: the style's words, or the words the
// request names (an empty or missing word keeps the style's).
TEST(MessageBox, ButtonsTakeTheRequestsWords) {
    using Buttons = std::vector<std::pair<std::u16string, int>>;
    struct Case {
        uint32_t style;
        std::vector<std::u16string> labels;
        Buttons buttons;
    } cases[] = {
        {MB_OK, {}, {{u"OK", IDOK}}},
        {MB_YESNOCANCEL | MB_ICONWARNING, {u"Save", u"Don't save", u"Cancel"},
         {{u"Save", IDYES}, {u"Don't save", IDNO}, {u"Cancel", IDCANCEL}}},
        {MB_YESNO, {u"", u"Keep"}, {{u"Yes", IDYES}, {u"Keep", IDNO}}},
        {MB_OKCANCEL, {u"Go", u"Stop", u"unused"}, {{u"Go", IDOK}, {u"Stop", IDCANCEL}}},
        {0xF, {}, {{u"OK", IDOK}}},
    };
    for (const Case& c : cases) {
        Buttons got;
        // Label and answer are compared as pairs, so a replaced word that ended up on the wrong
        // button would fail.
        for (const MessageBoxButton& b : MessageBoxButtons(MessageBoxRequest{u"text", u"caption", c.style, 0, c.labels}))
            got.emplace_back(b.label, b.answer);
        EXPECT_EQ(got, c.buttons) << std::hex << c.style;
    }
    // The request's words reach the host with the request.
    ScriptedMessageBoxes boxes;
    boxes.Answer(IDNO);
    EXPECT_EQ(MessageBox(MessageBoxRequest{u"Save?", u"Velmora", MB_YESNOCANCEL, 0, {u"Save", u"Don't save"}}), IDNO);
    // The host gets the two labels as given, not padded to the three buttons of the style.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].labels, (std::vector<std::u16string>{u"Save", u"Don't save"}));
}

}  // namespace
}  // namespace velmora::platform
