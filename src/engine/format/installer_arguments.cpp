#include "vsk/installer_arguments.hpp"

#include <algorithm>

namespace vsk {
namespace {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// A handle value: decimal digits, no sign, within 64 bits.
std::optional<std::uint64_t> HandleValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    const auto next = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (next / 10 != value) return std::nullopt;
    value = next;
  }
  return value;
}

InstallerArgumentsOrError Refused(std::string why) {
  return {std::nullopt, std::move(why)};
}

}  // namespace

bool HasSwitch(std::string_view argument, std::string_view name) {
  return argument.size() >= name.size() &&
         std::equal(name.begin(), name.end(), argument.begin(),
                    [](char n, char a) { return n == AsciiUpper(a); });
}

InstallerArgumentsOrError ParseInstallerArguments(std::span<const std::string> arguments) {
  if (arguments.size() < 2 || !HasSwitch(arguments[0], kSourceSwitch) ||
      !HasSwitch(arguments[1], kDataSwitch)) {
    return Refused("This program is started by a setup, with /SOURCE= and /DATA= first.");
  }
  InstallerArguments result;
  result.source = arguments[0].substr(kSourceSwitch.size());
  result.data = arguments[1].substr(kDataSwitch.size());
  if (result.source.empty() || result.data.empty()) {
    return Refused("/SOURCE= and /DATA= each need a path.");
  }
  std::size_t next = 2;
  if (next < arguments.size() && HasSwitch(arguments[next], kHandlesSwitch)) {
    const std::string_view value = std::string_view(arguments[next]).substr(kHandlesSwitch.size());
    const auto comma = value.find(',');
    const auto source = HandleValue(value.substr(0, comma));
    const auto data =
        comma == std::string_view::npos ? std::nullopt : HandleValue(value.substr(comma + 1));
    if (!source || !data) return Refused("/HANDLES= needs two handle values: " + arguments[next]);
    result.source_handle = source;
    result.data_handle = data;
    ++next;
  }
  for (; next < arguments.size(); ++next) {
    for (const std::string_view reserved : {kSourceSwitch, kDataSwitch, kHandlesSwitch}) {
      if (HasSwitch(arguments[next], reserved)) {
        return Refused(std::string(reserved) + " may come only once, first on the command line.");
      }
    }
    result.user_arguments.push_back(arguments[next]);
  }
  return {std::move(result), {}};
}

}  // namespace vsk
