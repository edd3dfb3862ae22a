#!/usr/bin/env python3
"""The benchmark's medians and ratios, from the runs that scripts/bench.sh recorded.

Usage: bench-report.py RUNS.tsv SIZE_TEXT SIZE RUNS BATCH_MOVIES BATCH_MIB ORDER

ORDER names the single runs' commands, comma-separated, in the order to show them.

Each line of RUNS.tsv is one timed run: its table, the command's name, label and
reference, the bytes it writes, its wall microseconds and its peak resident KiB. A
ratio is throughput over the reference's: 1.00 is as fast; in the start-up table,
where nothing is copied, it is time over the reference's.
"""
import csv
import sys
import time


def median(values):
    # The lower middle for an even count, as a sorted list's middle element.
    ordered = sorted(values)
    return ordered[(len(ordered) - 1) // 2]


class Row:
    def __init__(self, label, reference, written):
        self.label = label
        self.reference = reference
        self.written = written
        self.micros = []
        self.kib = []

    def seconds(self):
        return median(self.micros) / 1e6

    def throughput(self):
        return self.written / self.seconds()

    def peak_mib(self):
        return max(self.kib) / 1024


def read_tables(path):
    tables = {}
    with open(path, newline="") as runs:
        for run in csv.DictReader(runs, delimiter="\t"):
            rows = tables.setdefault(run["table"], {})
            row = rows.setdefault(run["name"],
                                  Row(run["label"], run["reference"], int(run["bytes"])))
            row.micros.append(int(run["micros"]))
            row.kib.append(int(run["kib"]))
    return tables


def ratio(rows, name, reference=None):
    row = rows[name]
    return row.throughput() / rows[reference or row.reference].throughput()


def main(argv):
    if len(argv) != 8:
        sys.exit(__doc__)
    path, size_text, size, runs, movies, movie_mib, order = argv[1:]
    tables = read_tables(path)

    single = tables["single"]
    print()
    print(f"Downsampled input {size_text} ({size} bytes), {runs} interleaved runs each, "
          f"warm cache, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print(f"{'command':<38} {'median s':>9} {'MiB/s':>9} {'ratio':>8} {'peak MiB':>9}")
    for name in order.split(","):
        row = single[name]
        print(f"{row.label:<38} {row.seconds():9.3f} {row.throughput() / 1048576:9.0f} "
              f"{ratio(single, name):7.2f}x {row.peak_mib():9.1f}")
    small_peak = tables["small"]["sfdfix"].peak_mib()
    print(f"sfdfix peak memory: {small_peak:.1f} MiB on a 64M input, "
          f"{single['sfdfix'].peak_mib():.1f} MiB on {size_text}")
    peak = max(small_peak, single["sfdfix"].peak_mib())
    print(f"bench: native {ratio(single, 'sfdfix'):.2f}x cp, {ratio(single, 'sfdfix', 'dd'):.2f}x dd, "
          f"wine {ratio(single, 'sfdfix.exe'):.2f}x copy, peak {peak:.1f} MiB")

    batch = tables["batch"]
    print()
    print(f"{movies} movies of {movie_mib} MiB, {runs} interleaved runs each; "
          "ratio: throughput over the single runs'")
    print(f"{'command':<38} {'median s':>9} {'MiB/s':>9} {'ratio':>8}")
    for name in ("singles", "batch"):
        row = batch[name]
        print(f"{row.label:<38} {row.seconds():9.3f} {row.throughput() / 1048576:9.0f} "
              f"{ratio(batch, name):7.2f}x")

    # A whole game: time over the time of cp of all then one sync -f (below 1.00 is
    # faster), for each set of movies.
    for count, mib in (("400", 1), ("40", 64)):
        game = tables[f"game-{count}"]
        print()
        print(f"A game of {count} movies of {mib} MiB on the disk, {len(game['cpall'].micros)} "
              "interleaved runs each; ratio: time over cp of all, then one sync -f")
        print(f"{'command':<42} {'median s':>9} {'MiB/s':>9} {'ratio':>8}")
        for name in ("batch1", "batch4", "batch8", "cpall", "xargs1", "xargs4", "xargs8"):
            row = game[name]
            print(f"{row.label:<42} {row.seconds():9.3f} {row.throughput() / 1048576:9.0f} "
                  f"{row.seconds() / game['cpall'].seconds():7.2f}x")
        print(f"bench: {count} movies of {mib} MiB: --jobs 1 "
              f"{game['batch1'].seconds() / game['cpall'].seconds():.2f}x, --jobs 8 "
              f"{game['batch8'].seconds() / game['cpall'].seconds():.2f}x cp all + sync -f")

    # The durable repair against the durable peers, on the disk and in tmpfs; a ratio is
    # throughput over dd conv=fsync's. The flush's cost: the repair's time with its
    # flushes over its time without them.
    for where in ("disk", "tmpfs"):
        durable = tables[f"durable-{where}"]
        print()
        print(f"Durable copies of the 64M movie, {where}, {len(durable['sfdfix'].micros)} "
              "interleaved runs each; ratio: throughput over dd conv=fsync's")
        print(f"{'command':<38} {'median s':>9} {'MiB/s':>9} {'ratio':>8}")
        for name in ("sfdfix", "ddsync", "cpsync", "flushed", "unflushed", "dd"):
            row = durable[name]
            print(f"{row.label:<38} {row.seconds():9.3f} {row.throughput() / 1048576:9.0f} "
                  f"{ratio(durable, name):7.2f}x")
        print(f"bench: {where}: the flushes cost "
              f"{durable['flushed'].seconds() / durable['unflushed'].seconds():.2f}x the "
              f"unflushed repair's time; sfdfix {ratio(durable, 'sfdfix'):.2f}x dd conv=fsync, "
              f"{ratio(durable, 'sfdfix', 'cpsync'):.2f}x cp+sync")

    # A folder's size: the time per movie, the batch of 20,000 over the one of 2,000.
    scan = tables["scan"]
    print()
    print(f"sfdfix --batch of tiny movies into one folder, in tmpfs, "
          f"{len(scan['2000'].micros)} interleaved runs each")
    print(f"{'command':<52} {'median s':>9} {'ms/movie':>9}")
    for name in ("2000", "20000"):
        row = scan[name]
        print(f"{row.label:<52} {row.seconds():9.3f} {row.seconds() * 1e3 / int(name):9.3f}")
    per_movie = [scan[name].seconds() / int(name) for name in ("2000", "20000")]
    print(f"bench: a movie in a folder of 20,000 costs {per_movie[1] / per_movie[0]:.2f}x one "
          "in a folder of 2,000")

    # One small movie: the time per movie of a batch at one job, in tmpfs.
    tiny = tables["tiny"]["2000"]
    print(f"bench: one small movie costs {tiny.seconds() * 1e3 / 2000:.3f} ms at --jobs 1 in "
          f"tmpfs (median of {len(tiny.micros)} batches of 2,000)")

    # Start-up: time, not throughput; the ratio is the time over the empty program's.
    start = tables["start"]
    reference = start["emptyconsole"].seconds()
    print()
    print(f"Start and end under Wine, {len(start['emptyconsole'].micros)} interleaved runs each; "
          "ratio: time over the empty program's")
    print(f"{'command':<38} {'median ms':>9} {'ratio':>8} {'more ms':>8}")
    for name in ("emptyconsole", "sfdfix.exe", "emptyuser32"):
        row = start[name]
        print(f"{row.label:<38} {row.seconds() * 1e3:9.1f} {row.seconds() / reference:7.2f}x "
              f"{(row.seconds() - reference) * 1e3:+8.1f}")


if __name__ == "__main__":
    main(sys.argv)
