"""The Python module's call against the C++ call it wraps: the complete branches of the SIL
crust (0 to 100 km, source and receiver at the surface), raykite.branches against
complete_branches in bench_ensemble_bench (BM_SilCompleteBranches).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py build

prints both times (the least of repeated runs: the load of a shared machine only ever adds)
and their ratio, five times."""
import json
import os
import subprocess
import sys
import timeit

import raykite


def main(build):
    sil = raykite.Model([3.53, 4.47, 5.16, 5.60, 5.96, 6.50, 6.73, 7.20, 7.40],
                        [4.47, 5.16, 5.60, 5.96, 6.50, 6.73, 7.20, 7.40, 8.00],
                        [1, 1, 1, 1, 2, 3, 11, 12, 58])
    ratios = []
    for _ in range(5):
        # Interleaved, so that the machine's changing load falls on both alike.
        runs = timeit.repeat(lambda: raykite.branches(sil, max_offset_km=100.0), number=200, repeat=5)
        python_us = min(runs) / 200 * 1e6
        out = subprocess.run([os.path.join(build, "bench", "bench_ensemble_bench"),
                              "--benchmark_filter=BM_SilCompleteBranches", "--benchmark_format=json",
                              "--benchmark_repetitions=5"],
                             capture_output=True, text=True, check=True).stdout
        rows = json.loads(out)["benchmarks"]
        cpp_us = min(r["real_time"] for r in rows if r.get("run_type") == "iteration")
        ratios.append(python_us / cpp_us)
        print(f"python {python_us:8.1f} us   c++ {cpp_us:8.1f} us   ratio {python_us / cpp_us:.3f}")
    ratios.sort()
    print(f"median ratio {ratios[len(ratios) // 2]:.3f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build")
