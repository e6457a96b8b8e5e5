#!/usr/bin/python3
"""Compares raykite-picks --auto with hand picks of the same shot records.

    tools/picker-table.py [-b BUILD_DIR] [--each] HAND_PICKS SHOTS_GEO RECEIVERS_GEO RECORD... [-- OPTION...]

HAND_PICKS holds "shot_point receiver t_s earliest_s latest_s" per line (times from the shot).
Each RECORD is picked with the geometry files (and any options after "--"); per shot point the
table gives the hand picks, the share of automatic picks inside the hand pick's interval, and
the median and 90th percentile of |auto - hand| in ms (a hand pick without an automatic one
counts as outside and is listed as missing). With --each, a line per shot point follows the
table: receiver:auto-hand in ms, marked * outside the interval (- for a missing pick), which
shows where along the spread the misses sit and which way.
"""
import csv
import io
import os
import subprocess
import sys


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    at = share * (len(ordered) - 1)
    low = int(at)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def main(arguments):
    build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
    if arguments[:1] == ["-b"]:
        build, arguments = arguments[1], arguments[2:]
    each = arguments[:1] == ["--each"]
    if each:
        arguments = arguments[1:]
    extra = []
    if "--" in arguments:
        extra = arguments[arguments.index("--") + 1:]
        arguments = arguments[:arguments.index("--")]
    if len(arguments) < 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    hand_file, shots, receivers, records = arguments[0], arguments[1], arguments[2], arguments[3:]
    hand = {}
    with open(hand_file) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) >= 5:
                hand[(int(fields[0]), int(fields[1]))] = tuple(float(v) for v in fields[2:5])
    program = os.path.join(build, "tools", "raykite-picks")
    auto = {}
    for record in records:
        out = subprocess.run([program, "--auto", record, "--shots", shots, "--receivers", receivers,
                              "--csv"] + extra, check=True, capture_output=True, text=True).stdout
        for row in csv.DictReader(io.StringIO(out)):
            auto[(int(row["shot"]), int(row["receiver"]))] = float(row["t_s"])
    print("| shot point | hand picks | missing | within interval | median |auto-hand| ms | "
          "p90 |auto-hand| ms |")
    print("|---|---|---|---|---|---|")
    everything = []
    inside_all = 0
    listing = []
    for shot in sorted({s for s, _ in hand}):
        errors, inside, missing, row = [], 0, 0, []
        for (s, receiver), (t, earliest, latest) in sorted(hand.items()):
            if s != shot:
                continue
            if (s, receiver) not in auto:
                missing += 1
                row.append("%d:-" % receiver)
                continue
            picked = auto[(s, receiver)]
            errors.append(abs(picked - t) * 1000.0)
            within = earliest - 1e-9 <= picked <= latest + 1e-9
            inside += within
            row.append("%d:%+.1f%s" % (receiver, (picked - t) * 1000.0, "" if within else "*"))
        listing.append("shot point %d: %s" % (shot, " ".join(row)))
        count = len(errors) + missing
        everything += errors
        inside_all += inside
        print("| %d | %d | %d | %.0f %% | %.2f | %.2f |" % (
            shot, count, missing, 100.0 * inside / count, percentile(errors, 0.5),
            percentile(errors, 0.9)))
    print("| all | %d | %d | %.0f %% | %.2f | %.2f |" % (
        len(hand), len(hand) - len(everything), 100.0 * inside_all / len(hand),
        percentile(everything, 0.5), percentile(everything, 0.9)))
    if each:
        print()
        print("\n".join(listing))


if __name__ == "__main__":
    main(sys.argv[1:])
