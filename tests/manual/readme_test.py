"""Checks the README against the system it describes:
- every option list it shows as a program's help (a text block after <!-- help: NAME -->) is
  what that program's --help prints, and every program and script has such a list;
- every file it names exists in the repository, in the example project, or is one the
  programs or the manual's own commands write;
- every docs/*.md is linked.

    readme_test.py SOURCE_DIR BUILD_DIR [--update]

--update writes every program's --help into its block of README.md instead of checking."""
import os
import re
import subprocess
import sys

source, build = sys.argv[1:3]
update = sys.argv[3:4] == ["--update"]
with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
    readme = f.read()
failures = []

# --- option lists --------------------------------------------------------------------------
programs = {"raykite": "driver/raykite", "holdoff": "holdoff/holdoff"}
for name in os.listdir(os.path.join(build, "tools")):
    path = os.path.join(build, "tools", name)
    if name.startswith("raykite-") and os.path.isfile(path) and os.access(path, os.X_OK):
        programs[name] = "tools/" + name
scripts = {"tools/" + n: n for n in os.listdir(os.path.join(source, "tools"))
           if n.endswith(".sh") and n != "script-helpers.sh"}

def help_of(name):
    command = ([os.path.join(build, programs[name])] if name in programs
               else ["sh", os.path.join(source, name)])
    return subprocess.run(command + ["--help"], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, cwd=build).stdout


if update:
    def filled(match):
        name = match.group(1)
        if name not in programs and name not in scripts:
            return match.group(0)
        return f"<!-- help: {name} -->\n```text\n{help_of(name)}```"
    readme = re.sub(r"<!-- help: (\S+) -->\s*\n```text\n(.*?)```", filled, readme, flags=re.S)
    with open(os.path.join(source, "README.md"), "w", encoding="utf-8") as f:
        f.write(readme)

shown = dict(re.findall(r"<!-- help: (\S+) -->\s*\n```text\n(.*?)```", readme, re.S))
for name in list(programs) + list(scripts):
    if name not in shown:
        failures.append(f"README.md shows no option list (<!-- help: {name} -->) of {name}")
        continue
    if help_of(name) != shown[name]:
        failures.append(f"README.md's option list of {name} is not what {name} --help prints "
                        "(tests/manual/readme_test.py SOURCE BUILD --update rewrites it)")
for name in shown:
    if name not in programs and name not in scripts:
        failures.append(f"README.md shows the help of {name}, which is no program or script")

# --- the files it names ---------------------------------------------------------------------
# Files the programs write, named in the manual as results (each is made where it says).
written = {
    "raykite.out", ".raykite.out", "model.txt", "working_model.txt", "state.json",
    "raykite-terminal.log", "phase-map.txt", "parmmod", "traces.bin", "picks.txt",
    "raykite.config", "raykite.log", "web.log", "NAME_locked",
}
# The recorded data of the shared data folder beside the repository that the manual uses.
shared_data = {"hikurangi_obs_gather.segy", "crustal_shot_picks.txt"}
# A file name: a path with a known ending, or a path into one of the repository's folders.
endings = r"(?:md|tx|sh|cpp|h|txt|config|out|nd|csv|png|svg|json|segy|sgy|su|seg2|dat|geo|py|js|html|css|log|table|deb|1)"
candidate = re.compile(r"(?<![\w./$-])((?:[\w.-]+/)*[\w.-]+\.%s)(?![\w/-])" % endings)
made = set()
for m in re.finditer(r"(?:-o|>|--out|--density-png|--name|--output-dir|init)\s+(\S+)", readme):
    made.add(os.path.basename(m.group(1).strip("`'\"")))
for m in re.finditer(r"(?:cp|cp -R|mkdir|ln -s \S+)\s+\S+\s+(\S+)", readme):
    made.add(os.path.basename(m.group(1)))


# Every file of the repository by its name (a help text names web/page's index.html so).
tracked = set()
for root, dirs, files in os.walk(source):
    dirs[:] = [d for d in dirs if d not in (".git", "node_modules") and not d.startswith("build")]
    tracked.update(files)


def exists(name):
    if name.startswith(("http", "127.")) or "*" in name:
        return True
    if not re.search(r"[A-Za-z]", name.rsplit(".", 1)[0]):  # a number such as 0.1
        return True
    stem = os.path.basename(name).split(".")[0]
    # FILE.png, DIR/NAME: placeholders the text explains.
    if stem.isupper():
        return True
    # The package cpack makes, and what the example scripts write into their output folders.
    if re.fullmatch(r"raykite_[0-9.]+_\w+\.deb", os.path.basename(name)):
        return True
    if name.startswith(("example-run/", "web-example/", "real-gather-example/")):
        return True
    if os.path.basename(name) in tracked:
        return True
    base = os.path.basename(name)
    if base in written or base in made:
        return True
    for root in (source, os.path.join(source, "examples", "basic"), os.path.join(source, "tests", "data")):
        if os.path.exists(os.path.join(root, name)):
            return True
    # The recorded data lie beside the repository, not in it (a fresh clone has none).
    if os.path.basename(name) in shared_data:
        return True
    return os.path.exists(os.path.join(source, "..", "shared", "data", name)) or \
        name.startswith("../shared/data/")


spans = (re.findall(r"`([^`\n]+)`", readme) + re.findall(r"```[a-z]*\n(.*?)```", readme, re.S) +
         re.findall(r"^    (.*)$", readme, re.M))
for span in spans:
    for name in candidate.findall(span):
        if not exists(name):
            failures.append(f"README.md names {name}, which is neither in the repository nor made by a command it shows")

for link in re.findall(r"\]\(([^)#]+)\)", readme):
    if not link.startswith("http") and not os.path.exists(os.path.join(source, link)):
        failures.append(f"README.md links {link}, which is not in the repository")

# Every document of docs/ is reachable from the manual.
for doc in sorted(os.listdir(os.path.join(source, "docs"))):
    if doc.endswith(".md") and f"](docs/{doc})" not in readme:
        failures.append(f"README.md does not link docs/{doc}")

for failure in sorted(set(failures)):
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
