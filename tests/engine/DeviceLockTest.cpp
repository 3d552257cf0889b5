/*
 * Checks the rules of DeviceLock::claim(): a claim takes all its identifiers or none, is refused
 * while one of them is held, and ends when its lock is released. A second claim is refused within
 * one process just as between two. Tests read the lock to see whether a claim succeeded and the
 * status to see why not. On Linux, a forked child shows that a claim ends with its process, and a
 * planted link that it does not depend on a file in /var/tmp.
 */
#include "engine/DeviceLock.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
// Identifiers of this test process's own, so that tests side by side never meet.
juce::String uniqueIdentifier(const char* what)
{
    // Each call gives a new identifier, even for the same word, so a test that claims a port twice
    // must keep the first result.
    return "emulated-test-" + juce::String(what) + "-" + juce::Uuid().toString();
}
} // namespace

TEST(DeviceLock, ASecondClaimOnTheSamePortsFailsUntilTheFirstIsGiven)
{
    const juce::StringArray ports{uniqueIdentifier("in"), uniqueIdentifier("out")};
    auto first = DeviceLock::claim(ports).lock;
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(DeviceLock::claim(ports).lock, nullptr);
    // One shared port is enough to be held back.
    EXPECT_EQ(DeviceLock::claim({ports[1], uniqueIdentifier("other")}).lock, nullptr);

    // Gives the claim back by hand; without this, it would last until the end of the test and the
    // next claim would fail.
    first.reset();
    EXPECT_NE(DeviceLock::claim(ports).lock, nullptr);
}

TEST(DeviceLock, ClaimsOnOtherPortsSucceedSideBySide)
{
    const auto first = DeviceLock::claim({uniqueIdentifier("in"), uniqueIdentifier("out")}).lock;
    const auto second = DeviceLock::claim({uniqueIdentifier("in"), uniqueIdentifier("out")}).lock;

    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
}

TEST(DeviceLock, AFailedClaimTakesNothing)
{
    const auto held = uniqueIdentifier("held");
    const auto free = uniqueIdentifier("free");
    const auto first = DeviceLock::claim({held}).lock;
    ASSERT_NE(first, nullptr);

    // The free port is named first, so a claim that works through its list may already hold it
    // when it meets the held one. The next check shows that nothing of it stays behind.
    EXPECT_EQ(DeviceLock::claim({free, held}).lock, nullptr);

    EXPECT_NE(DeviceLock::claim({free}).lock, nullptr);
}

TEST(DeviceLock, NamesAreShortPlainAndTellIdentifiersApart)
{
    // Contains backslashes, question marks, braces and other characters that the plain name must
    // not hold.
    const juce::String windowsLike =
        "\\\\?\\usb#vid_1234&pid_5678#6&2b3c&0&2#{6994ad04-93ef-11d0-a3cc}\\global";
    const juce::String name = DeviceLock::getLockName(windowsLike);

    EXPECT_TRUE(name.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"));
    EXPECT_LE(name.length(), 100);
    // The name must come out the same every time, or two copies of the program would lock
    // different names for one port.
    EXPECT_EQ(name, DeviceLock::getLockName(windowsLike));
    // Identifiers that differ only in characters a name cannot hold stay apart.
    EXPECT_NE(DeviceLock::getLockName("20:0"), DeviceLock::getLockName("20-0"));
}

TEST(DeviceLock, AClaimRefusedForAHeldPortSaysSoAndNotThatItFailed)
{
    const auto identifier = uniqueIdentifier("held");
    const auto first = DeviceLock::claim({identifier});
    ASSERT_EQ(first.status, DeviceClaim::Status::taken);

    const auto second = DeviceLock::claim({identifier});

    EXPECT_EQ(second.status, DeviceClaim::Status::heldElsewhere);
    EXPECT_EQ(second.lock, nullptr);
    // The failure text stays empty here: a held port is an expected answer, not an error to
    // explain.
    EXPECT_EQ(second.failure, "");
}

#if JUCE_LINUX

TEST(DeviceLock, AnotherProcessHoldsTheClaimUntilItDiesHoweverItDies)
{
    // Made before the fork, so that parent and child claim the same port.
    const auto identifier = uniqueIdentifier("process");
    // Through this pipe the child reports that its claim is settled; the parent's read waits for
    // it, so the parent cannot claim first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Never given back by a destructor: only the end of the process frees it.
        auto* held = new DeviceClaim(DeviceLock::claim({identifier}));
        const char taken = held->status == DeviceClaim::Status::taken ? 't' : 'f';
        (void)::write(ready[1], &taken, 1);
        ::pause();
        ::_exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 't');

    EXPECT_EQ(DeviceLock::claim({identifier}).status, DeviceClaim::Status::heldElsewhere);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // SIGKILL lets no destructor run, so only the end of the process can have freed the claim. The
    // waitpid before this makes sure the child is gone.
    EXPECT_EQ(DeviceLock::claim({identifier}).status, DeviceClaim::Status::taken);
}

TEST(DeviceLock, ALinkPlantedUnderTheLocksNameIsNeitherFollowedNorNeeded)
{
    const auto identifier = uniqueIdentifier("planted");
    const auto name = DeviceLock::getLockName(identifier);
    // Only names a file and does not create it, so the link points at nothing. Had the claim
    // followed the link and created a file, the target would exist afterwards.
    const auto target = juce::File::createTempFile("planted-target");
    // Where a lock file of that name would have been made.
    const auto link = juce::File("/var/tmp").getChildFile(name);
    ASSERT_TRUE(target.createSymbolicLink(link, true));

    const auto claim = DeviceLock::claim({identifier});

    EXPECT_EQ(claim.status, DeviceClaim::Status::taken);
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(link.isSymbolicLink());
    link.deleteFile();
}
#endif
