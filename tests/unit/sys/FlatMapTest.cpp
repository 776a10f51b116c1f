// The flat map against the standard map: the same entries after any mix of inserts
// and erases, through growth, shrinking and runs that wrap around the end of the array.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "platform/sys/FlatMap.h"

using Table = platform::FlatMap<uint32_t, std::unique_ptr<int>>;

namespace {

void ExpectSame(Table& table, const std::map<uint32_t, int>& model)
{
    ASSERT_EQ(table.size(), model.size());
    std::map<uint32_t, int> seen;
    table.ForEach([&](uint32_t key, std::unique_ptr<int>& value) {
        ASSERT_TRUE(value);
        EXPECT_TRUE(seen.emplace(key, *value).second) << key;
    });
    EXPECT_EQ(seen, model);
    for (const auto& [key, value] : model) {
        auto* found = table.Find(key);
        ASSERT_TRUE(found && *found) << key;
        EXPECT_EQ(**found, value);
    }
}

} // namespace

TEST(FlatMap, KeepsTheSameEntriesAsAMapThroughInsertsErasesGrowthAndShrinking)
{
    Table table(7);   // a fixed seed: the same runs every time
    std::map<uint32_t, int> model;
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_FALSE(table.Erase(0));

    std::mt19937 random(7);
    // Keys from a small range collide and form long runs; 0 and the largest key are among them.
    std::uniform_int_distribution<uint32_t> small(0, 300);
    for (int phase = 0; phase < 3; ++phase) {
        // Grow to a few thousand entries, then erase most of them, then all.
        for (int i = 0; i < 4000; ++i) {
            const uint32_t key = i % 3 == 0 ? small(random) : static_cast<uint32_t>(random());
            bool inserted = false;
            auto& value = table.FindOrInsert(key, inserted);
            EXPECT_EQ(inserted, model.count(key) == 0) << key;
            if (inserted) {
                EXPECT_FALSE(value);
                value = std::make_unique<int>(i);
                model[key] = i;
            }
        }
        bool inserted = false;
        table.FindOrInsert(0xFFFFFFFFu, inserted);
        if (inserted) {
            table.Find(0xFFFFFFFFu)->reset(new int(-1));
            model[0xFFFFFFFFu] = -1;
        }
        ExpectSame(table, model);
        for (int i = 0; i < 6000; ++i) {
            const uint32_t key = i % 2 == 0 ? small(random) : static_cast<uint32_t>(random());
            EXPECT_EQ(table.Erase(key), model.erase(key) == 1) << key;
            if (i % 1000 == 0)
                ExpectSame(table, model);
        }
        ExpectSame(table, model);
        const std::map<uint32_t, int> rest = model;
        for (const auto& entry : rest) {
            EXPECT_TRUE(table.Erase(entry.first));
            model.erase(entry.first);
        }
        ExpectSame(table, model);
        EXPECT_TRUE(table.empty());
    }
}
