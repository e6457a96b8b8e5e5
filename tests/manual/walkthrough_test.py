"""Runs the README's walkthrough as written: every shell block marked <!-- walkthrough --> in
order, in a fresh temporary folder, with the built programs first on PATH and `gather`
naming the recorded Hikurangi gather; then checks what the blocks made.

    walkthrough_test.py SOURCE_DIR BUILD_DIR SHARED_DATA_DIR

Exit status 77 (skipped) when the shared data folder is not there."""
import json
import os
import re
import subprocess
import sys
import tempfile

source, build, data = sys.argv[1:4]
gather = os.path.join(data, "hikurangi_obs_gather.segy")
if not os.path.isfile(gather):
    print(f"walkthrough_test: {gather} is not there; the walkthrough needs the shared data")
    sys.exit(77)


def fail(message):
    print(f"walkthrough_test: {message}", file=sys.stderr)
    sys.exit(1)


def blocks(readme):
    """The shell blocks that follow a <!-- walkthrough --> line, in order."""
    found = re.findall(r"<!-- walkthrough -->\s*\n```sh\n(.*?)```", readme, re.S)
    if not found:
        fail("README.md has no walkthrough blocks")
    return found


with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
    script = "set -eu\n" + "\n".join(blocks(f.read()))

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "PGPLOT_DEV", "RAYKITE",
                                                          "RAYKITE_INVISIBLE")}
env["PATH"] = os.pathsep.join([os.path.join(build, "tools"), os.path.join(build, "driver"),
                               env.get("PATH", "/usr/bin:/bin")])
env["gather"] = gather

with tempfile.TemporaryDirectory() as work:
    run = subprocess.run(["sh", "-c", script], cwd=work, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=600)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        fail(f"the walkthrough stopped with status {run.returncode}:\n{run.stderr}")
    project = os.path.join(work, "obs")

    def text(name):
        with open(os.path.join(project, name), encoding="utf-8") as f:
            return f.read()

    # raykite.config: the traces are shown (line 3) and placed as the gather says (line 6).
    config = text("raykite.config").splitlines()
    if config[2][37:42] != "yes  " and config[2][37:] != "yes":
        fail(f"data_traces is not yes: {config[2]!r}")
    if float(config[5][37:47]) != 216.0:
        fail(f"min_x_m is not the first kept offset, 216 m: {config[5]!r}")
    with open(os.path.join(project, "parmmod"), encoding="utf-8") as f:
        ntr, ns, dt_us = (int(v) for v in f.read().split()[:3])
    size = os.path.getsize(os.path.join(project, "traces.bin"))
    if size != ntr * (4 * ns + 8) or dt_us != 5000:
        fail(f"traces.bin holds {size} bytes, not {ntr} traces of {ns} samples")

    # The picks: one side of the gather, offsets in km within its 4.8 km.
    picks = [line.split() for line in text("picks.txt").splitlines() if line.strip()]
    if not picks or any(not 0.0 <= float(p[0]) <= 4.81 for p in picks):
        fail("picks.txt holds no picks, or offsets outside the gather's positive side")

    # The fit made the model fit the picks better than the starting model did.
    fitted = json.loads(text("misfit.json"))
    start = json.loads(subprocess.run(
        ["raykite-curves", os.path.join(project, "start.out"), "--picks",
         os.path.join(project, "picks.txt"), "--rec-depth-m", "1200", "--json"],
        cwd=project, env=env, capture_output=True, text=True, check=True).stdout)
    if fitted["picks"] != len(picks) or fitted["uncovered"] != 0:
        fail(f"the fitted misfit covers {fitted['picks'] - fitted['uncovered']} of {len(picks)} picks")
    if not fitted["rms_s"] < start["rms_s"]:
        fail(f"the fit did not lower the RMS misfit: {start['rms_s']} -> {fitted['rms_s']}")

    # The exports read back: the .nd into the very model saved, the branches as CSV.
    again = subprocess.run(["raykite-model", "import", "fitted.nd", "-o", "again.out"],
                           cwd=project, env=env, capture_output=True, text=True)
    if again.returncode != 0:
        fail(f"fitted.nd does not import: {again.stderr}")
    with open(os.path.join(project, "again.out"), "rb") as a, \
            open(os.path.join(project, "raykite.out"), "rb") as b:
        if a.read() != b.read():
            fail("fitted.nd does not give back the saved model raykite.out")
    branches = text("branches.csv").splitlines()
    if branches[0] != "branch,p_s_per_km,x_km,t_s" or not any(
            line.startswith("direct,") for line in branches):
        fail("branches.csv is not the complete branches with the direct water wave")
    web = text("web.log")
    if "raykite-web: open http://127.0.0.1:" not in web or "raykite has ended" not in web:
        fail(f"raykite-web did not serve and end with raykite: {web}")
print("walkthrough_test: every block ran and made what it says")
