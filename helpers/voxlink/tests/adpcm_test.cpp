// The ADPCM coder against steps worked out by hand, its limits, and the
// end-of-message rule that exact silence triggers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "adpcm.h"
#include "voice_packet.h"

TEST(Adpcm, EncodesHandComputedSteps) {
    // 0: no change, index stays 0. 100: codes 4|2|1 from step 7 -> +11,
    // index 8. -100: diff -111, step 16, code 8|4|2|1 -> -30, index 16.
    // 32767: step 34, code 7 -> +63, index 24.
    const int16_t samples[] = {0, 100, -100, 32767};
    uint8_t packet[2];
    AdpcmState state;
    adpcmEncode(samples, packet, 4, &state);
    EXPECT_EQ(packet[0], 0x07);
    EXPECT_EQ(packet[1], 0xF7);
    EXPECT_EQ(state.predicted, 44);
    EXPECT_EQ(state.index, 24);
}

TEST(Adpcm, DecodesHandComputedSteps) {
    const uint8_t packet[] = {0x07, 0xF7};
    int16_t samples[4];
    AdpcmState state;
    adpcmDecode(packet, samples, 4, &state);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 11);
    EXPECT_EQ(samples[2], -19);
    EXPECT_EQ(samples[3], 44);
    EXPECT_EQ(state.predicted, 44);
    EXPECT_EQ(state.index, 24);
}

TEST(Adpcm, ClampsSampleAndIndex) {
    struct Case {
        AdpcmState start;
        uint8_t code;
        int sample, index;
    } cases[] = {
        // Step 32767 at index 88: code 0 still adds 4095 and hits the top.
        {{32700, 88}, 0x00, 32767, 87},
        {{-32700, 88}, 0x80, -32768, 87},
        {{0, 88}, 0x70, 32767, 88},
        {{0, 0}, 0x00, 0, 0},
        // A state from elsewhere is brought into range first.
        {{100000, 500}, 0x00, 32767, 87},
    };
    for (const auto &c : cases) {
        AdpcmState state = c.start;
        int16_t out[1];
        adpcmDecode(&c.code, out, 1, &state);
        EXPECT_EQ(out[0], c.sample) << c.start.predicted;
        EXPECT_EQ(state.index, c.index) << c.start.predicted;
    }
}

TEST(Adpcm, DecoderFollowsEncoderAndKeepsSpeechBandSignals) {
    std::vector<int16_t> in(voicePacketSamples);
    for (int i = 0; i < voicePacketSamples; i++)
        in[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * 440 * i / 8000.0) +
                                3000 * std::sin(2 * M_PI * 1250 * i / 8000.0));
    VoicePacket packet;
    AdpcmState enc, dec;
    adpcmEncode(in.data(), packet.data(), voicePacketSamples, &enc);
    std::vector<int16_t> out(voicePacketSamples);
    adpcmDecode(packet.data(), out.data(), voicePacketSamples, &dec);
    EXPECT_EQ(enc.predicted, dec.predicted);
    EXPECT_EQ(enc.index, dec.index);
    // Skip the first few samples while the step adapts.
    double signal = 0, noise = 0;
    for (int i = 32; i < voicePacketSamples; i++) {
        signal += double(in[size_t(i)]) * in[size_t(i)];
        noise += std::pow(double(in[size_t(i)]) - out[size_t(i)], 2);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);
}

TEST(Adpcm, SilenceAtPacketStartEndsTheMessage) {
    struct Case {
        int zeros;
        bool ends;
    } cases[] = {{12, true}, {1024, true}, {11, false}, {0, false}};
    for (const auto &c : cases) {
        std::vector<int16_t> in(voicePacketSamples);
        for (int i = 0; i < voicePacketSamples; i++)
            in[size_t(i)] = i < c.zeros ? 0 : int16_t((i % 7) - 3 == 0 ? 1 : (i % 7) - 3);
        VoicePacket packet;
        AdpcmState state;
        adpcmEncode(in.data(), packet.data(), voicePacketSamples, &state);
        EXPECT_EQ(isEndPacket(packet), c.ends) << c.zeros;
    }
    // The tiniest sound in those 12 samples keeps the packet a voice packet.
    std::vector<int16_t> in(voicePacketSamples, 0);
    in[11] = -1;
    VoicePacket packet;
    AdpcmState state;
    adpcmEncode(in.data(), packet.data(), voicePacketSamples, &state);
    EXPECT_FALSE(isEndPacket(packet));
    EXPECT_TRUE(isEndPacket(VoicePacket{}));
}
