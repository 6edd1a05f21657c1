#include "compattest/SupportContact.h"

#include <gtest/gtest.h>

#include "compattest/LoopbackSite_testing.h"

namespace velmora::compat {
namespace {

using testing::LoopbackSite;

ContactTarget Loopback(uint16_t port) {
    ContactTarget target;
    target.host = "127.0.0.1";
    target.port = port;
    target.connectTimeout = std::chrono::milliseconds(5000);
    target.receiveTimeout = std::chrono::milliseconds(300);
    return target;
}

TEST(SupportContact, ReachedRefusedUnknownAndSilent) {
    LoopbackSite site;
    EXPECT_EQ(ContactSupportSite(Loopback(site.port())), kContactReached);
    EXPECT_EQ(site.accepted(), 1);

    EXPECT_EQ(ContactSupportSite(Loopback(LoopbackSite::ClosedPort())), kContactFailed);

    ContactTarget unknown = Loopback(site.port());
    unknown.resolve = [](const std::string&, uint16_t) { return std::optional<SocketAddress>(); };
    EXPECT_EQ(ContactSupportSite(unknown), kContactFailed);

    // A site that accepts and never answers: the receive time-out ends the
    // check, and the site did accept.
    LoopbackSite silent(true);
    EXPECT_EQ(ContactSupportSite(Loopback(silent.port())), kContactReached);
}

TEST(SupportContact, ThreadEndsByItselfAndPublishesItsResult) {
    LoopbackSite silent(true);
    SupportContact contact(Loopback(silent.port()));
    for (int i = 0; i < 3000 && !contact.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(contact.Finished());
    EXPECT_EQ(contact.Result(), kContactReached);
    // Destroyed while its check is still going: the destructor waits for the
    // time-out instead of killing the thread.
    { SupportContact pending(Loopback(silent.port())); }
}

}  // namespace
}  // namespace velmora::compat
