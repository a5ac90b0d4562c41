// Voice packets and the received queue.
#include "voice_packet.h"

// Bytes gather in incoming_ until commit completes a packet and queues it, and pop hands packets
// out in the same order. Both apply isEndPacket, which keeps messages_ equal to the end packets
// still queued.
bool isEndPacket(const VoicePacket &packet) {
    for (size_t i = 0; i < 6; i++)
        if (packet[i] != 0)
            return false;
    return true;
}

ReceivedQueue::Added ReceivedQueue::commit(size_t n) {
    filled_ += n < fillRoom() ? n : fillRoom();
    if (filled_ < voicePacketBytes)
        return Added::Partial;
    // Reset before the limit check, so a dropped packet also leaves room for the next one.
    filled_ = 0;
    if (packets_.size() >= limit_)
        return Added::Overflow;
    packets_.push_back(incoming_);
    if (isEndPacket(incoming_))
        messages_++;
    return Added::Packet;
}

bool ReceivedQueue::pop(VoicePacket *packet, bool *endsMessage) {
    if (packets_.empty())
        return false;
    *packet = packets_.front();
    packets_.pop_front();
    *endsMessage = isEndPacket(*packet);
    if (*endsMessage && messages_ > 0)
        messages_--;
    return true;
}

void ReceivedQueue::clear() {
    packets_.clear();
    filled_ = 0;
    messages_ = 0;
}
