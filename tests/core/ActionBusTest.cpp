/*
 * Checks how action names travel to listeners on the message thread, posted singly to the shared
 * bus or gathered in a batch. The fixture keeps one recording listener registered around each
 * case; the case posts names, runs the message loop itself and then compares what was recorded.
 * Delivery waits for that pump, so whatever a case does between posting and pumping happens while
 * its names are still under way. Cases that need a listener of their own take the fixture's off
 * first, and remove theirs before it goes out of scope.
 */
#include "core/ActionBatch.h"
#include "core/AsyncActionBroadcaster.h"
#include "support/MessagePump.h"

#include <gmock/gmock.h>

#include <thread>

namespace
{
class RecordingListener : public juce::ActionListener
{
public:
    void actionListenerCallback(const juce::String& action) override
    {
        // Once false, the flag stays false, so one check at the end of a case covers every call
        // before it.
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.push_back(action.toStdString());
    }

    std::vector<std::string> received;
    bool onMessageThread = true;
};

class ActionBus : public testing::Test
{
protected:
    void SetUp() override { bus()->addActionListener(&listener); }
    // Runs also after cases that have already removed the listener, so removing one that is not
    // registered has to be harmless.
    void TearDown() override { bus()->removeActionListener(&listener); }

    static AsyncActionBroadcaster* bus() { return AsyncActionBroadcaster::getInstance(); }

    RecordingListener listener;
};
} // namespace

TEST_F(ActionBus, TheFourActionNamesAreExactlyTheseTexts)
{
    // Spelled out as literals: code that uses the constants on both sides would still agree with
    // itself if a text changed, and only this comparison would fail.
    EXPECT_EQ(finishUpdateAction, "FinishUpdate");
    EXPECT_EQ(updateProgressAction, "UpdateProgress");
    EXPECT_EQ(updateProgressRangeAction, "UpdateProgressRange");
    EXPECT_EQ(stateStringUpdatedAction, "StateStringUpdated");
}

TEST_F(ActionBus, NamesPostedFromAnotherThreadArriveOnTheMessageThreadOncePerPostInOrder)
{
    std::vector<std::string> expected;
    // Even positions hold the range name, odd ones the progress name, so a swapped pair of
    // neighbours or a dropped post changes the list.
    for (int i = 0; i < 200; ++i)
        expected.push_back(i % 2 == 0 ? "UpdateProgressRange" : "UpdateProgress");

    std::thread poster(
        []
        {
            for (int i = 0; i < 200; ++i)
                bus()->postAction(i % 2 == 0 ? updateProgressRangeAction : updateProgressAction);
        });
    poster.join();

    EXPECT_TRUE(pumpMessagesUntil([this] { return listener.received.size() >= 200; }));
    // The wait above ends as soon as 200 names are in; this extra time lets a surplus delivery
    // arrive and spoil the exact comparison.
    pumpMessagesFor(50);

    EXPECT_EQ(listener.received, expected);
    EXPECT_TRUE(listener.onMessageThread);
}

TEST_F(ActionBus, ThreePostsBeforeTheMessageThreadRunsGiveThreeCalls)
{
    // Equal names with no pump between them: a bus that merged waiting duplicates would give fewer
    // than three calls.
    for (int i = 0; i < 3; ++i)
        bus()->postAction(updateProgressAction);

    pumpMessagesFor(100);
    EXPECT_EQ(listener.received, std::vector<std::string>(3, "UpdateProgress"));
}

TEST_F(ActionBus, NamesAddedToABatchOnItsWayTravelWithItEachStillItsOwnCall)
{
    ActionBatch batch;
    std::thread poster(
        [&batch]
        {
            batch.add(stateStringUpdatedAction);
            batch.send();
            // Posted after the batch left and before it arrived: the names
            // added meanwhile overtake it, because they travel in the batch.
            bus()->postAction("marker");
            batch.add(stateStringUpdatedAction);
            batch.add(updateProgressAction);
            batch.send();
        });
    poster.join();

    // The batch left with one name and took two more on its way, so its three names come first and
    // the marker fourth, though the marker was posted before the last two were added.
    ASSERT_TRUE(pumpMessagesUntil([this] { return listener.received.size() >= 4; }));
    EXPECT_THAT(listener.received,
                testing::ElementsAre("StateStringUpdated", "StateStringUpdated", "UpdateProgress", "marker"));
    EXPECT_TRUE(listener.onMessageThread);

    // Once delivered, the next name makes a batch of its own, behind what was posted before it.
    bus()->postAction("second marker");
    batch.add(updateProgressRangeAction);
    batch.send();
    // Asserted rather than expected, because the indexing below would read past the end of a
    // shorter list.
    ASSERT_TRUE(pumpMessagesUntil([this] { return listener.received.size() >= 6; }));
    EXPECT_EQ(listener.received[4], "second marker");
    EXPECT_EQ(listener.received[5], "UpdateProgressRange");
}

TEST_F(ActionBus, GatheredNamesTravelOnlyWhenSentAndAnEmptyBatchPostsNothing)
{
    ActionBatch batch;
    batch.send();
    batch.add(updateProgressAction);
    pumpMessagesFor(50);
    EXPECT_TRUE(listener.received.empty());

    batch.send();
    // The name is already on its way, so a second send must not deliver it again: one add gives
    // one call.
    batch.send();
    pumpMessagesFor(50);
    EXPECT_THAT(listener.received, testing::ElementsAre("UpdateProgress"));
}

TEST_F(ActionBus, ABatchThatReachesItsBoundTakesNoSecondCopyOfAWaitingName)
{
    ActionBatch batch;
    // The last ten adds find the batch at its bound with the same name waiting, and are dropped.
    for (int i = 0; i < ActionBatch::maximumWaitingNames + 10; ++i)
        batch.add(updateProgressAction);
    // At the bound a name that is not yet waiting is still taken; its second copy is not. With a
    // bound of 100, say, the 110 and 2 adds would give 101 calls.
    batch.add(stateStringUpdatedAction);
    batch.add(stateStringUpdatedAction);
    batch.send();

    pumpMessagesFor(200);
    ASSERT_EQ(listener.received.size(), static_cast<size_t>(ActionBatch::maximumWaitingNames) + 1);
    EXPECT_EQ(listener.received.back(), "StateStringUpdated");
}

TEST_F(ActionBus, AnyTextIsRelayedAsItStands)
{
    bus()->postAction("finishupdate");
    bus()->postAction("UpdateProgress:5");

    pumpMessagesFor(100);
    EXPECT_THAT(listener.received, testing::ElementsAre("finishupdate", "UpdateProgress:5"));
}

TEST_F(ActionBus, AListenerRemovedBeforeDeliveryReceivesNothing)
{
    bus()->postAction(finishUpdateAction);
    // Removed while the post still waits: who receives a name is settled at delivery, not at
    // posting.
    bus()->removeActionListener(&listener);

    pumpMessagesFor(100);
    EXPECT_TRUE(listener.received.empty());
}

TEST_F(ActionBus, AListenerRemovedByAnotherDuringARelayGetsNoFurtherName)
{
    // Whichever of the two is called first removes the other: that one hears nothing.
    struct Remover : RecordingListener
    {
        void actionListenerCallback(const juce::String& action) override
        {
            RecordingListener::actionListenerCallback(action);
            // Runs for both names of the batch; by the second, the other listener is already gone
            // and the removal changes nothing.
            bus()->removeActionListener(other);
        }
        juce::ActionListener* other = nullptr;
    };
    Remover first, second;
    first.other = &second;
    second.other = &first;
    bus()->removeActionListener(&listener);
    bus()->addActionListener(&first);
    bus()->addActionListener(&second);

    ActionBatch batch;
    batch.add(stateStringUpdatedAction);
    batch.add(updateProgressAction);
    batch.send();
    pumpMessagesFor(100);
    // One of the two is off the bus already, but which one is not fixed; both are locals, so
    // neither may stay registered.
    bus()->removeActionListener(&first);
    bus()->removeActionListener(&second);

    const bool firstCalled = !first.received.empty();
    // Holds only when exactly one of the two was called; both or neither would make the sides
    // equal.
    EXPECT_NE(firstCalled, !second.received.empty());
    EXPECT_THAT((firstCalled ? first : second).received,
                testing::ElementsAre("StateStringUpdated", "UpdateProgress"));
}

TEST_F(ActionBus, ANestedMessageLoopInAListenerKeepsThePostsInOrder)
{
    // The first name's listener pumps messages while a later post waits:
    // the batch's second name still comes before it.
    struct Pumping : RecordingListener
    {
        void actionListenerCallback(const juce::String& action) override
        {
            RecordingListener::actionListenerCallback(action);
            // Only the first name pumps, so names that arrive inside the nested loop do not start
            // another.
            if (action == "first")
            {
                bus()->postAction("after the batch");
                pumpMessagesFor(50);
            }
        }
    } pumping;
    bus()->removeActionListener(&listener);
    bus()->addActionListener(&pumping);

    ActionBatch batch;
    batch.add("first");
    batch.add("second");
    batch.send();
    pumpMessagesFor(100);
    bus()->removeActionListener(&pumping);

    EXPECT_THAT(pumping.received, testing::ElementsAre("first", "second", "after the batch"));
}

TEST_F(ActionBus, APostWithNoListenerIsDeliveredToNobody)
{
    bus()->removeActionListener(&listener);
    bus()->postAction(finishUpdateAction);
    // The pump uses the post up while nobody is registered; the listener added afterwards must not
    // be given it late.
    pumpMessagesFor(50);

    bus()->addActionListener(&listener);
    pumpMessagesFor(50);
    EXPECT_TRUE(listener.received.empty());
}

TEST_F(ActionBus, APostAfterQuittingBeganIsDropped)
{
    // Control: the same post is delivered while the application runs.
    bus()->postAction(finishUpdateAction);
    ASSERT_TRUE(pumpMessagesUntil([this] { return listener.received.size() == 1; }));

    juce::MessageManager::getInstance()->stopDispatchLoop();
    bus()->postAction(finishUpdateAction);

    for (int i = 0; i < 20; ++i)
        pumpMessagesFor(5);
    // The one name is the control's; a second would mean that the post made after the stop got
    // through.
    EXPECT_EQ(listener.received.size(), 1u);
}
