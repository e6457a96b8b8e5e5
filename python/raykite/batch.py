"""Fits and ensembles of many gathers on a Dask cluster.

A survey here is a manifest, a JSON file listing its gathers:

    {"gathers": [{"name": "g01", "model": "g01.out", "picks": "g01.txt",
                  "src_depth_m": 0.0, "phase": ["1=direct,head-2"],
                  "fit_layers": [1, 2], "fit_params": "vt,vb,dz",
                  "ensemble": 20000, "chains": 4, "seed": 1}, ...]}

(paths relative to the manifest; every key but name, model and picks may be left out, and
"defaults" beside "gathers" gives them for all). Without "phase" a gather's picks are matched
by the phase map (phase-map.txt) of its "project_dir", by default the manifest's folder. Each gather is fitted from its model, then
an ensemble is sampled around the fitted model; the work of one gather is a pure function of
its entry, so the results are the same on one process, on a LocalCluster or on a cluster of
many machines (`dask scheduler` and `dask worker ADDRESS`), for the same seeds.

    python3 -m raykite.batch survey.json --out results/ --workers 8
    python3 -m raykite.batch survey.json --out results/ --scheduler tcp://host:8786

writes results/NAME.fit.out (the fitted binary model), results/NAME.json (the fit's and the
ensemble's reports) and results/survey.json (all of them).
"""
import argparse
import json
import os
import sys
import time

import raykite

DEFAULTS = {"src_depth_m": 0.0, "rec_depth_m": 0.0, "phase": None, "first_arrivals": False,
            "fit_layers": None, "fit_params": "vt,vb,dz", "ensemble": 20000, "chains": 4,
            "seed": 1, "ensemble_params": "vt,vb,dz", "constraints": [],
            "speed_halfwidth_kmps": 1.0, "thickness_fraction": 0.5, "threads": 1,
            "temperatures": 1, "project_dir": "."}


def read_survey(manifest_path):
    """The gathers of a manifest, each a complete entry with absolute paths."""
    with open(manifest_path) as f:
        manifest = json.load(f)
    base = os.path.dirname(os.path.abspath(manifest_path))
    defaults = dict(DEFAULTS, **manifest.get("defaults", {}))
    gathers = []
    for entry in manifest["gathers"]:
        unknown = set(entry) - set(DEFAULTS) - {"name", "model", "picks"}
        if unknown:
            raise raykite.Error(f"{manifest_path}: gather {entry.get('name')}: unknown keys "
                                f"{', '.join(sorted(unknown))}")
        gather = dict(defaults, **entry)
        for key in ("model", "picks", "project_dir"):
            gather[key] = os.path.join(base, gather[key])
        gathers.append(gather)
    names = [g["name"] for g in gathers]
    if len(set(names)) != len(names):
        raise raykite.Error(f"{manifest_path}: a gather name is used twice")
    return gathers


def process_gather(gather):
    """Fit, then ensemble around the fitted model: the reports and the fitted layers."""
    model = raykite.read_model(gather["model"])
    common = dict(phase=gather["phase"], first_arrivals=gather["first_arrivals"],
                  src_depth_m=gather["src_depth_m"], rec_depth_m=gather["rec_depth_m"],
                  project_dir=gather["project_dir"])
    result = {"name": gather["name"]}
    if gather["fit_layers"]:
        model, result["fit"] = raykite.fit(model, gather["picks"], gather["fit_layers"],
                                           params=gather["fit_params"], **common)
    result["model"] = {"vt": model.vt.tolist(), "vb": model.vb.tolist(), "dz": model.dz.tolist(),
                       "vst": model.vst.tolist(), "vsb": model.vsb.tolist(),
                       "rhot": model.rhot.tolist(), "rhob": model.rhob.tolist()}
    if gather["ensemble"]:
        report = raykite.ensemble(model, gather["picks"], gather["ensemble"],
                                  chains=gather["chains"], seed=gather["seed"],
                                  params=gather["ensemble_params"],
                                  constraints=gather["constraints"],
                                  speed_halfwidth_kmps=gather["speed_halfwidth_kmps"],
                                  thickness_fraction=gather["thickness_fraction"],
                                  threads=gather["threads"], temperatures=gather["temperatures"],
                                  density=False, **common)
        for array in ("samples", "chi2"):
            del report[array]
        result["ensemble"] = report
    return result


def run_serial(gathers):
    return [process_gather(g) for g in gathers]


def run_on(client, gathers):
    """The gathers' results in their order, computed on the workers of `client`."""
    futures = client.map(process_gather, gathers, pure=False)
    return client.gather(futures)


def write_results(results, out_dir):
    """NAME.fit.out, NAME.json per gather and survey.json, each written whole."""
    os.makedirs(out_dir, exist_ok=True)
    for result in results:
        m = result["model"]
        model = raykite.Model(m["vt"], m["vb"], m["dz"], m["vst"], m["vsb"], m["rhot"], m["rhob"])
        raykite.write_model(model, os.path.join(out_dir, result["name"] + ".fit.out"), force=True)
        _write_json(os.path.join(out_dir, result["name"] + ".json"), result)
    _write_json(os.path.join(out_dir, "survey.json"), {"gathers": results})


def _write_json(path, value):
    temporary = path + ".partial"
    with open(temporary, "w") as f:
        json.dump(value, f, indent=1)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def synthetic_survey(directory, count=8, seed=1, ensemble=20000):
    """A survey of `count` gathers to try the batch runs on: each a three-layer model (a slow
    gradient layer over two faster ones) drawn around one crust, its first arrivals from 0.5
    to 40 km with noise of 20 ms as the picks, and a starting model that is off by a few per
    cent. Returns the manifest's path."""
    import numpy as np
    random = np.random.default_rng(seed)
    os.makedirs(directory, exist_ok=True)
    gathers = []
    for k in range(count):
        vt = np.array([2.0, 4.5, 6.2]) * random.uniform(0.95, 1.05, 3)
        vb = vt + np.array([1.0, 0.8, 0.0])
        dz = np.array([1.5, 4.0, 20.0]) * random.uniform(0.8, 1.2, 3)
        truth = raykite.Model(vt.tolist(), vb.tolist(), dz.tolist())
        offsets = np.arange(0.5, 40.01, 0.5)
        t, _, _ = raykite.first_arrivals(truth, offsets)
        keep = np.isfinite(t)
        noisy = t[keep] + random.normal(0.0, 0.02, keep.sum())
        name = f"g{k + 1:02d}"
        with open(os.path.join(directory, name + ".txt"), "w") as f:
            f.write("# offset km, time s, uncertainty s: first arrivals of a synthetic gather\n")
            for x, time_s in zip(offsets[keep], noisy):
                f.write(f"{x:.3f} {time_s:.5f} 0.02\n")
        start = raykite.Model((vt * random.uniform(0.95, 1.05, 3)).tolist(),
                              (vb * random.uniform(0.95, 1.05, 3)).tolist(),
                              (dz * random.uniform(0.9, 1.1, 3)).tolist())
        raykite.write_model(start, os.path.join(directory, name + ".out"), force=True)
        gathers.append({"name": name, "model": name + ".out", "picks": name + ".txt",
                        "seed": k + 1})
    manifest = os.path.join(directory, "survey.json")
    _write_json(manifest, {"defaults": {"first_arrivals": True, "fit_layers": [1, 2, 3],
                                        "fit_params": "vt,vb,dz", "ensemble": ensemble,
                                        "chains": 4, "ensemble_params": "vt,vb,dz"},
                           "gathers": gathers})
    return manifest


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m raykite.batch", description=__doc__.split("\n")[0])
    parser.add_argument("manifest")
    parser.add_argument("--out", required=True, help="directory of the results")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running Dask scheduler")
    where.add_argument("--workers", type=int, default=0,
                       help="a LocalCluster of this many worker processes (0: run here, serially)")
    arguments = parser.parse_args(argv)
    try:
        gathers = read_survey(arguments.manifest)
        start = time.monotonic()
        if arguments.scheduler or arguments.workers > 0:
            from distributed import Client, LocalCluster
            if arguments.scheduler:
                with Client(arguments.scheduler) as client:
                    results = run_on(client, gathers)
            else:
                with LocalCluster(n_workers=arguments.workers, threads_per_worker=1,
                                  processes=True, dashboard_address=None) as cluster, \
                        Client(cluster) as client:
                    results = run_on(client, gathers)
        else:
            results = run_serial(gathers)
        write_results(results, arguments.out)
    except (raykite.Error, OSError, KeyError, ValueError) as error:
        print(f"raykite.batch: {error}", file=sys.stderr)
        return 1
    print(f"{len(results)} gathers in {time.monotonic() - start:.1f} s; results in {arguments.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
