#include "Pyx/PyxBasis/PyxSync.h"

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Pyx::kWaitForever;

std::u16string UniqueName(const char* what) {
    std::string s = std::string("PyxSyncTest\\") + what + "." + std::to_string(getpid());
    return std::u16string(s.begin(), s.end());
}

// The common interface, kind by kind, on a single thread.
TEST(SyncObject, UnlockResultsByKind) {
    Pyx::Mutex mutex;
    Pyx::CriticalSection section;
    Pyx::WEvent event;
    Pyx::Semaphore semaphore(0, 2);

    // Nothing held: a mutex and a critical section refuse to be released.
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_FALSE(section.Unlock(1));
    // An event's Unlock() is true and changes nothing; Unlock(count) is false.
    EXPECT_TRUE(event.Unlock());
    EXPECT_FALSE(event.Unlock(1));
    EXPECT_FALSE(event.Lock(0)) << "Unlock() must not signal the event";
    // A semaphore gives back up to its maximum and no further.
    EXPECT_FALSE(semaphore.Unlock(0));
    EXPECT_FALSE(semaphore.Unlock(3));
    EXPECT_TRUE(semaphore.Unlock(2));
    EXPECT_FALSE(semaphore.Unlock());

    // The wait handle: null only for the critical section.
    EXPECT_NE(static_cast<void*>(mutex), nullptr);
    EXPECT_EQ(static_cast<void*>(section), nullptr);
}

TEST(SyncObject, MutexAndCriticalSectionAreRecursive) {
    Pyx::Mutex mutex;
    ASSERT_TRUE(mutex.Lock(0));
    ASSERT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.Unlock(7)) << "the count is ignored: one release";
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock()) << "released as often as taken";

    Pyx::CriticalSection section;
    // The time-out is ignored: Lock(0) waits for the section and takes it.
    EXPECT_TRUE(section.Lock(0));
    EXPECT_TRUE(section.Lock(0));
    EXPECT_TRUE(section.Unlock());
    EXPECT_TRUE(section.Unlock());
}

TEST(SyncObject, EventsResetAsTheirKindSays) {
    Pyx::WEvent autoReset;
    EXPECT_FALSE(autoReset.Lock(0));
    autoReset.Set();
    EXPECT_TRUE(autoReset.Lock(0));
    EXPECT_FALSE(autoReset.Lock(0)) << "the wait resets an auto-reset event";

    Pyx::WEvent manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0)) << "a manual-reset event stays set";
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));
}

TEST(SyncObject, SemaphoreCountsAndRefusesBadLimits) {
    Pyx::Semaphore s(2, 3);
    EXPECT_TRUE(s.Lock(0));
    EXPECT_TRUE(s.Lock(0));
    EXPECT_FALSE(s.Lock(10));
    EXPECT_TRUE(s.Unlock(3));
    EXPECT_FALSE(s.Unlock());

    struct Case {
        int32_t initial, maximum;
    } bad[] = {{0, 0}, {-1, 2}, {3, 2}};
    for (const auto& c : bad) {
        Pyx::Semaphore b(c.initial, c.maximum);
        EXPECT_FALSE(b.IsValid()) << c.initial << "/" << c.maximum;
        EXPECT_FALSE(b.Lock(0));
        EXPECT_FALSE(b.Unlock());
    }
}

TEST(SyncObject, ScopedLockReleasesOnceAndOnlyWhatItTook) {
    Pyx::Mutex mutex;
    {
        Pyx::ScopedLock guard(mutex);
        EXPECT_TRUE(guard.Acquired());
        EXPECT_TRUE(guard.Unlock());
        EXPECT_FALSE(guard.Acquired());
        EXPECT_FALSE(mutex.Unlock()) << "released exactly once";
        ASSERT_TRUE(mutex.Lock(0));
    }
    // The guard's destructor did not release the lock taken after its early release.
    EXPECT_TRUE(mutex.Unlock());

    // A base object without a handle cannot be waited on: nothing to release later.
    struct Bare : Pyx::SyncObject {};
    Bare bare;
    Pyx::ScopedLock none(bare);
    EXPECT_FALSE(none.Acquired());

    Pyx::SpinLock spin;
    {
        Pyx::ScopedLock guard(spin);
        EXPECT_TRUE(guard.Acquired());
    }
    Pyx::ScopedLock again(spin);
    EXPECT_TRUE(again.Acquired()) << "the guard released the spin lock";
}

TEST(SyncObject, NamedObjectsAreSharedByName) {
    const std::u16string eventName = UniqueName("event");
    Pyx::WEvent first(true, false, eventName.c_str());
    ASSERT_TRUE(first.IsValid());
    {
        // Opening the same name joins the first event; its own arguments do not count.
        Pyx::WEvent second(false, true, eventName.c_str());
        ASSERT_TRUE(second.IsValid());
        EXPECT_FALSE(second.Wait(0));
        first.Set();
        EXPECT_TRUE(second.Wait(0));
        EXPECT_TRUE(second.Wait(0)) << "manual reset, as created";
    }
    std::string file = "/dev/shm/velmora." + std::to_string(geteuid()) + ".PyxSyncTest%5Cevent." +
                       std::to_string(getpid());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only rights";

    const std::u16string semName = UniqueName("sem");
    Pyx::Semaphore a(0, 2, semName.c_str());
    Pyx::Semaphore b(0, 2, semName.c_str());
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    EXPECT_TRUE(a.Unlock());
    EXPECT_TRUE(b.Lock(0));
    EXPECT_FALSE(b.Lock(10));
    EXPECT_TRUE(a.Unlock(2));
    EXPECT_FALSE(b.Unlock()) << "the maximum holds across both handles";
}

TEST(SyncObject, NamedObjectWithTooLongANameFails) {
    std::u16string name(300, u'x');
    Pyx::WEvent e(false, false, name.c_str());
    EXPECT_FALSE(e.IsValid());
    EXPECT_FALSE(e.Wait(0));
    EXPECT_FALSE(e.Set());
}

TEST(TlsRegistry, SameNameSameIndexAndTheArrayGrows) {
    // The standard indices were registered at start-up.
    for (uint32_t index : {Pyx::ThreadIndex, Pyx::ProfilePtIndex, Pyx::ProfileTraceIndex, Pyx::ProfileRenderIndex})
        EXPECT_NE(index, Pyx::kNoTlsIndex);
    EXPECT_EQ(Pyx::TlsRegistry::GetIndex(Pyx::PString(u"ThreadIndex")), Pyx::ThreadIndex);
    EXPECT_NE(Pyx::ThreadIndex, Pyx::ProfilePtIndex);

    const uint32_t first = Pyx::TlsRegistry::GetIndex(Pyx::PString(u"TlsTest.0"));
    EXPECT_EQ(Pyx::TlsRegistry::GetIndex(Pyx::PString(u"TlsTest.0")), first);
    for (int i = 1; Pyx::TlsRegistry::Count() < 16; ++i)
        Pyx::TlsRegistry::GetIndex(Pyx::PString(Pyx::W("TlsTest." + std::to_string(i)).c_str()));
    EXPECT_EQ(Pyx::TlsRegistry::Capacity(), 16u);
    const uint32_t seventeenth = Pyx::TlsRegistry::GetIndex(Pyx::PString(u"TlsTest.seventeenth"));
    EXPECT_EQ(Pyx::TlsRegistry::Count(), 17u);
    EXPECT_EQ(Pyx::TlsRegistry::Capacity(), 29u) << "1 + floor(1.7 * 17)";
    // Entries survive the move to the larger array, and the indices work.
    EXPECT_EQ(Pyx::TlsRegistry::GetIndex(Pyx::PString(u"TlsTest.0")), first);
    int value = 5;
    ASSERT_EQ(pthread_setspecific(static_cast<pthread_key_t>(seventeenth), &value), 0);
    EXPECT_EQ(pthread_getspecific(static_cast<pthread_key_t>(seventeenth)), &value);
    pthread_setspecific(static_cast<pthread_key_t>(seventeenth), nullptr);
}

}  // namespace
