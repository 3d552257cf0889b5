/*
 * Checks how a singleton hands out its instance, with a type that counts its constructor runs; the
 * tests delete the instance themselves, which is what lets a later getInstance construct a new
 * one.
 */
#include "core/Singleton.h"

#include <gtest/gtest.h>

namespace
{
struct Counted : Singleton<Counted>
{
    Counted() { ++constructions; }
    static inline int constructions = 0;
};
} // namespace

TEST(Singleton, GetInstanceConstructsOnceAndReturnsTheSamePointer)
{
    Counted* first = Counted::getInstance();
    Counted* second = Counted::getInstance();

    EXPECT_EQ(first, second);
    EXPECT_EQ(Counted::constructions, 1);
    delete first;
}

TEST(Singleton, ADeletedInstanceIsNeverHandedOutAgain)
{
    Counted* first = Counted::getInstance();
    delete first;

    Counted* second = Counted::getInstance();
    EXPECT_EQ(Counted::constructions, 2);
    delete second;
}
