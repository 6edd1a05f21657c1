// The internet test's dialog closed while its worker waits on a proxy that
// never answers: Close returns after its wait, and the worker, ending later on
// its own, touches nothing of the dialog's and posts nothing more.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherInternetTest.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using namespace std::chrono_literals;

TEST(InternetTestThreads, ClosingWhileTheWorkerWaitsLeavesItNothingOfTheDialogs) {
    testing::ScopedFolders folders;
    // A proxy that takes connections and never answers.
    int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), n), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &n);

    InternetTestSettings s;
    s.serverHost = u"1.2.3";  // no address: the route and server steps fail at once
    s.publicHosts = {};
    s.receiveTimeout = 3s;
    s.closeWait = 50ms;
    s.system.hostName = [] { return std::optional<std::string>("localhost"); };
    s.browser.temp = folders.temp();
    platform::WindowBus bus;
    std::shared_ptr<InternetTestRun> run;
    {
        auto model = std::make_unique<InternetTestDialogModel>(bus, s, 2, Pyx::W("127.0.0.1:" + std::to_string(ntohs(a.sin_port))));
        auto self = bus.CreateWindow(u"#32770", u"test", [&](const platform::WindowMessage& m) { return model->OnMessage(m) ? 1 : 0; });
        ASSERT_TRUE(self.ok());
        model->Open(*self);
        // Row 10, the launcher proxy's step, waits on the silent proxy once it has connected there.
        pollfd connected{silent, POLLIN, 0};
        for (int i = 0; i < 600 && ::poll(&connected, 1, 0) == 0; ++i) {
            bus.WaitMessage(100ms);
            bus.Pump();
        }
        bus.Pump();  // the row was posted before the connection
        ASSERT_EQ(model->rows().size(), 10u);
        run = model->run();
        model->Close();
        EXPECT_TRUE(model->closed());
        EXPECT_FALSE(run->WaitEnded(0ms));  // Close did not wait for the blocked step
        bus.DestroyWindow(*self);
    }
    EXPECT_TRUE(run->WaitEnded(60s));
    EXPECT_EQ(bus.Pump(), 0u);
    ::close(silent);
}

}  // namespace
}  // namespace velmora::launcher
