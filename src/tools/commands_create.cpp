// vskarc create: packs files and directories into a new archive, which
// appears under its name only once it is complete.
#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "atomic_output.hpp"
#include "commands.hpp"
#include "create_members.hpp"
#include "peak_memory.hpp"
#include "progress_bar.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/methods.hpp"
#include "vsk/payload.hpp"

namespace vsk::tools {

namespace {

// More compressing threads than this gain nothing on any machine and only
// cost memory (each holds a couple of segments).
constexpr int kMaxJobs = 256;

// The tool's name for LZMA members, which are method 3 (custom) in the
// method table and so have no row of their own there.
constexpr std::string_view kLzmaName = "lzma";

// "stored, rle, lzh, lh5 or lzma": the methods the writer can produce.
std::string WritableMethodNames() {
  std::vector<std::string_view> names;
  for (const MethodInfo& row : kMethods) {
    if (IsWritableMethod(row)) names.push_back(row.Name);
  }
  names.push_back(kLzmaName);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

struct MethodChoice {
  std::uint8_t method = kMethodLH5;  // the built-in method, also the archive's id
  bool lzma = false;
};

MethodChoice MethodOption(const ParsedArgs& args) {
  const auto text = args.Value("method");
  if (!text) return {};
  if (*text == kLzmaName) return {kMethodLH5, true};
  const MethodInfo* row = FindMethodByName(*text);
  if (row == nullptr || !IsWritableMethod(*row)) {
    throw UsageError("--method takes " + WritableMethodNames() + ", not '" + *text + "'");
  }
  return {row->Index, false};
}

// "1 to 9": a whole decimal number in [low, high]; nothing otherwise.
std::optional<int> ParseBoundedNumber(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// LZMA's smallest output is what its users come for, so it defaults to 9.
constexpr int kDefaultLzmaLevel = 9;

int LevelOption(const ParsedArgs& args, const MethodChoice& choice) {
  const auto text = args.Value("level");
  if (!text) return choice.lzma ? kDefaultLzmaLevel : kDefaultLevel;
  if (!choice.lzma && choice.method != kMethodLH5) {
    throw UsageError("--level applies only to lh5 and lzma, the methods with levels (not " +
                     std::string(FindMethod(choice.method)->Name) + ")");
  }
  const auto level = ParseBoundedNumber(*text, kMinLevel, kMaxLevel);
  if (!level) {
    throw UsageError("--level takes " + std::to_string(kMinLevel) + " to " +
                     std::to_string(kMaxLevel) + ", not '" + *text + "'");
  }
  return *level;
}

// One compressing thread per core by default.
unsigned JobsOption(const ParsedArgs& args) {
  const auto text = args.Value("jobs");
  if (!text) return std::max(std::thread::hardware_concurrency(), 1u);
  const auto jobs = ParseBoundedNumber(*text, 1, kMaxJobs);
  if (!jobs) {
    throw UsageError("--jobs takes 1 to " + std::to_string(kMaxJobs) + ", not '" + *text + "'");
  }
  return static_cast<unsigned>(*jobs);
}

std::int32_t Percentage(std::int64_t done, std::int64_t total) {
  return total <= 0 ? 100 : static_cast<std::int32_t>(done * 100 / total);
}

struct CreateSummary {
  int members = 0;
  std::int64_t expanded = 0;
  std::int64_t stored = 0;
  int left_unscrambled = 0;  // stored uncompressed although a key was given
};

struct CreateSettings {
  MethodChoice method;
  bool solid = true;
  std::int32_t key = 0;
  int level = kDefaultLevel;
  unsigned jobs = 1;
  MemberTimes times;
};

// SOURCE_DATE_EPOCH, the reproducible-builds convention: when set, the
// latest time a member may carry, in seconds since 1970 UTC (see
// MemberTimes). An empty value counts as unset; anything but a whole,
// non-negative number of seconds is refused rather than guessed at.
MemberTimes MemberTimesFromEnvironment() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return {};
  const std::string_view text(value);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars takes a sign of "-" (never "+"): "-0" must not pass.
  if (error != std::errc() || end != text.data() + text.size() || text.front() == '-')
    throw ToolError("SOURCE_DATE_EPOCH is not a number of seconds since 1970: \"" +
                    Printable(text) + "\"");
  return {.LatestUnixTime = seconds};
}

// Where a member goes in an LZMA archive: x86 executables first, then the
// rest; within each kind files of one extension and then of one file name
// sit together (every package's "copyright", say), which a solid stream
// compresses best (1,500 documents: 0.7 % smaller than in folder order).
struct LzmaOrder {
  bool other_kind;
  std::string_view extension;
  std::string_view file_name;
  std::string_view name;

  explicit LzmaOrder(const MemberInput& input, bool executable)
      : other_kind(!executable), name(input.Name) {
    const std::size_t slash = name.find_last_of('\\');
    file_name = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = file_name.find_last_of('.');
    extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
  }
  friend bool operator<(const LzmaOrder& a, const LzmaOrder& b) {
    return std::tie(a.other_kind, a.extension, a.file_name, a.name) <
           std::tie(b.other_kind, b.extension, b.file_name, b.name);
  }
};

// The planned files as the writer reads them, with the names they get, in
// LzmaOrder for an LZMA archive; the launcher's own member keeps the
// built-in method it can expand.
std::vector<MemberInput> MemberInputs(const std::vector<PlannedMember>& members, bool lzma,
                                      const MemberTimes& times) {
  std::vector<MemberInput> inputs;
  inputs.reserve(members.size());
  for (const PlannedMember& member : members)
    inputs.push_back(FileMember(member.name, member.path, times));
  if (!lzma) return inputs;
  std::vector<std::pair<LzmaOrder, std::size_t>> order;
  order.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].KeepBuiltinMethod = SameMemberName(inputs[i].Name, kInstallerMember);
    order.emplace_back(LzmaOrder(inputs[i], IsX86ExecutableMember(inputs[i])), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<MemberInput> ordered;
  ordered.reserve(inputs.size());
  for (const auto& [key, index] : order)
    ordered.push_back(std::move(inputs[index]));
  return ordered;
}

CreateSummary WriteMembers(TStream& out, const std::vector<PlannedMember>& members,
                           const CreateSettings& settings, ProgressBar& bar) {
  ArchiveWriterOptions options;
  options.Method = settings.method.method;
  options.Lzma = settings.method.lzma;
  options.Solid = settings.solid;
  options.Key = settings.key;
  options.Level = settings.level;
  options.Jobs = settings.jobs;
  if (bar.Enabled()) {
    options.Progress = [&bar](std::int64_t done, std::int64_t total) {
      bar.Update(Percentage(done, total));
    };
  }
  ArchiveWriter writer(out, std::move(options));
  CreateSummary summary;
  MemberEvents events;
  const std::vector<MemberInput> inputs =
      MemberInputs(members, settings.method.lzma, settings.times);
  events.Started = [&](std::size_t index) { bar.Start(inputs[index].Name); };
  events.Added = [&](std::size_t /*index*/, const EntryHeader& entry) {
    bar.Finish();
    ++summary.members;
    summary.expanded += entry.ExpandedSize;
    summary.stored += entry.CompressedSize;
    if (settings.key != 0 && entry.Method == kMethodStored && entry.ExpandedSize > 0)
      ++summary.left_unscrambled;
  };
  writer.AddMembers(inputs, events);
  writer.Finish();
  return summary;
}

}  // namespace

int RunCreate(const ParsedArgs& args) {
  if (args.positional.size() < 2) throw UsageError("create needs ARCHIVE and at least one FILE");
  const std::string& archive_path = args.positional[0];
  const std::span<const std::string> files = std::span(args.positional).subspan(1);
  CreateSettings settings;
  settings.method = MethodOption(args);
  settings.solid = !args.Has("no-solid");
  if (!settings.solid && !settings.method.lzma)
    throw UsageError("--no-solid applies only to lzma, the one solid method");
  settings.key = KeyOption(args);
  settings.level = LevelOption(args, settings.method);
  settings.jobs = JobsOption(args);
  settings.times = MemberTimesFromEnvironment();
  if (settings.method.lzma && !CanWriteLzmaMembers()) throw ELzmaEncoderUnavailable();

  const std::vector<PlannedMember> members =
      PlanMembers(files, args.Value("directory"), archive_path);
  ProgressBar bar(stderr, WantProgress(args));
  AtomicOutputFile out(archive_path);
  const CreateSummary summary = WriteMembers(out.Stream(), members, settings, bar);
  out.Commit();

  const std::string method = settings.method.lzma
                                 ? std::string(kLzmaName) + (settings.solid ? ", solid" : "")
                                 : MethodDisplayName(settings.method.method);
  std::printf("Created %s (method %s): %d member%s, %" PRId64 " bytes, %" PRId64 " bytes stored\n",
              Printable(archive_path).c_str(), method.c_str(), summary.members,
              summary.members == 1 ? "" : "s", summary.expanded, summary.stored);
  if (const auto peak = PeakMemoryBytes())
    std::printf("Peak memory: %" PRIu64 " MiB\n", (*peak + (1u << 20) - 1) >> 20);
  if (summary.left_unscrambled > 0) {
    // The reader copies stored members as they are, so they cannot be keyed.
    std::fprintf(stderr,
                 "vskarc: warning: %d member%s stored uncompressed, in the clear: stored members "
                 "are never scrambled\n",
                 summary.left_unscrambled, summary.left_unscrambled == 1 ? " is" : "s are");
  }
  return 0;
}

}  // namespace vsk::tools
