// vskarc: lists, tests and extracts installer archives.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.hpp"
#include "commands.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/unicode.hpp"

namespace vsk::tools {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using Handler = int (*)(const ParsedArgs&);

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  std::string_view help;
  std::span<const OptionSpec> options;
  Handler run;
};

constexpr OptionSpec kHelp{"help", 'h', false};
constexpr std::array kListOptions{kHelp};
constexpr std::array kExtractOptions{kHelp,
                                     OptionSpec{"output", 'o', true},
                                     OptionSpec{"directory", 'C', true},
                                     OptionSpec{"key", 0, true},
                                     OptionSpec{"progress", 0, false},
                                     OptionSpec{"no-progress", 0, false}};
constexpr std::array kCreateOptions{kHelp,
                                    OptionSpec{"method", 'm', true},
                                    OptionSpec{"level", 0, true},
                                    OptionSpec{"no-solid", 0, false},
                                    OptionSpec{"jobs", 'j', true},
                                    OptionSpec{"key", 0, true},
                                    OptionSpec{"directory", 'C', true},
                                    OptionSpec{"progress", 0, false},
                                    OptionSpec{"no-progress", 0, false}};
constexpr std::array kStampOptions{kHelp,
                                   OptionSpec{"output", 'o', true},
                                   OptionSpec{"force", 'f', false},
                                   OptionSpec{"icon", 0, true},
                                   OptionSpec{"version-info", 0, true},
                                   OptionSpec{"execution-level", 0, true}};
constexpr std::array kPayloadOptions{kHelp, OptionSpec{"extract", 'x', true},
                                     OptionSpec{"output", 'o', true}};
constexpr std::array kTestOptions{kHelp, OptionSpec{"key", 0, true},
                                  OptionSpec{"progress", 0, false},
                                  OptionSpec{"no-progress", 0, false}};

constexpr std::string_view kKeyHelp =
    "  --key N, --key=N  key for scrambled members: decimal (may be negative) or 0x hex,\n"
    "                    a signed 32-bit value; 0 (the default) means no key\n"
    "  --progress        always show a progress bar on standard error (default: only\n"
    "                    when standard error is a terminal)\n"
    "  --no-progress     never show the progress bar\n";

const std::array kCommands{
    Command{"list", "vskarc list ARCHIVE", "list the members of an archive",
            "Prints one row per member: method, stored size, expanded size, key flag,\n"
            "stored checksum (hex) and name, then a totals line.\n",
            kListOptions, RunList},
    Command{
        "extract",
        "vskarc extract ARCHIVE MEMBER [-o FILE] [--key N] [--progress]\n"
        "       vskarc extract ARCHIVE [MEMBER] -C DIR [--key N] [--progress]",
        "expand a member into a file or standard output, or\n"
        "           members into a folder (-C DIR)",
        "Expands every member named MEMBER (ASCII letters match without regard to case,\n"
        "\"/\" and \"\\\" alike), in archive order, into FILE (created or replaced; never\n"
        "the archive) or standard output (no -o, or -o -). Compressed members are\n"
        "verified against their checksum; after a failure the destination keeps what was\n"
        "written before it.\n\n"
        "With -C, every member (or every one named MEMBER) goes into a file of its own\n"
        "below DIR (created when missing), named as stored, with folders made from \"\\\"\n"
        "and \"/\". First every name is checked, and nothing is written if one is refused:\n"
        "empty, absolute (\"\\\" or \"/\" first), with an empty, \".\" or \"..\" part, a \":\"\n"
        "(drive, data stream), a control character or one of < > \" | ? *, a part\n"
        "ending in a dot or space, a device name (CON, PRN, AUX, NUL, COM1, LPT1...,\n"
        "with any extension), the same name as an earlier member but for letter case,\n"
        "or a file where an earlier member needs a folder (or the other way round).\n"
        "Nothing is written through a symbolic link, over a non-regular file or over\n"
        "the archive. Each file appears or is replaced when complete. If a member fails,\n"
        "the files before it stay, the exit code is 1, and the failing member's file\n"
        "keeps what was expanded when it is new, as with -o (an existing file of that\n"
        "name is left as it was).\n"
        "  -o FILE, --output=FILE  destination file\n"
        "  -C DIR, --directory=DIR  extract into DIR, each member under its own name\n",
        kExtractOptions, RunExtract},
    Command{"test", "vskarc test ARCHIVE [--key N] [--progress]", "expand and verify every member",
            "Expands every member into nothing and prints OK or the failure for each.\n"
            "Exit code 0 only when every member passes.\n",
            kTestOptions, RunTest},
    Command{"create",
            "vskarc create ARCHIVE FILE... [--method stored|rle|lzh|lh5|lzma] [--level 1-9]\n"
            "       [--no-solid] [-j N] [--key N] [-C DIR] [--progress]",
            "create an archive from files and directories",
            "Packs each FILE as one member named as given, with \"/\" written as \"\\\";\n"
            "a directory adds every file below it, in name order. A leading \"/\", \"\\\" or\n"
            "drive and \".\" components are dropped from names; a name with \"..\" is refused.\n"
            "Each member is compressed with the chosen method, or stored when that would not\n"
            "make it smaller; with --key the compressed members are scrambled. ARCHIVE\n"
            "appears (or is replaced) only when complete, and is never one of the FILEs.\n"
            "Members are compressed on several threads at once (a large lh5 member in 1 MiB\n"
            "pieces); the archive is the same whatever their number.\n"
            "lzma: x86 executables (recognised by content) come first, with their branch\n"
            "targets converted, then the other files, each in name order; one LZMA2 stream\n"
            "runs through each kind (solid), or with --no-solid each member is compressed\n"
            "alone. Installer\\Varnskell.exe stays lh5, for the launcher. Reading LZMA\n"
            "members needs an installer that supports them (AttachLzmaMembers); the launcher\n"
            "itself does not. Solid streams compress on one thread each.\n"
            "  -m M, --method=M  stored, rle, lzh, lh5 or lzma (default lh5)\n"
            "  --level=N         lh5 and lzma: 1 (fastest) to 9 (smallest); default 6 for\n"
            "                    lh5, 9 for lzma\n"
            "  --no-solid        lzma only: compress each member alone\n"
            "  -j N, --jobs=N    compress on N threads, 1 to 256 (default: one per core)\n"
            "  -C DIR, --directory=DIR  read FILEs relative to DIR\n",
            kCreateOptions, RunCreate},
    Command{"stamp",
            "vskarc stamp LAUNCHER FIRST SECOND -o OUT [--force] [--icon FILE.ico]\n"
            "       [--version-info KEY=VALUE]... "
            "[--execution-level asInvoker|highestAvailable|requireAdministrator]",
            "append two archives to a launcher, making a setup (with its icon,\n"
            "           version information and execution level)",
            "Copies LAUNCHER to OUT, appends FIRST and SECOND as length-prefixed blocks\n"
            "directly behind it and stores the first block's offset behind the launcher's\n"
            "payload marker. Refuses a launcher without exactly one marker, that already\n"
            "carries a payload or that is signed (stamp first, then sign the setup), inputs\n"
            "that are not archives, and a FIRST without the member Installer\\Varnskell.exe.\n"
            "OUT appears only when complete, and is never one of the inputs.\n"
            "  -o OUT, --output=OUT  the setup to write (replaced if it exists)\n"
            "  -f, --force           stamp a FIRST without Installer\\Varnskell.exe\n"
            "Branding: the options below rewrite the copy's resources first (the launcher\n"
            "file is left as it is) and set the setup's PE checksum.\n"
            "  --icon FILE.ico       the setup's icon: every image of FILE.ico (BMP or PNG,\n"
            "                        any sizes) replaces the launcher's icon and its images\n"
            "  --version-info KEY=VALUE  sets a version string, adding KEY when missing\n"
            "                        (CompanyName, FileDescription, ProductName,\n"
            "                        LegalCopyright, OriginalFilename, Comments...); may\n"
            "                        repeat. FileVersion and ProductVersion take 1 to 4\n"
            "                        numbers (0-65535) separated by dots, such as 2.3.4.5,\n"
            "                        and set the numeric version too\n"
            "  --execution-level L   the level the manifest asks Windows for: asInvoker,\n"
            "                        highestAvailable or requireAdministrator (the launcher's\n"
            "                        default, needed to write to the Windows directory)\n",
            kStampOptions, RunStamp},
    Command{"payload", "vskarc payload SETUP [--extract 1|2 -o FILE]",
            "show or extract the payload of a setup",
            "Shows the marker position, the stored offset, the Authenticode signature\n"
            "(certificate table) if any, both blocks' offsets and lengths and whether the\n"
            "second ends where it must (at the end of the file, or on a signed setup where\n"
            "the certificate table begins), and lists the members of both archives.\n"
            "  -x N, --extract=N  write the archive of block N (1 or 2) to FILE\n"
            "  -o FILE, --output=FILE  (never SETUP itself)\n",
            kPayloadOptions, RunPayload},
};

void PrintMainHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: vskarc COMMAND [ARGS...] [OPTIONS...]\n"
               "       vskarc --version   print the version\n\n"
               "Creates and reads installer archives (\"ZULK\" archives of stored, RLE, LZH1 and "
               "LH5\nmembers) and stamps them onto the setup launcher.\n\nCommands:\n");
  for (const auto& command : kCommands) {
    std::fprintf(out, "  %-8.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::fprintf(out,
               "\nRun 'vskarc COMMAND --help' for a command's arguments and options.\n"
               "Exit codes: 0 success, 1 failure (\"vskarc: <class>: <message>\" on standard\n"
               "error), 2 usage error.\n");
}

void PrintCommandHelp(const Command& command) {
  std::printf("usage: %.*s\n\n%.*s", static_cast<int>(command.usage.size()), command.usage.data(),
              static_cast<int>(command.help.size()), command.help.data());
  const auto takes_key = [](const OptionSpec& option) { return option.long_name == "key"; };
  if (std::any_of(command.options.begin(), command.options.end(), takes_key))
    std::printf("%.*s", static_cast<int>(kKeyHelp.size()), kKeyHelp.data());
}

const Command* FindCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

int Usage(const std::string& problem, std::string_view usage) {
  std::fprintf(stderr, "vskarc: %s\nusage: %.*s\n", Printable(problem).c_str(),
               static_cast<int>(usage.size()), usage.data());
  return kExitUsage;
}

int Main(const std::vector<std::string>& argv) {
  constexpr std::string_view kMainUsage = "vskarc COMMAND [ARGS...] (try 'vskarc --help')";
  if (argv.empty()) return Usage("no command given", kMainUsage);
  if (argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
    PrintMainHelp(stdout);
    return kExitOk;
  }
  if (argv[0] == "--version") {
    std::printf("vskarc %s\n", VSKARC_VERSION);
    return kExitOk;
  }
  const Command* command = FindCommand(argv[0]);
  if (command == nullptr) return Usage("unknown command '" + argv[0] + "'", kMainUsage);
  try {
    const auto rest = std::span(argv).subspan(1);
    const ParsedArgs args = ParseArgs(rest, command->options);
    if (args.Has("help")) {
      PrintCommandHelp(*command);
      return kExitOk;
    }
    return command->run(args);
  } catch (const UsageError& problem) {
    return Usage(problem.what(), command->usage);
  } catch (const Exception& failure) {
    std::fflush(stdout);
    // Messages may carry any byte (a method id holds three arbitrary ones,
    // a path or member name anything): escaped, like every line printed.
    // A zero byte reaches the line too.
    std::fprintf(stderr, "vskarc: %s: %s\n", failure.ClassName().c_str(),
                 Printable(failure.Message()).c_str());
  } catch (const ToolError& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "vskarc: %s\n", Printable(failure.what()).c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vskarc: EOutOfMemory: Out of memory\n");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vskarc: %s\n", Printable(failure.what()).c_str());
  }
  return kExitFailure;
}

}  // namespace
}  // namespace vsk::tools

#ifdef _WIN32
// Arguments come as UTF-16 and travel on as UTF-8, like every path here.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(vsk::WideToUtf8(argv[i]));
  return vsk::tools::Main(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  return vsk::tools::Main(args);
}
#endif
