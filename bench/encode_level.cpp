// encode_level FILE... [--levels FIRST-LAST] [--repeat N]: compresses each
// file with EncodeLH5 at each level and prints, per level, the packed total
// and the CPU time of the process spent encoding (the best of N runs), so
// levels can be weighed against other LHA tools on the same files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vsk/encoders.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool ReadFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Options {
  std::vector<std::string> files;
  int first = vsk::kMinLevel;
  int last = vsk::kMaxLevel;
  int repeat = 1;
};

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--levels" && i + 1 < argc) {
      const std::string range = argv[++i];
      const std::size_t dash = range.find('-');
      options.first = std::stoi(range.substr(0, dash));
      options.last = dash == std::string::npos ? options.first : std::stoi(range.substr(dash + 1));
    } else if (arg == "--repeat" && i + 1 < argc) {
      options.repeat = std::max(1, std::stoi(argv[++i]));
    } else {
      options.files.push_back(arg);
    }
  }
  return !options.files.empty() && options.first >= vsk::kMinLevel &&
         options.last <= vsk::kMaxLevel && options.first <= options.last;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr, "usage: encode_level FILE... [--levels FIRST-LAST] [--repeat N]\n");
    return 2;
  }
  std::vector<Bytes> inputs(options.files.size());
  std::size_t input_total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!ReadFile(options.files[i], inputs[i])) {
      std::fprintf(stderr, "encode_level: cannot read %s\n", options.files[i].c_str());
      return 1;
    }
    input_total += inputs[i].size();
  }
  std::printf("level  packed      ratio   cpu s\n");
  for (int level = options.first; level <= options.last; ++level) {
    std::size_t packed = 0;
    double best = 1e30;
    for (int run = 0; run < options.repeat; ++run) {
      packed = 0;
      const double start = CpuSeconds();
      for (const Bytes& input : inputs)
        packed += vsk::EncodeLH5(input, {}, level).size();
      best = std::min(best, CpuSeconds() - start);
    }
    std::printf("%5d  %10zu  %.4f  %6.3f\n", level, packed,
                static_cast<double>(packed) / static_cast<double>(input_total), best);
    std::fflush(stdout);
  }
  return 0;
}
