// The locked list that holds the server's pools, pending accepts and connections.
#include "linkservice/LockedList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Item {
    int id = 0;
    Item* next = nullptr;
    Item* prev = nullptr;
    const void* list = nullptr;
};

std::vector<int> Ids(quaylink::LockedList<Item>& l)
{
    std::vector<int> ids;
    l.ForEach([&](Item* e) { ids.push_back(e->id); });
    return ids;
}

TEST(LockedList, PushPopRemoveAndDrain)
{
    quaylink::LockedList<Item> l, other;
    Item items[5];
    for (int i = 0; i < 5; ++i)
        items[i].id = i;
    for (int i = 0; i < 4; ++i)
        l.Push(&items[i]);
    EXPECT_EQ(Ids(l), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(l.Count(), 4u);

    // Removal from the middle, the head and the tail; twice, or from another list, is refused.
    EXPECT_TRUE(l.Remove(&items[1]));
    EXPECT_FALSE(l.Remove(&items[1]));
    EXPECT_TRUE(l.Remove(&items[3]));
    other.Push(&items[4]);
    EXPECT_FALSE(l.Remove(&items[4]));
    EXPECT_TRUE(l.Remove(&items[0]));
    EXPECT_EQ(Ids(l), (std::vector<int>{2}));
    EXPECT_EQ(l.Pop(), &items[2]);
    EXPECT_EQ(l.Pop(), nullptr);
    EXPECT_EQ(l.Count(), 0u);

    // A bounded push keeps at most max + 1.
    EXPECT_TRUE(l.PushIfAtMost(&items[0], 1));
    EXPECT_TRUE(l.PushIfAtMost(&items[1], 1));
    EXPECT_FALSE(l.PushIfAtMost(&items[2], 1));
    EXPECT_EQ(items[2].list, nullptr);
    EXPECT_EQ(l.Count(), 2u);

    // Draining hands out every element, unlinked, and leaves the list empty.
    std::vector<int> drained;
    l.Drain([&](Item* e) {
        EXPECT_EQ(e->list, nullptr);
        drained.push_back(e->id);
    });
    EXPECT_EQ(drained, (std::vector<int>{1, 0}));
    EXPECT_EQ(l.Count(), 0u);
    EXPECT_EQ(l.Pop(), nullptr);
    EXPECT_EQ(other.Pop(), &items[4]);
}

TEST(LockedList, ThreadsPushingAndPoppingLoseNothing)
{
    quaylink::LockedList<Item> l;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<Item> items(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                l.Push(&items[size_t(t * kEach + i)]);
                if (i % 2)
                    l.Pop();
            }
        });
    for (auto& th : threads)
        th.join();
    size_t left = 0;
    l.Drain([&](Item*) { ++left; });
    EXPECT_EQ(left, size_t(kThreads * kEach / 2));
}

} // namespace
