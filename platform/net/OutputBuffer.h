// The output of one connection: the bytes its peer has not taken yet, and the posted
// sends that complete once their bytes have gone. A send appends its bytes whole or is
// refused; what the system takes is written at once, the rest waits here and leaves when
// the socket can take more, in the order it was handed over. Nothing here knows sockets:
// the socket layer passes a writer (see Append) and holds the socket's lock around every
// call, so the class itself is not thread safe.
#pragma once

#include "platform/net/CompletionPort.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::net {

class OutputBuffer {
public:
    // The bound of a send that may make the backlog as long as it needs (all ones).
    static constexpr size_t kUnbounded = ~size_t(0);
    // Once this many bytes at the front have gone, and they are at least half of the
    // buffer, the waiting rest moves to the front.
    static constexpr size_t kCompactAfterBytes = 4096;
    // A buffer that has emptied keeps at most this much room for the next burst.
    static constexpr size_t kKeptRoomBytes = 16 * 1024;
    // Room of this size or more has pages of its own: once the backlog drains or the
    // connection closes they go back to the system whole, and the backlogs of stuck peers
    // never break up the heap that every other connection's buffers come from.
    static constexpr size_t kOwnPagesBytes = 64 * 1024;

    // A writer is called as write(bytes, n, error) -> bytes written: it writes while the
    // system takes bytes and returns how many it took (fewer than n once the system is
    // full); a failure that ends all sending on the connection goes to `error`.

    OutputBuffer() = default;
    ~OutputBuffer() { Release(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Bytes handed over that the system has not taken yet.
    size_t Waiting() const { return size_ - head_; }
    // The room held for them (0 when the memory has gone back).
    size_t Room() const { return capacity_; }
    // 0, or the error of the write that failed; nothing is sent after it.
    int Error() const { return error_; }

    // Hands n bytes over whole. When nothing waits before them, writes what the system
    // takes at once; keeps the rest. Refused (false) with nothing written or kept: after a
    // failed write, when the waiting bytes would then exceed `bound`, or when no room can
    // be had for them. A write that fails now, or a lack of room once part of the bytes
    // has been written, ends the output (false, Error() set; the caller fails the posted
    // sends). With a bound, a backlog takes room for `bound` bytes in one step: a
    // connection that falls behind makes one allocation, not a trail of growing ones.
    template <class Writer>
    bool Append(const uint8_t* bytes, size_t n, size_t bound, Writer& write);

    // Writes what waits while the system takes it; gives the room back once the backlog
    // has drained. After a failed write, Error() is set and nothing waits any more.
    template <class Writer>
    void Flush(Writer& write);

    // A posted send: it completes once every byte appended so far has been written.
    void AddPosted(Overlapped* ov);
    // The first posted send whose bytes have all been written (unlinked), or null.
    Overlapped* TakeWritten();
    // The first posted send whatever its state (unlinked), or null: for failing them.
    Overlapped* TakePosted();
    bool HasPosted() const { return postedHead_ != nullptr; }

    // Drops the waiting bytes after a failed write or a close; their room is kept.
    void DropWaiting();
    // Back to a new buffer: no bytes, no posted sends, no error, no room.
    void Release();

private:
    // Makes room for `more` bytes behind the waiting ones; false when none can be had.
    bool MakeRoom(size_t more, size_t bound);
    // Gives the room back once nothing waits, or moves the rest to the front once most
    // of the buffer has gone.
    void Settle();
    void Compact();
    static uint8_t* Allocate(size_t bytes);
    static void Free(uint8_t* p, size_t bytes);

    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    size_t head_ = 0;          // data_[head_, size_) waits for the system
    size_t size_ = 0;
    uint64_t appended_ = 0;    // bytes handed over in all, written at once or not
    uint64_t written_ = 0;     // of those, bytes the system took
    int error_ = 0;
    // Posted sends in order; each completes once `written_` reaches its mark.
    Overlapped* postedHead_ = nullptr;
    Overlapped* postedTail_ = nullptr;
};

template <class Writer>
bool OutputBuffer::Append(const uint8_t* bytes, size_t n, size_t bound, Writer& write)
{
    if (error_ != 0 || n > bound || Waiting() > bound - n)
        return false;
    size_t done = 0;
    if (Waiting() == 0) {
        done = write(bytes, n, error_);
        written_ += done;
    }
    if (error_ == 0 && done < n && !MakeRoom(n - done, bound)) {
        if (done == 0)
            return false; // nothing of them left: a plain refusal
        error_ = ENOMEM;
    }
    appended_ += n;
    if (error_ != 0) {
        DropWaiting();
        return false;
    }
    if (done < n) {
        std::memcpy(data_ + size_, bytes + done, n - done);
        size_ += n - done;
    }
    return true;
}

template <class Writer>
void OutputBuffer::Flush(Writer& write)
{
    if (Waiting() > 0) {
        const size_t done = write(data_ + head_, Waiting(), error_);
        head_ += done;
        written_ += done;
    }
    if (error_ != 0)
        DropWaiting();
    else
        Settle();
}

} // namespace platform::net
