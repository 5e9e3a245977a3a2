// The stored data of one compression task, handed piece by piece from the
// worker that compresses to the thread that writes the archive. The channel
// holds only a few pieces: a worker that runs ahead waits, so memory stays
// bounded however long the member is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

#include "vsk/encoders.hpp"

namespace vsk {

struct StoredPiece {
  // Bits of the stored stream (whole bytes, except for LH5 segments).
  Lh5SegmentBits Bits;
  // Member bytes compressed once this piece is written.
  std::int64_t InputDone = 0;
  // The task's last piece.
  bool EndsTask = false;
  // The member's last piece; `Sum` is then the byte sum of the member.
  bool EndsMember = false;
  std::int32_t Sum = 0;
};

class PieceChannel {
 public:
  explicit PieceChannel(std::size_t capacity) : capacity_(capacity) {}

  // Waits while the channel is full. False once the channel is cancelled:
  // the piece is dropped and the worker should stop.
  bool Push(StoredPiece piece);
  // Ends the task with an exception, which Pop raises on the writing thread.
  void Fail(std::exception_ptr error);
  // Waits for the next piece; raises the task's exception.
  StoredPiece Pop();
  // Nobody wants the pieces any more: wakes a waiting Push.
  void Cancel();
  bool Cancelled();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StoredPiece> pieces_;
  std::size_t capacity_;
  std::exception_ptr error_;
  bool cancelled_ = false;
};

}  // namespace vsk
