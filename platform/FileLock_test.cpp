/*
 * Checks within one process that shared and exclusive locks exclude each other and that a lock
 * follows its object through moves, using TryAcquire so that a conflict fails instead of hanging.
 */
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

using Mode = FileLock::Mode;

TEST(FileLock, ExclusiveExcludesEveryoneSharedOnlyExclusive) {
    velmora::testing::TempDir dir;
    auto file = dir / "a.lock";
    {
        auto shared1 = FileLock::TryAcquire(file, Mode::Shared);
        auto shared2 = FileLock::TryAcquire(file, Mode::Shared);
        ASSERT_TRUE(shared1.ok() && shared2.ok());
        EXPECT_EQ(FileLock::TryAcquire(file, Mode::Exclusive).status().code, EWOULDBLOCK);
    }
    auto exclusive = FileLock::TryAcquire(file, Mode::Exclusive);
    ASSERT_TRUE(exclusive.ok());
    EXPECT_EQ(FileLock::TryAcquire(file, Mode::Shared).status().code, EWOULDBLOCK);
    FileLock moved = std::move(*exclusive);  // the lock moves with the object
    EXPECT_EQ(FileLock::TryAcquire(file, Mode::Exclusive).status().code, EWOULDBLOCK);
    { FileLock gone = std::move(moved); }
    // The inner block's object took over the descriptor and closed it, so the file is free
    // although `moved` still exists.
    EXPECT_TRUE(FileLock::TryAcquire(file, Mode::Exclusive).ok());
}

}  // namespace
}  // namespace velmora::platform
