"""The Python module against the command-line tools on the same files: branches point by
point, misfit to the bit, fit to the same model, ensembles to the same report, errors with
the same text."""
import json
import os

import numpy as np
import pytest

import raykite
from conftest import run, shared

CRUSTAL_PHASES = ["1=direct,turn-1,turn-2,turn-3,head-2,head-3", "2=refl-3,refl-4,turn-5",
                  "3=refl-5", "5=head-6,turn-6"]


def crustal_start():
    return raykite.Model(vt=[4.36, 5.57, 6.15, 6.16, 6.52, 7.91],
                         vb=[4.39, 6.00, 6.16, 6.11, 6.62, 7.91],
                         dz=[0.09, 3.33, 9.72, 9.01, 13.40, 10.59])


@pytest.fixture
def two_layers(tmp_path):
    """A gradient layer over a faster one, as a binary model file, with picks of its first
    arrivals (computed by raykite-curves itself) and a second phase code."""
    model = raykite.Model(vt=[2.0, 4.0], vb=[3.0, 5.0], dz=[1.0, 3.0])
    path = str(tmp_path / "two.out")
    raykite.write_model(model, path)
    picks = tmp_path / "picks.txt"
    lines = [f"{0.5 * k} {0.25 * k + 0.3} 0.02 {1 if k < 5 else 2}" for k in range(1, 17)]
    picks.write_text("# offset time uncertainty code\n" + "\n".join(lines) + "\n")
    return model, path, str(picks)


def curves_branches(model_path, *options):
    """{name: [(p, x, t)]} as raykite-curves --complete prints them."""
    _, out, _ = run("raykite-curves", model_path, "--complete", *options)
    points = {}
    for line in out.splitlines():
        if line.startswith("#"):
            continue
        name, p, x, t = line.split()
        points.setdefault(name, []).append((float(p), float(x), float(t)))
    return points


@pytest.mark.parametrize("src_depth_m, max_offset_km", [(0.0, None), (860.0, 250.0), (500.5, 40.0)])
def test_branches_equal_the_tool_point_by_point(tmp_path, src_depth_m, max_offset_km):
    path = str(tmp_path / "crustal.out")
    raykite.write_model(crustal_start(), path)
    options = ["--src-depth-m", src_depth_m]
    if max_offset_km is not None:
        options += ["--max-offset-km", max_offset_km]
    expected = curves_branches(path, *options)
    got = raykite.branches(raykite.read_model(path), src_depth_m=src_depth_m,
                           max_offset_km=max_offset_km)
    assert list(got) == list(expected)
    for name, (p, x, t) in got.items():
        np.testing.assert_array_equal(np.column_stack([p, x, t]), np.array(expected[name]),
                                      err_msg=name)


def test_branches_of_sil_and_views(tmp_path):
    path = str(tmp_path / "sil.out")
    nodes = [(3.53, 4.47, 1), (4.47, 5.16, 1), (5.16, 5.60, 1), (5.60, 5.96, 1), (5.96, 6.50, 2),
             (6.50, 6.73, 3), (6.73, 7.20, 11), (7.20, 7.40, 12), (7.40, 8.00, 58)]
    sil = raykite.Model(*map(list, zip(*nodes)))
    raykite.write_model(sil, path)
    expected = curves_branches(path, "--max-offset-km", 300)
    got = raykite.branches(sil, max_offset_km=300.0)
    assert sorted(got) == sorted(expected)
    p, x, t = got["turn-9"]
    np.testing.assert_array_equal(x, [point[1] for point in expected["turn-9"]])
    # The three arrays are views of one list of points, not copies.
    assert not p.flags["OWNDATA"] and p.base is t.base and p.strides == (24,)
    # A model's layers are views too: writing one changes the model the analysis sees.
    sil.vt[0] = 3.0
    assert raykite.read_model(path).vt[0] == np.float32(3.53)
    assert raykite.branches(sil, max_offset_km=300.0)["turn-1"][2][1] != got["turn-1"][2][1]


@pytest.mark.parametrize("options", [
    {}, {"first_arrivals": True}, {"phase": ["1=direct", "2=turn-2,head-2"]},
    {"phase": {1: ["direct"], 2: ["turn-2", "head-2"]}, "src_depth_m": 250.0},
])
def test_misfit_equals_the_tool_to_the_bit(two_layers, options):
    model, path, picks = two_layers
    arguments = [path, "--picks", picks, "--json"]
    if options.get("first_arrivals"):
        arguments.append("--first-arrivals")
    phase = options.get("phase", [])
    if isinstance(phase, dict):
        phase = [f"{code}={','.join(names)}" for code, names in phase.items()]
    for mapping in phase:
        arguments += ["--phase", mapping]
    if "src_depth_m" in options:
        arguments += ["--src-depth-m", options["src_depth_m"]]
    _, out, _ = run("raykite-curves", *arguments)
    assert raykite.misfit(model, picks, **options) == json.loads(out)


def test_a_projects_phase_map_matches_as_for_the_tool_run_there(two_layers, tmp_path):
    model, path, picks = two_layers
    project = tmp_path / "project"
    project.mkdir()
    (project / "phase-map.txt").write_text("# code = branches\n1 = direct\n2 = first\n")
    _, out, _ = run("raykite-curves", path, "--picks", picks, "--json", cwd=str(project))
    got = raykite.misfit(model, picks, project_dir=str(project))
    assert got == json.loads(out)
    # Without the map the matching differs: the map was read.
    assert raykite.misfit(model, picks, project_dir=str(tmp_path)) != got
    assert got == raykite.misfit(model, picks, phase={1: ["direct"], 2: "first"}, project_dir=str(tmp_path))


def test_misfit_of_the_crustal_picks_equals_the_tool(tmp_path):
    picks = shared("crustal_shot_picks.txt")
    path = str(tmp_path / "crustal.out")
    raykite.write_model(crustal_start(), path)
    arguments = [path, "--picks", picks, "--src-depth-m", 860, "--json"]
    for mapping in CRUSTAL_PHASES:
        arguments += ["--phase", mapping]
    _, out, _ = run("raykite-curves", *arguments)
    got = raykite.misfit(crustal_start(), picks, phase=CRUSTAL_PHASES, src_depth_m=860.0)
    assert got == json.loads(out)
    assert got["picks"] == 323


def test_first_arrivals_are_the_misfits_first_arrival_times(two_layers):
    model, path, picks = two_layers
    _, out, _ = run("raykite-curves", path, "--picks", picks, "--first-arrivals", "--json")
    residuals = json.loads(out)["residuals"]
    offsets = [r["x_km"] for r in residuals]
    t, p, names = raykite.first_arrivals(model, offsets)
    # The tool gives observed - computed: the computed time back to its last bit or so.
    np.testing.assert_allclose(t, [r["t_s"] - r["residual_s"] for r in residuals], rtol=0, atol=1e-15)
    assert names == [r["branch"] for r in residuals]
    # The direct wave of a gradient layer: slope 1/vt at the source.
    t0, p0, _ = raykite.first_arrivals(model, [1e-6])
    assert p0[0] == pytest.approx(1 / 2.0, rel=1e-4)


def test_fit_gives_the_tools_model_and_report(two_layers, tmp_path):
    model, path, picks = two_layers
    fitted_path = str(tmp_path / "fitted.out")
    _, out, _ = run("raykite-curves", path, "--picks", picks, "--first-arrivals", "--fit", "1",
                    "--fit-params", "vt,dz", "-o", fitted_path, "--json")
    fitted, report = raykite.fit(model, picks, [1], params="vt,dz", first_arrivals=True)
    assert report == json.loads(out)
    from_file = raykite.read_model(fitted_path)
    for field in ("vt", "vb", "dz", "vst", "vsb", "rhot", "rhob"):
        np.testing.assert_array_equal(getattr(fitted, field), getattr(from_file, field))
    assert report["chi2_after"] < report["chi2_before"]


def test_ensemble_gives_the_tools_report(two_layers):
    model, path, picks = two_layers
    _, out, _ = run("raykite-curves", path, "--picks", picks, "--first-arrivals", "--ensemble",
                    4000, "--chains", 4, "--seed", 12, "--fit-layers", "1", "--json")
    got = raykite.ensemble(model, picks, 4000, chains=4, seed=12, layers=[1], first_arrivals=True)
    expected = json.loads(out)
    for key, value in expected.items():
        assert got[key] == value, key
    assert got["samples"].shape == (4, expected["kept_per_chain"], 3)
    assert got["labels"] == ["1:vt", "1:vb", "1:dz"]
    # The summaries are of these samples.
    vt = got["samples"][:, :, 0].ravel()
    assert got["parameters"][0]["mean"] == pytest.approx(vt.mean(), rel=1e-12)
    assert got["parameters"][0]["p05"] == pytest.approx(np.quantile(vt, 0.05), rel=1e-12)
    share = got["density"]["share"]
    np.testing.assert_allclose(share.sum(axis=1)[share.sum(axis=1) > 0], 1.0)


def test_models_read_and_write_as_raykite_model_does(tmp_path):
    model = crustal_start()
    binary = str(tmp_path / "m.out")
    raykite.write_model(model, binary)
    for form in ("nd", "csv", "table"):
        _, out, _ = run("raykite-model", "export", binary, "--format", form)
        assert raykite.model_text(model, form) == out, form
        text_path = str(tmp_path / f"m.{form}")
        raykite.write_model(model, text_path, format=form)
        with open(text_path) as written:
            assert written.read() == out
        back = raykite.read_model(text_path, format=form)
        if form != "table":  # the table's five decimals round
            np.testing.assert_array_equal(back.vt, model.vt)
            np.testing.assert_array_equal(back.dz, model.dz)
    with pytest.raises(raykite.Error, match="exists"):
        raykite.write_model(model, binary)
    raykite.write_model(model, binary, force=True)


def test_pick_table_is_the_file(two_layers):
    _, _, picks = two_layers
    table = raykite.read_picks(picks)
    columns = np.loadtxt(picks)
    np.testing.assert_array_equal(table["x_km"], columns[:, 0])
    np.testing.assert_array_equal(table["t_s"], columns[:, 1])
    np.testing.assert_array_equal(table["uncertainty_s"], columns[:, 2])
    np.testing.assert_array_equal(table["code"], columns[:, 3].astype(int))
    assert not table["x_km"].flags["OWNDATA"]


def test_segy_gather_as_arrays():
    gather = raykite.read_segy(shared("hikurangi_obs_gather.segy"))
    assert gather["traces"].shape == (176, 2001)
    assert gather["traces"].dtype == np.float32
    assert gather["interval_s"] == pytest.approx(0.005)
    assert gather["offset_m"].min() == -3945 and gather["offset_m"].max() == 4806
    assert np.abs(gather["traces"]).max() > 0


@pytest.mark.parametrize("tool_arguments, call", [
    (["MISSING.out"], lambda d: raykite.read_model(os.path.join(d, "MISSING.out"))),
    (["MODEL", "--picks", "MISSING.txt"],
     lambda d: raykite.misfit(raykite.read_model(os.path.join(d, "two.out")), os.path.join(d, "MISSING.txt"))),
    (["MODEL", "--picks", "PICKS", "--phase", "1=turn-x"],
     lambda d: raykite.misfit(raykite.read_model(os.path.join(d, "two.out")), os.path.join(d, "picks.txt"),
                              phase="1=turn-x")),
    (["MODEL", "--picks", "PICKS", "--fit", "3"],
     lambda d: raykite.fit(raykite.read_model(os.path.join(d, "two.out")), os.path.join(d, "picks.txt"), [3])),
    (["MODEL", "--picks", "PICKS", "--ensemble", "100", "--fit-constraint", "bound=1.vt:9000:10000"],
     lambda d: raykite.ensemble(raykite.read_model(os.path.join(d, "two.out")), os.path.join(d, "picks.txt"),
                                100, constraints=["bound=1.vt:9000:10000"])),
    (["MODEL", "--complete", "--src-depth-m", "9000"],
     lambda d: raykite.branches(raykite.read_model(os.path.join(d, "two.out")), src_depth_m=9000.0)),
])
def test_errors_carry_the_tools_message(two_layers, tmp_path, tool_arguments, call):
    _, path, picks = two_layers
    directory = str(tmp_path)
    arguments = [a.replace("MODEL", path).replace("PICKS", picks) for a in tool_arguments]
    arguments = [os.path.join(directory, a) if a.startswith("MISSING") else a for a in arguments]
    status, out, err = run("raykite-curves", *arguments, check=False)
    assert status == 1 and out == ""
    with pytest.raises(raykite.Error) as raised:
        call(directory)
    assert "raykite-curves: " + str(raised.value) + "\n" == err


def test_seg2_record_placed_by_the_station_files():
    record = shared("shallow_seg2/Rec_00016.seg2")
    shots, receivers = shared("shallow_seg2/shots.geo"), shared("shallow_seg2/receivers.geo")
    gather = raykite.read_gather(record, shots_geo=shots, receivers_geo=receivers)
    assert gather["seg2"] and gather["traces"].shape == (60, 4096)
    assert gather["interval_s"] == pytest.approx(0.00025)
    # Receiver x minus the shot's x, the shot mid-line (shot point 15 at 27.99 m).
    receiver_x = np.loadtxt(receivers)[:, 1]
    np.testing.assert_allclose(gather["offset_m"], receiver_x - 27.99, atol=1e-9)
    assert set(gather["shot_station"]) == {15}
    # Recording starts 0.2 s before the shot.
    np.testing.assert_allclose(gather["delay_s"], -0.2)


TWO_SHOTS = os.path.join(os.path.dirname(__file__), "..", "data", "two_shot_picks.txt")


@pytest.mark.parametrize("choice, tool_options", [
    ({"shot": 1}, ["--shot", 1]),
    ({"shot": 2, "side": "right"}, ["--shot", 2, "--side", "right"]),
    ({"shot_x_km": 10.0, "codes": [1, 2], "static_s": 0.25},
     ["--shot-x", 10.0, "--codes", "1,2", "--static-s", 0.25]),
])
def test_pick_tables_are_chosen_as_raykite_picks_chooses(choice, tool_options, tmp_path):
    for form in ("picks", "csv"):
        _, out, _ = run("raykite-picks", TWO_SHOTS, *tool_options, "--format", form)
        table = raykite.read_pick_table(TWO_SHOTS, **choice)
        assert raykite.picks_text(table["x_km"], table["t_s"], table["uncertainty_s"],
                                  table["code"], format=form) == out
    path = str(tmp_path / "one_shot.txt")
    raykite.write_picks(path, table["x_km"], table["t_s"], table["uncertainty_s"], table["code"])
    back = raykite.read_picks(path)
    np.testing.assert_array_equal(back["x_km"], table["x_km"])
    with pytest.raises(raykite.Error, match="exists"):
        raykite.write_picks(path, [1.0], [0.5])


def test_an_inputs_control_bytes_are_escaped_once_as_the_tools_show_them(tmp_path):
    header = "layer,vtop_kmps,vbase_kmps,thickness_km,vstop_kmps,vsbase_kmps,rhotop_gcc,rhobase_gcc\n"
    for row, shown in (("1,\x1b[31m5\x07,6,2,3,3,2,2\n", '"\\x1b[31m5\\x07" is not a number'),
                       ("1,5\x006,6,2,3,3,2,2\n", '"5\\x006" is not a number')):
        path = tmp_path / "escapes.csv"
        path.write_bytes((header + row).encode("latin-1"))
        status, _, err = run("raykite-model", "import", str(path), "-o", str(tmp_path / "x.out"),
                             check=False)
        assert status == 1
        with pytest.raises(raykite.Error) as raised:
            raykite.read_model(str(path))
        assert str(raised.value) == f"{path}:2: {shown}"
        assert "raykite-model: " + str(raised.value) + "\n" == err


def test_pick_table_refusals_carry_the_tools_message():
    status, _, err = run("raykite-picks", TWO_SHOTS, check=False)
    assert status == 1
    with pytest.raises(raykite.Error) as raised:
        raykite.read_pick_table(TWO_SHOTS)
    assert "raykite-picks: " + str(raised.value) + "\n" == err


def test_ctrl_c_stops_an_ensemble_and_keeps_its_samples(two_layers):
    import signal
    import subprocess
    import sys
    import time
    model, path, picks = two_layers
    script = ("import raykite, sys\n"
              f"e = raykite.ensemble(raykite.read_model({path!r}), {picks!r}, 10**9, "
              "burn_in_fraction=0.0, first_arrivals=True)\n"
              "print(e['interrupted'], e['stopped'], e['samples'].shape[1] > 0, "
              "e['samples'].shape[1] == e['kept_per_chain'])\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ)
    time.sleep(2)  # the chains have started and kept states
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert out.split() == ["True", "True", "True", "True"]


@pytest.mark.parametrize("options", [{}, {"first_arrivals": True}, {"phase": {1: ["head-2"]}}])
def test_picks_on_both_sides_of_the_shot_match_at_their_distance(two_layers, tmp_path, options):
    """A two-sided gather: each pick's twin on the other side of the shot takes its branch
    and residual, and keeps its own signed offset."""
    model, _, _ = two_layers
    lines = []
    for k in range(1, 13):
        x, t = 0.5 * k, 0.25 * k + 0.3
        lines += [f"{x} {t} 0.02 1", f"{-x} {t} 0.02 1"]
    picks = tmp_path / "both.txt"
    picks.write_text("\n".join(lines) + "\n")
    got = raykite.misfit(model, str(picks), **options)
    assert got["picks"] == 24
    residuals = got["residuals"]
    for right, left in zip(residuals[0::2], residuals[1::2]):
        assert left["x_km"] == -right["x_km"] < 0
        assert left.get("branch") == right.get("branch")
        assert left.get("residual_s") == right.get("residual_s")
    assert got["uncovered"] % 2 == 0
    if options.get("phase"):
        # The head wave starts beyond the shot's near offsets, on both sides alike.
        assert got["uncovered"] > 0
    t, _, _ = raykite.first_arrivals(model, [r["x_km"] for r in residuals])
    np.testing.assert_array_equal(t[0::2], t[1::2])
