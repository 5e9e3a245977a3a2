// Runs a piecewise encoder (Feed, TakeBytes, Finish) over a whole member in
// steps, reporting progress after each: the whole-member encoders are the
// piecewise ones fed this way, so both give the same bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vsk/encoders.hpp"

namespace vsk {

// Input bytes fed between two progress reports.
inline constexpr std::size_t kEncodeProgressStep = std::size_t{1} << 16;

template <typename Encoder>
std::vector<std::uint8_t> FeedInSteps(Encoder& encoder, std::span<const std::uint8_t> data,
                                      const EncodeProgress& progress) {
  std::vector<std::uint8_t> out;
  const auto append = [&out](const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  for (std::size_t begin = 0; begin < data.size(); begin += kEncodeProgressStep) {
    const std::size_t size = std::min(kEncodeProgressStep, data.size() - begin);
    encoder.Feed(data.subspan(begin, size));
    append(encoder.TakeBytes());
    if (progress) {
      progress(static_cast<std::int64_t>(begin + size), static_cast<std::int64_t>(data.size()));
    }
  }
  append(encoder.Finish());
  if (progress && data.empty()) progress(0, 0);
  return out;
}

}  // namespace vsk
