/*
 * A bounded queue between one worker and the writing thread, with one mutex and one condition
 * variable for every change. Push blocks while the queue is full, Pop while it is empty. Pop
 * raises a failure only after the pieces queued before it. Cancel drops queued pieces and releases
 * a waiting Push.
 */
#include "piece_channel.hpp"

#include <utility>

namespace vsk {

bool PieceChannel::Push(StoredPiece piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return cancelled_ || pieces_.size() < capacity_; });
  if (cancelled_) return false;
  pieces_.push_back(std::move(piece));
  lock.unlock();
  // Pop and Push wait on the same variable, so both kinds of waiter are woken.
  changed_.notify_all();
  return true;
}

void PieceChannel::Fail(std::exception_ptr error) {
  {
    const std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  changed_.notify_all();
}

StoredPiece PieceChannel::Pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pieces_.empty() || error_ != nullptr; });
  // Pieces that came before a failure are still good.
  if (pieces_.empty()) std::rethrow_exception(error_);
  StoredPiece piece = std::move(pieces_.front());
  pieces_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return piece;
}

void PieceChannel::Cancel() {
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    pieces_.clear();
  }
  changed_.notify_all();
}

bool PieceChannel::Cancelled() {
  const std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace vsk
