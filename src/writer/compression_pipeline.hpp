// Compresses the members of one AddMembers call on a pool of worker
// threads while the calling thread writes the results, strictly in archive
// order. LH5 members are cut into segments that compress independently, so
// even one large member keeps every worker busy; an RLE or LZH1 member is
// one task whose worker streams it (their encoders adapt as they go, so the
// stream cannot be cut). Only a bounded number of tasks is in flight, each
// holding at most a segment's worth of data, so memory depends on the
// number of workers and never on the size of the input. What is written
// depends only on the members, never on the number of workers or timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "piece_channel.hpp"
#include "vsk/archive_writer.hpp"
#include "worker_pool.hpp"

namespace vsk {

// Reads LH5 members segment by segment on the writing thread, each segment
// with the bytes before it that its matches may reach back into.
class SegmentReader {
 public:
  struct Segment {
    std::size_t Member = 0;
    std::vector<std::uint8_t> Input;  // history, then the segment's bytes
    std::size_t HistorySize = 0;
    std::int64_t InputDone = 0;  // member bytes read up to the segment's end
    bool EndsMember = false;
    std::int32_t Sum = 0;  // with EndsMember: the member's byte sum
  };

  explicit SegmentReader(std::span<const MemberInput> members) : members_(members) {}
  // The next segment in archive order (empty members have none); nothing
  // after the last.
  std::optional<Segment> Next();
  // Reads nothing more of `member`.
  void Skip(std::size_t member);

 private:
  void Open(std::size_t member);

  std::span<const MemberInput> members_;
  std::size_t member_ = 0;
  std::unique_ptr<TStream> source_;  // of member_, once its first segment is read
  std::int64_t done_ = 0;
  std::uint32_t sum_ = 0;
  std::vector<std::uint8_t> history_;
};

class CompressionPipeline {
 public:
  // `method` is RLE, LZH1 or LH5; `members` must outlive the pipeline.
  CompressionPipeline(std::span<const MemberInput> members, std::uint8_t method, int level,
                      unsigned jobs);
  // Cancels what is in flight and joins the workers.
  ~CompressionPipeline();
  CompressionPipeline(const CompressionPipeline&) = delete;
  CompressionPipeline& operator=(const CompressionPipeline&) = delete;

  // The next piece of stored data in archive order; waits for it and raises
  // what its compression raised. The writer takes each member's pieces up
  // to its EndsMember piece, or abandons it.
  StoredPiece NextPiece();
  // Drops the rest of `member`'s compression: it is written stored.
  void Abandon(std::size_t member);

 private:
  struct Task {
    Task(std::size_t member, std::size_t capacity) : Member(member), Pieces(capacity) {}
    std::size_t Member;
    PieceChannel Pieces;
  };

  void FillUp();
  bool SubmitNext();
  void SubmitSegment(SegmentReader::Segment segment);
  void SubmitMemberStream(std::size_t member);

  std::span<const MemberInput> members_;
  std::uint8_t method_;
  int level_;
  std::size_t max_in_flight_;
  SegmentReader segments_;
  std::size_t next_stream_member_ = 0;
  std::deque<std::shared_ptr<Task>> in_flight_;
  // Last, so that its threads are joined before anything they use goes.
  WorkerPool pool_;
};

}  // namespace vsk
