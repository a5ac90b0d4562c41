// The wire unit of the voice link and the queue of packets received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

constexpr size_t voicePacketBytes = 512;
constexpr int voicePacketSamples = 1024;  // 128 ms at 8000 samples a second

using VoicePacket = std::array<uint8_t, voicePacketBytes>;

// A packet whose first 6 bytes are 0 ends a message. Exact silence at the
// start of a packet encodes to such bytes, and ends the message too.
bool isEndPacket(const VoicePacket &packet);

// More than an hour of sound: far above any talk burst, yet a peer that
// sends without end cannot exhaust memory.
constexpr size_t maxReceivedPackets = 32768;
static_assert(maxReceivedPackets * voicePacketSamples / 8000 >= 60 * 60, "the bound holds over an hour of sound");

// Packets arriving on the stream, assembled from reads of any size and kept
// until they are played.
class ReceivedQueue {
  public:
    explicit ReceivedQueue(size_t limit = maxReceivedPackets) : limit_(limit) {}

    // Where the next bytes read from the socket go, and how many fit.
    uint8_t *fillPointer() { return incoming_.data() + filled_; }
    size_t fillRoom() const { return voicePacketBytes - filled_; }

    enum class Added { Partial, Packet, Overflow };
    // Takes `n` bytes just written at fillPointer(). Overflow: a completed
    // packet found the queue full and was dropped.
    Added commit(size_t n);

    // The head packet; false when the queue is empty.
    bool pop(VoicePacket *packet, bool *endsMessage);

    int unplayed() const { return int(packets_.size()); }
    int messages() const { return messages_; }
    void clear();

  private:
    size_t limit_;
    VoicePacket incoming_{};
    size_t filled_ = 0;
    std::deque<VoicePacket> packets_;
    int messages_ = 0;
};
