/*
 * Compresses members on a WorkerPool while the writing thread takes the results in archive order.
 * For LH5, SegmentReader reads each segment with its history on the writing thread, and a worker
 * encodes it into one piece. For RLE and LZH1, a worker opens the member and streams it, pushing
 * up to kPiecesPerTask pieces. in_flight_ holds the tasks in submission order: NextPiece pops from
 * the front task and FillUp keeps the deque at max_in_flight_ tasks, while Abandon and the
 * destructor cancel tasks so that no worker stays blocked.
 */
#include "compression_pipeline.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "codecs/lzh1/lzh1_encoder.hpp"
#include "codecs/rle/rle_encoder.hpp"
#include "member_reading.hpp"
#include "vsk/archive_format.hpp"

namespace vsk {

namespace {

// Pieces a task may have ready before its worker waits for the writer.
constexpr std::size_t kPiecesPerTask = 4;
// A streamed member is read this much at a time...
constexpr std::size_t kStreamReadSize = 64 * 1024;
// ...and its stored bytes handed on once this many are ready, or once this
// much input has gone in (so that progress moves on highly compressible data).
constexpr std::size_t kStreamPieceBytes = 256 * 1024;
// 4 MiB of input.
constexpr std::int64_t kStreamPieceInput = 4 << 20;

std::int64_t SegmentsOf(std::int64_t size) {
  const auto segment = static_cast<std::int64_t>(kLh5SegmentSize);
  // Rounds up: size 0 gives 0 segments, one full segment gives 1, and one byte more gives 2.
  return (size + segment - 1) / segment;
}

// Tasks the members make: more workers than that would only sit idle.
std::int64_t TaskCount(std::span<const MemberInput> members, std::uint8_t method) {
  std::int64_t tasks = 0;
  for (const MemberInput& member : members) {
    // Empty members make no task.
    if (member.Size > 0) tasks += method == kMethodLH5 ? SegmentsOf(member.Size) : 1;
  }
  return tasks;
}

unsigned WorkerCount(std::span<const MemberInput> members, std::uint8_t method, unsigned jobs) {
  // Example: 8 jobs and two RLE members give 2 workers; 0 jobs or no tasks still give 1.
  return static_cast<unsigned>(
      std::clamp<std::int64_t>(TaskCount(members, method), 1, std::max(jobs, 1u)));
}

Lh5SegmentBits WholeBytes(std::vector<std::uint8_t> bytes) {
  Lh5SegmentBits bits;
  // Streaming encoders yield whole bytes, so every bit of the buffer counts.
  bits.BitCount = std::uint64_t{bytes.size()} * 8;
  bits.Bytes = std::move(bytes);
  return bits;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Reads, compresses and hands on one member with an adaptive encoder.
template <typename Encoder>
void StreamMember(const MemberInput& member, PieceChannel& pieces) {
  const std::unique_ptr<TStream> source = member.Open();
  Encoder encoder;
  std::vector<std::uint8_t> buffer(kStreamReadSize);
  std::vector<std::uint8_t> ready;
  std::uint32_t sum = 0;
  std::int64_t done = 0;
  std::int64_t done_at_last_piece = 0;
  while (done < member.Size) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), member.Size - done));
    const std::span<std::uint8_t> chunk(buffer.data(), n);
    ReadMemberBytes(*source, chunk, member);
    sum = AddToByteSum(sum, chunk);
    encoder.Feed(chunk);
    done += static_cast<std::int64_t>(n);
    Append(ready, encoder.TakeBytes());
    // A piece goes out once 256 KiB of output is ready or 4 MiB of input has gone in since the
    // last one.
    if (ready.size() >= kStreamPieceBytes || done - done_at_last_piece >= kStreamPieceInput) {
      // A failed Push means the task was cancelled, so the worker leaves without finishing the
      // member. std::exchange leaves ready empty for the next piece.
      if (!pieces.Push({WholeBytes(std::exchange(ready, {})), done})) return;
      done_at_last_piece = done;
    }
  }
  ExpectMemberEnd(*source, member);
  Append(ready, encoder.Finish());
  // The last piece ends both the task and the member and carries the byte sum.
  pieces.Push({WholeBytes(std::move(ready)), done, true, true, static_cast<std::int32_t>(sum)});
}

}  // namespace

std::optional<SegmentReader::Segment> SegmentReader::Next() {
  // Skipping empty members here keeps them from producing a segment.
  while (member_ < members_.size() && members_[member_].Size == 0)
    ++member_;
  if (member_ >= members_.size()) return std::nullopt;
  const MemberInput& member = members_[member_];
  // The source is opened only when its first segment is read.
  if (!source_) Open(member_);

  Segment segment;
  segment.Member = member_;
  const auto size = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kLh5SegmentSize), member.Size - done_));
  segment.HistorySize = history_.size();
  // The history comes first, and the new bytes are read in after it; a member's first segment has
  // no history.
  segment.Input.resize(history_.size() + size);
  std::copy(history_.begin(), history_.end(), segment.Input.begin());
  const auto data = std::span(segment.Input).subspan(segment.HistorySize);
  ReadMemberBytes(*source_, data, member);
  sum_ = AddToByteSum(sum_, data);
  done_ += static_cast<std::int64_t>(size);
  segment.InputDone = done_;
  // The next segment's history: the bytes right before it.
  const std::size_t kept = std::min(kLh5HistorySize, segment.Input.size());
  history_.assign(segment.Input.end() - static_cast<std::ptrdiff_t>(kept), segment.Input.end());
  // At the member's end, the sum goes on the segment and Skip moves member_ on, so the next call
  // starts the following member.
  if (done_ == member.Size) {
    ExpectMemberEnd(*source_, member);
    segment.EndsMember = true;
    segment.Sum = static_cast<std::int32_t>(sum_);
    Skip(member_);
  }
  return segment;
}

void SegmentReader::Open(std::size_t member) {
  source_ = members_[member].Open();
  done_ = 0;
  sum_ = 0;
  history_.clear();
}

void SegmentReader::Skip(std::size_t member) {
  // A member already read to its end has moved member_ on, so Abandon's call for it does nothing
  // here.
  if (member != member_) return;
  source_.reset();
  history_.clear();
  ++member_;
}

CompressionPipeline::CompressionPipeline(std::span<const MemberInput> members, std::uint8_t method,
                                         int level, unsigned jobs)
    : members_(members),
      method_(method),
      level_(level),
      segments_(members),
      pool_(WorkerCount(members, method, jobs)) {
  // Twice the workers: each worker finds its next task ready while the
  // writer waits for the oldest one.
  max_in_flight_ = 2 * std::size_t{std::max(jobs, 1u)};
}

CompressionPipeline::~CompressionPipeline() {
  // Cancelling releases workers waiting on a full channel; the pool, destroyed last, then joins
  // them.
  for (const auto& task : in_flight_)
    task->Pieces.Cancel();
}

StoredPiece CompressionPipeline::NextPiece() {
  FillUp();
  if (in_flight_.empty()) throw std::logic_error("no member data left to compress");
  // The copy keeps the task alive while its pieces are popped after it leaves the deque.
  const std::shared_ptr<Task> task = in_flight_.front();
  StoredPiece piece = task->Pieces.Pop();
  // A task leaves the deque only with its EndsTask piece; its slot is refilled at once.
  if (piece.EndsTask) {
    in_flight_.pop_front();
    FillUp();
  }
  return piece;
}

void CompressionPipeline::Abandon(std::size_t member) {
  // Only the leading tasks of this member are dropped; tasks of later members stay queued.
  while (!in_flight_.empty() && in_flight_.front()->Member == member) {
    in_flight_.front()->Pieces.Cancel();
    in_flight_.pop_front();
  }
  segments_.Skip(member);
}

void CompressionPipeline::FillUp() {
  while (in_flight_.size() < max_in_flight_ && SubmitNext()) {
  }
}

bool CompressionPipeline::SubmitNext() {
  if (method_ == kMethodLH5) {
    std::optional<SegmentReader::Segment> segment = segments_.Next();
    if (!segment) return false;
    SubmitSegment(std::move(*segment));
    return true;
  }
  while (next_stream_member_ < members_.size() && members_[next_stream_member_].Size == 0)
    ++next_stream_member_;
  if (next_stream_member_ >= members_.size()) return false;
  SubmitMemberStream(next_stream_member_++);
  return true;
}

void CompressionPipeline::SubmitSegment(SegmentReader::Segment segment) {
  auto task = std::make_shared<Task>(segment.Member, 1);
  in_flight_.push_back(task);
  pool_.Submit([task, segment = std::move(segment), level = level_] {
    // A task cancelled before it starts encodes nothing.
    if (task->Pieces.Cancelled()) return;
    try {
      const std::span<const std::uint8_t> input(segment.Input);
      StoredPiece piece{EncodeLH5Segment(input.first(segment.HistorySize),
                                         input.subspan(segment.HistorySize), level),
                        segment.InputDone, true, segment.EndsMember, segment.Sum};
      task->Pieces.Push(std::move(piece));
    } catch (...) {
      // The exception is stored in the channel and raised again by Pop on the writing thread.
      task->Pieces.Fail(std::current_exception());
    }
  });
}

void CompressionPipeline::SubmitMemberStream(std::size_t member) {
  auto task = std::make_shared<Task>(member, kPiecesPerTask);
  in_flight_.push_back(task);
  // The pointer stays valid because the members must outlive the pipeline.
  const MemberInput* input = &members_[member];
  const std::uint8_t method = method_;
  pool_.Submit([task, input, method] {
    if (task->Pieces.Cancelled()) return;
    try {
      if (method == kMethodRLE) {
        StreamMember<RleEncoder>(*input, task->Pieces);
      } else {
        // Any stream method other than RLE uses the LZH1 encoder.
        StreamMember<Lzh1Encoder>(*input, task->Pieces);
      }
    } catch (...) {
      task->Pieces.Fail(std::current_exception());
    }
  });
}

}  // namespace vsk
