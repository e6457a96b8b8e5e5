"""A survey of 8 synthetic gathers fitted and sampled serially and on LocalClusters of 4 and
8 worker processes (one thread each): the wall times, the speed-ups, and whether every run
gave the serial results.

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_batch_speedup.py [MODELS_PER_GATHER]
"""
import sys
import tempfile
import time

from distributed import Client, LocalCluster

from raykite import batch


def main(models):
    with tempfile.TemporaryDirectory() as directory:
        gathers = batch.read_survey(batch.synthetic_survey(directory, count=8, ensemble=models))
        start = time.monotonic()
        serial = batch.run_serial(gathers)
        serial_s = time.monotonic() - start
        print(f"serial: {serial_s:.1f} s for {len(gathers)} gathers of {models} models")
        for workers in (4, 8):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                client.run(lambda: None)  # the workers are up before the clock starts
                start = time.monotonic()
                results = batch.run_on(client, gathers)
                took = time.monotonic() - start
            print(f"{workers} workers: {took:.1f} s, speed-up {serial_s / took:.2f}, "
                  f"same results as serial: {results == serial}")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 40000)
