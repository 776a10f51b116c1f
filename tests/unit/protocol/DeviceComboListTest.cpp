// The device combo boxes' rules: a sorted list that takes an ID again when it is added
// again, and gives up the first entry that begins with a removed ID, without regard to
// case; a batch of operations leaves what the operations one by one leave.
#include <random>

#include <gtest/gtest.h>

#include "protocol/DeviceComboList.h"

namespace {

using protocol::DeviceComboList;
using Op = protocol::DeviceListOp;
using Entries = std::vector<std::string>;

struct ComboCase {
    const char* name;
    std::vector<DeviceComboList::Op> ops;
    Entries entries;
};

const ComboCase kComboCases[] = {
    {"sorted, whatever the order of the adds", {{"0000000c", Op::Add}, {"0000000a", Op::Add}, {"0000000b", Op::Add}},
     {"0000000a", "0000000b", "0000000c"}},
    {"added twice, removed once: stays once",
     {{"0000000A", Op::Add}, {"0000000A", Op::Add}, {"0000000A", Op::Remove}},
     {"0000000A"}},
    {"removed without regard to case", {{"0000000A", Op::Add}, {"0000000a", Op::Remove}}, {}},
    {"a shorter ID removes the first entry that begins with it",
     {{"12345678", Op::Add}, {"12340000", Op::Add}, {"1234", Op::Remove}},
     {"12345678"}},
    {"an ID no entry begins with removes nothing", {{"11111111", Op::Add}, {"22222222", Op::Remove}}, {"11111111"}},
    {"a longer ID than the entry removes nothing", {{"1111", Op::Add}, {"11111111", Op::Remove}}, {"1111"}},
    {"an operation that is neither does nothing",
     {{"11111111", Op::Add}, {"11111111", static_cast<Op>(3)}, {"22222222", static_cast<Op>(0)}},
     {"11111111"}},
};

TEST(DeviceComboList, AddsSortedAndRemovesTheFirstEntryThatBeginsWithTheId)
{
    for (const auto& c : kComboCases) {
        SCOPED_TRACE(c.name);
        DeviceComboList oneByOne, batch;
        for (const auto& op : c.ops)
            oneByOne.Apply(op.id, op.op);
        batch.Apply(c.ops);
        EXPECT_EQ(oneByOne.Entries(), c.entries);
        EXPECT_EQ(batch.Entries(), c.entries);
    }
    // A list taken over from a box starts sorted.
    DeviceComboList fromBox(Entries{"0000000c", "0000000a"});
    fromBox.Apply("0000000b", Op::Add);
    EXPECT_EQ(fromBox.Entries(), (Entries{"0000000a", "0000000b", "0000000c"}));
}

// Random runs of adds and removes, with IDs of one length and of several, some of them in
// upper case and some the beginning of others: the batch and the calls one by one agree.
TEST(DeviceComboList, ABatchLeavesWhatTheOperationsOneByOneLeave)
{
    std::mt19937 random(20240301);
    const std::vector<std::string> ids = {"0000000a", "0000000A", "0000000b", "00000001", "00000002",
                                          "0000000c", "0000",     "000000",   "ffffffff", "FFFFFFFF"};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const bool oneLength = round % 2 == 0;
        std::vector<DeviceComboList::Op> ops;
        const int n = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) {
            std::string id = ids[random() % ids.size()];
            if (oneLength)
                id.resize(8, '0');
            const Op op = random() % 3 == 0 ? Op::Remove : Op::Add;
            // Runs of one kind, as a refresh makes them.
            const int run = 1 + static_cast<int>(random() % 4);
            for (int r = 0; r < run; ++r)
                ops.push_back({id, op});
        }
        DeviceComboList oneByOne, batch;
        bool removed = false;
        for (const auto& op : ops) {
            const size_t before = oneByOne.Entries().size();
            oneByOne.Apply(op.id, op.op);
            removed |= oneByOne.Entries().size() < before;
        }
        EXPECT_EQ(batch.Apply(ops), removed);
        EXPECT_EQ(batch.Entries(), oneByOne.Entries());
        EXPECT_TRUE(std::is_sorted(batch.Entries().begin(), batch.Entries().end()));
    }
}

} // namespace
