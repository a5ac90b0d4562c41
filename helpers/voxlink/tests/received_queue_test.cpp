// Assembly of packets from reads of any size, message counting and the
// bound on what a peer can make the link hold.
#include <gtest/gtest.h>

#include <cstring>

#include "voice_packet.h"

namespace {

// Plays the part of the socket reader for ReceivedQueue: packets made of one repeated byte are fed
// in as a stream cut into chunks, then the counters and the popped packets are checked. Sound
// packets use nonzero fills, because a packet of zeros ends a message.
VoicePacket voice(uint8_t fill) {
    VoicePacket p;
    p.fill(fill);
    return p;
}

void feed(ReceivedQueue &q, const uint8_t *data, size_t n, size_t chunk, int *overflows = nullptr) {
    while (n > 0) {
        // The room left bounds the copy, so a chunk never runs past the packet being filled: with
        // chunks of 100 a packet takes five of them and then one of 12.
        size_t take = std::min({chunk, n, q.fillRoom()});
        std::memcpy(q.fillPointer(), data, take);
        if (q.commit(take) == ReceivedQueue::Added::Overflow && overflows)
            ++*overflows;
        data += take;
        n -= take;
    }
}

}  // namespace

TEST(ReceivedQueue, AssemblesPacketsFromAnyReadSize) {
    for (size_t chunk : {1u, 7u, 100u, 511u, 512u}) {
        ReceivedQueue q;
        std::vector<uint8_t> stream;
        for (VoicePacket p : {voice(1), voice(2), VoicePacket{}, voice(3), VoicePacket{}})
            stream.insert(stream.end(), p.begin(), p.end());
        stream.insert(stream.end(), 100, 9);  // a packet still being filled
        feed(q, stream.data(), stream.size(), chunk);
        EXPECT_EQ(q.unplayed(), 5) << chunk;
        EXPECT_EQ(q.messages(), 2) << chunk;
        EXPECT_EQ(q.fillRoom(), voicePacketBytes - 100) << chunk;

        VoicePacket p;
        bool ends;
        std::vector<int> seen;
        while (q.pop(&p, &ends))
            seen.push_back(ends ? 0 : p[0]);
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 3, 0})) << chunk;
        EXPECT_EQ(q.messages(), 0);
    }
}

TEST(ReceivedQueue, EndRuleLooksAtTheFirstSixBytesOnly) {
    VoicePacket p{};
    p[6] = 0xff;
    EXPECT_TRUE(isEndPacket(p));
    p[5] = 1;
    EXPECT_FALSE(isEndPacket(p));
}

TEST(ReceivedQueue, RefusesPacketsBeyondItsBound) {
    ReceivedQueue q(3);
    int overflows = 0;
    VoicePacket p = voice(5);
    // The first three packets fill the queue; the last two are completed but dropped, one overflow
    // each.
    for (int i = 0; i < 5; i++)
        feed(q, p.data(), p.size(), 512, &overflows);
    EXPECT_EQ(q.unplayed(), 3);
    EXPECT_EQ(overflows, 2);
}
