"""Batch runs of many gathers: a LocalCluster of worker processes gives the serial results
exactly (the same seeds), and the results are written as the manifest names them."""
import json
import os

import pytest

import raykite
from raykite import batch


@pytest.fixture(scope="module")
def survey(tmp_path_factory):
    return batch.synthetic_survey(str(tmp_path_factory.mktemp("survey")), count=4, ensemble=2000)


def test_local_cluster_gives_the_serial_results(survey):
    distributed = pytest.importorskip("distributed")
    gathers = batch.read_survey(survey)
    serial = batch.run_serial(gathers)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        parallel = batch.run_on(client, gathers)
    assert parallel == serial
    assert [r["name"] for r in serial] == ["g01", "g02", "g03", "g04"]
    for result in serial:
        assert result["fit"]["chi2_after"] < result["fit"]["chi2_before"]
        assert result["ensemble"]["chains"] == 4


def test_results_are_written_per_gather(survey, tmp_path):
    out = str(tmp_path / "results")
    assert batch.main([survey, "--out", out]) == 0
    summary = json.load(open(os.path.join(out, "survey.json")))
    assert len(summary["gathers"]) == 4
    for result in summary["gathers"]:
        fitted = raykite.read_model(os.path.join(out, result["name"] + ".fit.out"))
        assert fitted.vt.tolist() == result["model"]["vt"]
        assert json.load(open(os.path.join(out, result["name"] + ".json"))) == result
    # The fit's model is the one raykite.fit gives for the same gather.
    g = batch.read_survey(survey)[0]
    model, _ = raykite.fit(raykite.read_model(g["model"]), g["picks"], g["fit_layers"],
                           first_arrivals=True)
    assert model.dz.tolist() == summary["gathers"][0]["model"]["dz"]


def test_a_bad_manifest_is_refused(tmp_path, capsys):
    manifest = tmp_path / "bad.json"
    manifest.write_text(json.dumps({"gathers": [{"name": "a", "model": "a.out", "picks": "a.txt",
                                                 "sead": 3}]}))
    assert batch.main([str(manifest), "--out", str(tmp_path / "o")]) == 1
    assert "gather a: unknown keys sead" in capsys.readouterr().err
