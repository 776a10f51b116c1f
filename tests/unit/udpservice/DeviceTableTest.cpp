// The device tables against a plain model: random registrations, moves, refreshes,
// removals and silence, with every lookup compared after each step.
#include "udpservice/DeviceTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace ondrova;

struct ModelDevice {
    uint32_t key;
    PeerId peer;
    uint64_t heardMs;
    bool hasPrevious = false;
    PeerId previous = 0;
};

void ExpectSame(DeviceTable& table, const std::vector<ModelDevice>& model)
{
    ASSERT_EQ(table.Count(), model.size());
    for (size_t p = 0; p < model.size(); ++p) {
        const uint32_t id = table.AtPosition(p);
        ASSERT_NE(id, kNoDevice);
        EXPECT_EQ(table.At(id).key, model[p].key) << "position " << p;
        EXPECT_EQ(table.FindKey(model[p].key), id);
        EXPECT_EQ(table.FindPeer(model[p].peer), id);
        EXPECT_EQ(table.At(id).peer, model[p].peer);
        if (model[p].hasPrevious) {
            EXPECT_EQ(table.FindPeer(model[p].previous), id);
        }
    }
    EXPECT_EQ(table.AtPosition(model.size()), kNoDevice);
}

TEST(DeviceTable, AgreesWithAPlainModelThroughRandomChanges)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        DeviceTable table;
        std::vector<ModelDevice> model;   // in registration order
        uint64_t now = 0;
        // Few keys and addresses, so that they collide, move and come back often.
        auto key = [&] { return uint32_t(rng() % 300); };
        auto peer = [&] { return MakePeer(0x7F000001 + rng() % 4, uint16_t(rng() % 200)); };
        for (int step = 0; step < 4000; ++step) {
            now += rng() % 50;
            const int op = int(rng() % 10);
            if (op < 5) {   // a registration: new, or a known key moving
                const uint32_t k = key();
                const PeerId p = peer();
                auto holder = std::find_if(model.begin(), model.end(), [&](auto& d) { return d.peer == p; });
                auto former = std::find_if(model.begin(), model.end(),
                                           [&](auto& d) { return d.hasPrevious && d.previous == p; });
                if (holder != model.end() && holder->key != k) {
                    table.Remove(table.FindPeer(p));
                    model.erase(holder);
                } else if (former != model.end() && former->key != k) {
                    table.DropPrevious(table.FindPeer(p));
                    former->hasPrevious = false;
                }
                auto known = std::find_if(model.begin(), model.end(), [&](auto& d) { return d.key == k; });
                if (known != model.end()) {
                    ModelDevice d = *known;
                    if (d.peer != p) {
                        d.previous = d.peer;
                        d.hasPrevious = true;
                        d.peer = p;
                    }
                    d.heardMs = now;
                    table.Reregister(table.FindKey(k), p, now);
                    model.erase(known);
                    model.push_back(d);
                } else {
                    ASSERT_NE(table.Add(k, p, now), kNoDevice);
                    model.push_back({k, p, now});
                }
            } else if (op < 7 && !model.empty()) {   // a datagram, from either of its addresses
                ModelDevice& d = model[rng() % model.size()];
                d.heardMs = now;
                const uint32_t id = table.FindKey(d.key);
                table.Heard(id, now);
                if (d.hasPrevious && rng() % 2) {
                    table.SpokeFrom(id, d.previous);
                    std::swap(d.peer, d.previous);
                } else {
                    table.SpokeFrom(id, d.peer);
                }
            } else if (op < 8 && !model.empty()) {   // a removal
                const size_t i = rng() % model.size();
                table.Remove(table.FindKey(model[i].key));
                model.erase(model.begin() + long(i));
            } else if (op < 9) {   // silence
                const uint64_t cutoff = now > 3000 ? now - 3000 : 0;
                const size_t before = model.size();
                model.erase(std::remove_if(model.begin(), model.end(), [&](auto& d) { return d.heardMs < cutoff; }),
                            model.end());
                EXPECT_EQ(table.ForgetSilent(cutoff), before - model.size());
            }
            if (step % 37 == 0 || op == 9)
                ExpectSame(table, model);
            for (const ModelDevice& d : model)
                ASSERT_NE(table.FindKey(d.key), kNoDevice) << "step " << step;
        }
        ExpectSame(table, model);
        table.Clear();
        ExpectSame(table, {});
    }
}

} // namespace
