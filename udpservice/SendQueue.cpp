/*
 * Keeps datagrams in two rings that move together: bytes_ holds the contents, entries_ holds
 * offset, length and peer. Append writes at the tail, Peek lends pointers to the oldest, and Pop
 * moves the head past them. A caller peeks, uses the bytes, then pops as many as it has finished
 * with.
 */
#include "udpservice/SendQueue.h"

#include <cstring>

namespace ondrova {

SendQueue::SendQueue(size_t bytes, size_t datagrams)
    : bytes_(new uint8_t[bytes]), entries_(new Entry[datagrams]), byteRoom_(bytes), entryRoom_(datagrams)
{
}

bool SendQueue::Append(PeerId peer, const uint8_t* bytes, uint16_t length)
{
    if (count_ == entryRoom_)
        return false;
    // The bytes in use run from byteHead_ to byteTail_, around the end when the tail is
    // not above the head. A datagram that does not fit before the end starts at 0.
    size_t at;
    if (count_ == 0) {
        if (length > byteRoom_)
            return false;
        byteHead_ = byteTail_ = 0;
        at = 0;
    } else if (byteTail_ > byteHead_) {
        if (byteTail_ + length <= byteRoom_)
            at = byteTail_;
        else if (length <= byteHead_)
            at = 0;
        else
            return false;
    } else {
        // The used bytes wrap here, so free room ends at the head. With 100 bytes of room, head 40
        // and tail 90, a datagram of 30 goes to 0 and the tail becomes 30; one of 11 is then
        // refused, as 41 would pass the head.
        if (byteTail_ + length > byteHead_)
            return false;
        at = byteTail_;
    }
    if (length > 0)
        std::memcpy(bytes_.get() + at, bytes, length);
    entries_[(first_ + count_) % entryRoom_] = Entry{uint32_t(at), length, peer};
    ++count_;
    byteTail_ = at + length;
    return true;
}

size_t SendQueue::Peek(Datagram* out, size_t max) const
{
    const size_t n = max < count_ ? max : count_;
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = entries_[(first_ + i) % entryRoom_];
        out[i] = Datagram{bytes_.get() + e.offset, e.length, e.peer};
    }
    return n;
}

void SendQueue::Pop(size_t n)
{
    for (size_t i = 0; i < n && count_ > 0; ++i) {
        const Entry& e = entries_[first_];
        byteHead_ = e.offset + e.length;
        first_ = (first_ + 1) % entryRoom_;
        --count_;
    }
    if (count_ == 0)
        Clear();
}

void SendQueue::Clear()
{
    first_ = count_ = byteHead_ = byteTail_ = 0;
}

} // namespace ondrova
