#!/usr/bin/env python3
"""Turns hyperfine's JSON results from bench/compare.sh into a printed table,
a Markdown table and an SVG bar chart.

  report.py throughput NAME TITLE BYTES OURS JSON...
      Decoding: median time, MB/s and time relative to OURS per tool.
      Writes NAME.md and NAME.svg (MB/s per tool).
  report.py create NAME TITLE BYTES PEER SIZES JSON...
      Creation: per command median time and archive size, relative to PEER.
      SIZES is a JSON object mapping each command name to its archive size.
      Writes NAME.md and NAME.svg (time and size per command).
  report.py sizes NAME TITLE PEER ROWS
      Sizes: bytes per row and relative to the row labelled PEER. ROWS is a
      tab-separated file of label, what it holds, bytes. Writes NAME.md and
      NAME.svg (size relative to PEER per row).
  report.py start NAME TITLE BASE JSON...
      Start time: median time per command and its difference from the
      command named BASE. Writes NAME.md and NAME.svg (seconds per command).
  report.py memory NAME TITLE ROWS
      Peak memory: median peak resident KiB and median seconds per label.
      ROWS is a tab-separated file of label, KiB, seconds, one line per run.
      Appends a table to NAME.md.

Medians are over all runs of a command in all JSON files given (rounds).
"""
import json
import statistics
import sys


def medians(paths):
    times = {}
    for path in paths:
        with open(path) as f:
            for result in json.load(f)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    return {name: statistics.median(t) for name, t in times.items()}, times


def bar_chart(title, rows, unit, highlight, width=420, label_width=110, origin=0.0):
    """rows: (label, value); one horizontal bar per row, drawn from `origin`
    (below the smallest value) so that small differences show."""
    bar, gap = 24, 10
    top = (max(value for _, value in rows) - origin) or 1
    height = 40 + len(rows) * (bar + gap)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" x="0" y="0" '
           f'width="{label_width + width + 90}" height="{height}" '
           f'font-family="sans-serif" font-size="13">',
           f'<text x="4" y="20" font-weight="bold">{title}</text>']
    for i, (label, value) in enumerate(rows):
        y = 34 + i * (bar + gap)
        w = (value - origin) / top * width
        colour = "#2a6fdb" if highlight(label) else "#9aa5b1"
        out.append(f'<text x="4" y="{y + 17}">{label}</text>')
        out.append(f'<rect x="{label_width}" y="{y}" width="{w:.1f}" height="{bar}" '
                   f'fill="{colour}"/>')
        out.append(f'<text x="{label_width + w + 6:.1f}" y="{y + 17}">{value:.{unit}f}</text>')
    out.append("</svg>")
    return out, height, label_width + width + 90


def side_by_side(charts):
    """Puts several bar charts next to each other in one SVG."""
    total_width = sum(w for _, _, w in charts) + 20 * (len(charts) - 1)
    total_height = max(h for _, h, _ in charts)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_width}" '
           f'height="{total_height}">']
    x = 0
    for lines, _, w in charts:
        out.append(f'<g transform="translate({x},0)">')
        out.extend(lines)
        out.append("</g>")
        x += w + 20
    out.append("</svg>")
    return out


def throughput(name, title, size, ours, paths):
    median, times = medians(paths)
    base = median[ours]
    runs = len(times[ours])
    print(f"{title}; {runs} runs per tool")
    print(f"{'tool':10} {'median ms':>10} {'MB/s':>8} {'time / ours':>12}")
    lines = [f"{title}; median of {runs} runs per tool\n",
             "| tool | median ms | MB/s | time / ours |", "|---|---:|---:|---:|"]
    for tool, t in median.items():
        print(f"{tool:10} {t * 1000:10.1f} {size / t / 1e6:8.1f} {t / base:12.2f}")
        lines.append(f"| {tool} | {t * 1000:.1f} | {size / t / 1e6:.1f} | {t / base:.2f} |")
    peers = {tool: t for tool, t in median.items() if tool != ours}
    if peers:
        fastest = min(peers, key=peers.get)
        summary = f"ours / fastest peer ({fastest}): {base / peers[fastest]:.2f}"
        print(summary + " (below 1.0: ours is faster)")
        lines += ["", summary]
    with open(f"{name}.md", "w") as md:
        md.write("\n".join(lines) + "\n")
    chart, _, _ = bar_chart(f"{title}: MB/s", [(t, size / m / 1e6) for t, m in median.items()],
                            0, lambda label: label == ours)
    with open(f"{name}.svg", "w") as svg:
        svg.write("\n".join(chart) + "\n")


def create(name, title, size, peer, sizes_path, paths):
    median, times = medians(paths)
    with open(sizes_path) as f:
        sizes = json.load(f)
    base_time, base_size = median[peer], sizes[peer]
    print(f"{title}; {len(times[peer])} runs per command")
    print(f"{'command':14} {'median s':>9} {'MB/s':>7} {'time/' + peer:>11} "
          f"{'bytes':>10} {'size/' + peer:>11}")
    lines = [f"{title}; median of {len(times[peer])} runs per command\n",
             f"| command | median s | MB/s | time / {peer} | archive bytes | size / {peer} |",
             "|---|---:|---:|---:|---:|---:|"]
    for command, t in median.items():
        ratio_t, ratio_s = t / base_time, sizes[command] / base_size
        print(f"{command:14} {t:9.2f} {size / t / 1e6:7.1f} {ratio_t:11.2f} "
              f"{sizes[command]:10d} {ratio_s:11.3f}")
        lines.append(f"| {command} | {t:.2f} | {size / t / 1e6:.1f} | {ratio_t:.2f} | "
                     f"{sizes[command]} | {ratio_s:.3f} |")
    with open(f"{name}.md", "w") as md:
        md.write("\n".join(lines) + "\n")
    ours = lambda label: label != peer
    time_chart = bar_chart("time, s (shorter is better)",
                           [(c, t) for c, t in median.items()], 2, ours)
    ratios = [(c, sizes[c] / base_size) for c in median]
    # The axis starts at the 0.05 step below the smallest ratio.
    origin = max(0.0, int(min(r for _, r in ratios) * 20 - 1) / 20)
    size_chart = bar_chart(f"size / {peer}, axis from {origin:.2f} (shorter is better)",
                           ratios, 3, ours, origin=origin)
    with open(f"{name}.svg", "w") as svg:
        svg.write("\n".join(side_by_side([time_chart, size_chart])) + "\n")


def read_rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def sizes(name, title, peer, rows_path):
    rows = [(label, holds, int(size)) for label, holds, size in read_rows(rows_path)]
    base = dict((label, size) for label, _, size in rows)[peer]
    short = lambda label: label.split(",")[0]
    print(title)
    lines = [f"{title}\n", f"| archive | holds | bytes | size / {short(peer)} |",
             "|---|---|---:|---:|"]
    for label, holds, size in rows:
        print(f"{label:58} {holds:18} {size:10d} {size / base:6.3f}")
        lines.append(f"| {label} | {holds} | {size} | {size / base:.3f} |")
    with open(f"{name}.md", "w") as md:
        md.write("\n".join(lines) + "\n")
    ours = lambda label: label.startswith("vskarc")
    chart, _, _ = bar_chart(f"size / {short(peer)} (shorter is better)",
                            [(short(label), size / base) for label, _, size in rows],
                            3, ours, label_width=180)
    with open(f"{name}.svg", "w") as svg:
        svg.write("\n".join(chart) + "\n")


def memory(name, title, rows_path):
    runs = {}
    for label, kib, seconds in read_rows(rows_path):
        runs.setdefault(label, []).append((int(kib), float(seconds)))
    count = min(len(r) for r in runs.values())
    print(f"{title}; median of {count} runs")
    lines = ["", f"{title}; median of {count} runs per command\n",
             "| command | peak resident MiB | wall s |", "|---|---:|---:|"]
    for label, r in runs.items():
        kib = statistics.median(k for k, _ in r)
        seconds = statistics.median(s for _, s in r)
        print(f"{label:40} {kib / 1024:9.1f} MiB {seconds:8.2f} s")
        lines.append(f"| {label} | {kib / 1024:.1f} | {seconds:.2f} |")
    with open(f"{name}.md", "a") as md:
        md.write("\n".join(lines) + "\n")


def start(name, title, base, paths):
    median, times = medians(paths)
    count = min(len(t) for t in times.values())
    print(f"{title}; median of {count} runs")
    lines = [f"{title}; median of {count} runs per command\n",
             f"| command | median s | minus {base} |", "|---|---:|---:|"]
    for command, seconds in median.items():
        print(f"{command:40} {seconds:8.3f} s {seconds - median[base]:+8.3f} s")
        lines.append(f"| {command} | {seconds:.3f} | {seconds - median[base]:+.3f} |")
    with open(f"{name}.md", "w") as md:
        md.write("\n".join(lines) + "\n")
    chart, _, _ = bar_chart(f"{title}: s", list(median.items()), 3, lambda label: label == base,
                            label_width=200)
    with open(f"{name}.svg", "w") as svg:
        svg.write("\n".join(chart) + "\n")


def main(argv):
    if len(argv) >= 6 and argv[1] == "throughput":
        throughput(argv[2], argv[3], int(argv[4]), argv[5], argv[6:])
    elif len(argv) >= 8 and argv[1] == "create":
        create(argv[2], argv[3], int(argv[4]), argv[5], argv[6], argv[7:])
    elif len(argv) == 6 and argv[1] == "sizes":
        sizes(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) >= 6 and argv[1] == "start":
        start(argv[2], argv[3], argv[4], argv[5:])
    elif len(argv) == 5 and argv[1] == "memory":
        memory(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
