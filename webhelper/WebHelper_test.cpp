// webhelper as the browser runtime runs it: a real renderer sub-process,
// pages from a loopback web server or from files, process messages back over
// the channel socket.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CefBrowserHost.h"
#include "OriginAllowList.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

using cefstandin::BrowserHost;
using cefstandin::HostMessage;
using velmora::platform::RegistryRoot;
using velmora::platform::RegistryStore;
using velmora::webhelper::kAllowedOriginsValue;
using velmora::webhelper::kSettingsKey;

// A web server on loopback serving fixed pages; pages are set before Start.
class PageServer {
public:
    PageServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }
    ~PageServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    void Start() {
        server_.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            auto it = pages_.find(request.path);
            if (it == pages_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(it->second, "text/html; charset=utf-8");
        });
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return origin() + path; }
    void Set(const std::string& path, const std::string& html) { pages_[path] = html; }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::map<std::string, std::string> pages_;
};

std::unique_ptr<BrowserHost> StartHost(BrowserHost::Options options = {WEBHELPER_PROGRAM}) {
    auto host = BrowserHost::Start(options);
    EXPECT_TRUE(host) << host.status().message;
    if (!host) return nullptr;
    EXPECT_TRUE(host.value()->CreateBrowser(7));
    return std::move(host.value());
}

// The texts of the "UIMessage" messages received, after checking their form.
std::vector<std::u16string> UITexts(const std::vector<HostMessage>& messages) {
    std::vector<std::u16string> texts;
    for (const HostMessage& m : messages) {
        EXPECT_EQ(m.name, u"UIMessage");
        EXPECT_EQ(m.browserId, 7u);
        EXPECT_EQ(m.arguments.size(), 1u);
        const std::u16string* text = m.arguments.empty() ? nullptr : std::get_if<std::u16string>(&m.arguments[0]);
        EXPECT_NE(text, nullptr) << "argument 0 is not a string";
        texts.push_back(text ? *text : u"<not a string>");
    }
    return texts;
}

std::string Script(const std::string& code) { return "<script>" + code + "</script>"; }

std::u16string Repeat(const std::u16string& unit, std::size_t times) {
    std::u16string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

struct PageCase {
    std::string name;
    std::string html;  // "%B%" stands for the other server's origin
    std::vector<std::u16string> expected;
    uint32_t frames;
    uint32_t scriptErrors;
};

class WebHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        allowed_.Start();
        other_.Start();
    }
    void Allow(const std::string& origins) {
        ASSERT_EQ(RegistryStore(folders_.registry())
                      .SetString(RegistryRoot::CurrentUser, kSettingsKey, kAllowedOriginsValue,
                                 std::u16string(origins.begin(), origins.end())),
                  velmora::platform::RegStatus::Ok);
    }

    velmora::testing::ScopedFolders folders_;
    PageServer allowed_;
    PageServer other_;
};

TEST_F(WebHelperTest, PagesPostTheirTextsToTheHost) {
    Allow(allowed_.origin());
    const std::vector<PageCase> cases = {
        {"text", Script("PostKVRMessage('hello, host')"), {u"hello, host"}, 1, 0},
        {"result of a call with a text",
         Script("var r = PostKVRMessage('x'); PostKVRMessage('result ' + r + ' ' + typeof r)"),
         {u"x", u"result true boolean"}, 1, 0},
        {"no argument: false and nothing sent",
         Script("var r = PostKVRMessage(); PostKVRMessage('result ' + r + ' ' + typeof r)"),
         {u"result false boolean"}, 1, 0},
        {"only the first of several arguments", Script("PostKVRMessage('first', 'second', 3)"), {u"first"}, 1, 0},
        {"non-text arguments as their text",
         Script("PostKVRMessage(42); PostKVRMessage(-0.5); PostKVRMessage(1e21); PostKVRMessage(true);"
                "PostKVRMessage(null); PostKVRMessage(undefined); PostKVRMessage({a: 1}); PostKVRMessage([1, 'b']);"
                "PostKVRMessage({toString: function () { return 'own text'; }});"
                "PostKVRMessage({toString: function () { throw new Error('no text'); }});"
                "PostKVRMessage('after')"),
         {u"42", u"-0.5", u"1e+21", u"true", u"null", u"undefined", u"[object Object]", u"1,b", u"own text", u"",
          u"after"},
         1, 0},
        {"non-ASCII text",
         "<meta charset=utf-8>" + Script("PostKVRMessage('Grüße, 日本語, \xF0\x9F\x98\x80');"
                                         "PostKVRMessage('\\uD83D\\uDE00 \\u00e9 lone \\uD800 end')"),
         {u"Grüße, 日本語, \U0001F600", u"\U0001F600 é lone \xD800 end"}, 1, 0},
        {"1 MB text", Script("PostKVRMessage('ab\\uD83D\\uDE00'.repeat(262144))"), {Repeat(u"ab\U0001F600", 262144)},
         1, 0},
        {"a page's own value of the name stays",
         Script("PostKVRMessage = function (t) { return 'mine'; };") + Script("PostKVRMessage('kept')"), {}, 1, 0},
        {"a fresh function on the next page", Script("PostKVRMessage('fresh')"), {u"fresh"}, 1, 0},
        {"script throwing before the call",
         Script("throw new Error('before')") + Script("PostKVRMessage('after a throw')"), {u"after a throw"}, 1, 1},
        {"script throwing after the call",
         Script("PostKVRMessage('sent'); throw new Error('after')") + Script("PostKVRMessage('next script')"),
         {u"sent", u"next script"}, 1, 1},
        {"script that does not compile",
         Script("PostKVRMessage('never' ") + Script("PostKVRMessage('compiled')"), {u"compiled"}, 1, 1},
        {"runaway recursion", Script("function f() { return f() + 1; } f()") + Script("PostKVRMessage('survived')"),
         {u"survived"}, 1, 1},
        {"call caught in the page", Script("try { PostKVRMessage('in try'); null.x; } catch (e) { PostKVRMessage('caught'); }"),
         {u"in try", u"caught"}, 1, 0},
        {"the global object as window and self",
         Script("window.PostKVRMessage('via window'); self.PostKVRMessage(typeof window + ' ' + (window === this) +"
                " ' ' + (self === window) + ' ' + (window.window === window))"),
         {u"via window", u"object true true true"}, 1, 0},
        {"sub-frames: same origin posts, other origin has no function",
         Script("PostKVRMessage('main')") + "<iframe src=\"%B%/frame\"></iframe><iframe src='/same'></iframe>",
         {u"main", u"same-origin frame"}, 3, 1},
    };
    other_.Set("/frame", Script("PostKVRMessage('from another origin')") +
                             Script("if (typeof PostKVRMessage !== 'undefined') throw 0;"));
    allowed_.Set("/same", Script("PostKVRMessage('same-origin frame')"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string html = cases[i].html;
        for (std::size_t at = html.find("%B%"); at != std::string::npos; at = html.find("%B%"))
            html.replace(at, 3, other_.origin());
        allowed_.Set("/case" + std::to_string(i), html);
    }
    auto host = StartHost();
    ASSERT_TRUE(host);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto loaded = host->Load(7, allowed_.Url("/case" + std::to_string(i)));
        ASSERT_TRUE(loaded) << loaded.status().message;
        EXPECT_EQ(loaded->failure, u"");
        EXPECT_EQ(loaded->frames, cases[i].frames);
        EXPECT_EQ(loaded->scriptErrors, cases[i].scriptErrors);
        const std::vector<std::u16string> texts = UITexts(host->TakeMessages());
        ASSERT_EQ(texts.size(), cases[i].expected.size());
        for (std::size_t k = 0; k < texts.size(); ++k) {
            EXPECT_EQ(texts[k].size(), cases[i].expected[k].size()) << "message " << k;
            EXPECT_TRUE(texts[k] == cases[i].expected[k]) << "message " << k;
        }
    }
    // A page of another origin as the main frame has no function either.
    auto foreign = host->Load(7, other_.Url("/frame"));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->scriptErrors, 1u);
    EXPECT_TRUE(host->TakeMessages().empty());
    // A page that cannot be fetched is reported, and the renderer goes on.
    auto missing = host->Load(7, allowed_.Url("/missing"));
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->failure, u"");
    ASSERT_TRUE(host->Load(7, allowed_.Url("/case0")));
    EXPECT_EQ(UITexts(host->TakeMessages()), std::vector<std::u16string>{u"hello, host"});
    auto code = host->Shutdown();
    ASSERT_TRUE(code) << code.status().message;
    EXPECT_EQ(*code, 0);
}

TEST_F(WebHelperTest, WithoutTheSettingOnlyTheInstalledInterfacePagesGetTheFunction) {
    // The interface's pages lie in "UI" beside the program (the test's application folder).
    const std::filesystem::path pages = folders_.app() / "UI";
    velmora::testing::WriteFile(pages / "ui page.html", Script("PostKVRMessage('from the interface')"));
    velmora::testing::WriteFile(pages / "framing.html", "<iframe src='ui%20page.html'></iframe>");
    velmora::testing::WriteFile(folders_.documents() / "saved.html", Script("PostKVRMessage('any local file')"));
    allowed_.Set("/page", Script("PostKVRMessage('from the web')"));
    auto host = StartHost();
    ASSERT_TRUE(host);

    auto fromFile = host->Load(7, "file://" + (pages / "ui%20page.html").string());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->failure, u"");
    EXPECT_EQ(UITexts(host->TakeMessages()), std::vector<std::u16string>{u"from the interface"});
    // A local page frames a local page.
    auto framing = host->Load(7, "file://" + (pages / "framing.html").string());
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->frames, 2u);
    EXPECT_EQ(UITexts(host->TakeMessages()), std::vector<std::u16string>{u"from the interface"});
    // Another local file loads but gets no function.
    auto saved = host->Load(7, "file://" + (folders_.documents() / "saved.html").string());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->failure, u"");
    EXPECT_EQ(saved->scriptErrors, 1u);
    EXPECT_TRUE(host->TakeMessages().empty());
    // Links in the interface's folder: a page opened through one lies where the
    // link leads, and only one inside the folder gets the function.
    std::filesystem::create_symlink(folders_.documents() / "saved.html", pages / "link.html");
    std::filesystem::create_directory_symlink(folders_.documents(), pages / "docs");
    velmora::testing::WriteFile(folders_.documents().parent_path() / "above.html", Script("PostKVRMessage('above')"));
    std::filesystem::create_symlink(pages / "ui page.html", pages / "alias.html");
    for (const char* page : {"link.html", "docs/saved.html", "docs/../above.html"}) {
        auto through = host->Load(7, "file://" + (pages / page).string());
        ASSERT_TRUE(through);
        EXPECT_EQ(through->failure, u"") << page;
        EXPECT_EQ(through->scriptErrors, 1u) << page;
        EXPECT_TRUE(host->TakeMessages().empty()) << page;
    }
    ASSERT_TRUE(host->Load(7, "file://" + (pages / "alias.html").string()));
    EXPECT_EQ(UITexts(host->TakeMessages()), std::vector<std::u16string>{u"from the interface"});

    auto fromWeb = host->Load(7, allowed_.Url("/page"));
    ASSERT_TRUE(fromWeb);
    EXPECT_EQ(fromWeb->scriptErrors, 1u);  // PostKVRMessage is not defined there
    EXPECT_TRUE(host->TakeMessages().empty());
    auto code = host->Shutdown();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// A web page's frame of a local file is never loaded, whatever the allow-list says.
TEST_F(WebHelperTest, AWebPageCannotFrameALocalFile) {
    const std::filesystem::path ui = folders_.app() / "UI" / "bridge.html";
    velmora::testing::WriteFile(ui, Script("PostKVRMessage('local frame')"));
    Allow("file:// " + allowed_.origin());
    allowed_.Set("/framer", Script("PostKVRMessage('web page')") + "<iframe src=\"file://" + ui.string() +
                                "\"></iframe><iframe src=\"file://localhost" + ui.string() + "\"></iframe>");
    auto host = StartHost();
    ASSERT_TRUE(host);
    auto loaded = host->Load(7, allowed_.Url("/framer"));
    ASSERT_TRUE(loaded) << loaded.status().message;
    EXPECT_EQ(loaded->frames, 1u);
    EXPECT_EQ(UITexts(host->TakeMessages()), std::vector<std::u16string>{u"web page"});
    auto code = host->Shutdown();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// The host keeps a page's messages within its bounds of number and memory, the newest
// ones, and the load says how many went.
TEST_F(WebHelperTest, TheHostKeepsTheNewestMessagesWithinItsBounds) {
    Allow(allowed_.origin());
    allowed_.Set("/many", Script("for (var i = 0; i < 8; ++i) PostKVRMessage('m' + i)"));
    allowed_.Set("/large", Script("for (var i = 0; i < 4; ++i) PostKVRMessage(i + 'x'.repeat(999))"));
    BrowserHost::Options options{WEBHELPER_PROGRAM};
    options.maxKeptMessages = 5;
    options.maxKeptBytes = 5000;  // two texts of 1,000 code units and their bookkeeping, not three
    auto host = StartHost(options);
    ASSERT_TRUE(host);

    auto many = host->Load(7, allowed_.Url("/many"));
    ASSERT_TRUE(many) << many.status().message;
    EXPECT_EQ(many->droppedMessages, 3u);
    EXPECT_EQ(UITexts(host->TakeMessages()), (std::vector<std::u16string>{u"m3", u"m4", u"m5", u"m6", u"m7"}));

    auto large = host->Load(7, allowed_.Url("/large"));
    ASSERT_TRUE(large) << large.status().message;
    EXPECT_EQ(large->droppedMessages, 2u);
    std::vector<std::u16string> texts = UITexts(host->TakeMessages());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"2" + std::u16string(999, u'x'));
    EXPECT_EQ(texts[1], u"3" + std::u16string(999, u'x'));

    // Taken messages free the room again.
    auto again = host->Load(7, allowed_.Url("/many"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->droppedMessages, 3u);
    EXPECT_EQ(host->TakeMessages().size(), 5u);
    auto code = host->Shutdown();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST(WebHelperProcess, ExitCodesByProcessType) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{}, 255},                                  // the browser process: the entry answers -1
        {{"--type=gpu-process"}, 0},                // nothing to do here
        {{"--type=renderer"}, 1},                   // no channel to connect to
        {{"--type=renderer", "--channel-socket=/nonexistent/socket"}, 1},
    };
    for (const Case& c : cases) {
        auto process = velmora::platform::Process::Start(WEBHELPER_PROGRAM, c.arguments);
        ASSERT_TRUE(process) << process.status().message;
        auto code = process->Wait(std::chrono::seconds(60));
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, c.exitCode) << (c.arguments.empty() ? "" : c.arguments.back());
    }
}

}  // namespace
