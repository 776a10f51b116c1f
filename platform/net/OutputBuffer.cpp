#include "platform/net/OutputBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>

namespace platform::net {

uint8_t* OutputBuffer::Allocate(size_t bytes)
{
    if (bytes < kOwnPagesBytes)
        return static_cast<uint8_t*>(std::malloc(bytes));
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void OutputBuffer::Free(uint8_t* p, size_t bytes)
{
    if (p == nullptr)
        return;
    if (bytes < kOwnPagesBytes)
        std::free(p);
    else
        ::munmap(p, bytes);
}

bool OutputBuffer::MakeRoom(size_t more, size_t bound)
{
    if (more <= capacity_ - size_)
        return true;
    const size_t need = Waiting() + more;
    if (need <= capacity_) {
        Compact();
        return true;
    }
    const size_t room = bound == kUnbounded ? std::max(need, 2 * capacity_) : std::max(need, bound);
    uint8_t* p = Allocate(room);
    if (p == nullptr)
        return false;
    const size_t waiting = Waiting();
    if (waiting > 0)
        std::memcpy(p, data_ + head_, waiting);
    Free(data_, capacity_);
    data_ = p;
    capacity_ = room;
    head_ = 0;
    size_ = waiting;
    return true;
}

void OutputBuffer::Compact()
{
    const size_t waiting = Waiting();
    if (head_ > 0 && waiting > 0)
        std::memmove(data_, data_ + head_, waiting);
    head_ = 0;
    size_ = waiting;
}

void OutputBuffer::Settle()
{
    if (Waiting() == 0) {
        head_ = size_ = 0;
        if (capacity_ > kKeptRoomBytes) {
            Free(data_, capacity_);
            data_ = nullptr;
            capacity_ = 0;
        }
    } else if (head_ >= kCompactAfterBytes && head_ >= size_ - head_) {
        Compact();
    }
}

void OutputBuffer::AddPosted(Overlapped* ov)
{
    ov->mark = appended_;
    ov->nextOp = nullptr;
    if (postedTail_)
        postedTail_->nextOp = ov;
    else
        postedHead_ = ov;
    postedTail_ = ov;
}

Overlapped* OutputBuffer::TakeWritten()
{
    Overlapped* ov = postedHead_;
    if (ov == nullptr || ov->mark > written_)
        return nullptr;
    return TakePosted();
}

Overlapped* OutputBuffer::TakePosted()
{
    Overlapped* ov = postedHead_;
    if (ov == nullptr)
        return nullptr;
    postedHead_ = ov->nextOp;
    if (postedHead_ == nullptr)
        postedTail_ = nullptr;
    ov->nextOp = nullptr;
    return ov;
}

void OutputBuffer::DropWaiting()
{
    head_ = size_ = 0;
    written_ = appended_;
}

void OutputBuffer::Release()
{
    Free(data_, capacity_);
    data_ = nullptr;
    capacity_ = head_ = size_ = 0;
    appended_ = written_ = 0;
    error_ = 0;
    postedHead_ = postedTail_ = nullptr;
}

} // namespace platform::net
