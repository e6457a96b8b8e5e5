// Benchmark of a save of picks from the page: a pick edit (POST /api/picks/edit, an entry of
// the history), then POST /api/picks, which replaces the picks file with the history's table
// and starts raykite again on it. Per round: the seconds raykite-web reports from the
// quit it posts to the old raykite to the new one's first state (written once its picture
// with the new picks is drawn), and the whole request as the page waits for it. On a copy of the example project (120
// traces, 40 picks) and on a hammer shot imported from SEG-2 (60 traces of 1,201 samples,
// 60 picks). raykite draws on PGPLOT_DEV (default /null; raykite.png/png draws its pages
// into a PNG). Prints the figures; asserts nothing about them.
//
//   [PGPLOT_DEV=DEVICE] node bench/web/restart_bench.js [BUILD_DIR] [ROUNDS]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const root = path.join(__dirname, "../..");
const build = path.resolve(process.argv[2] || path.join(root, "build"));
const rounds = Number(process.argv[3] || 20);
const { now, stats, startServer } = require("./bench_helpers.js");

async function call(address, method, route, body) {
  const url = new URL(address);
  const reply = await fetch(url.origin + route, {
    method,
    headers: { "X-Raykite-Token": url.searchParams.get("token"), Origin: url.origin,
               "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return reply.json();
}

async function bench(name, project, env) {
  execFileSync(path.join(build, "tools/raykite-ctl"), ["init", "--exchange-only", project], { env });
  const { web, address } = await startServer(build, project, env);
  try {
    for (let i = 0; i < 100; i++) {
      const view = await call(address, "GET", "/api/view").catch(() => null);
      if (view && view.state) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const { picks } = await call(address, "GET", "/api/picks");
    const reported = [], whole = [];
    for (let i = 0; i < rounds; i++) {
      picks[0].t_s += i % 2 ? 0.001 : -0.001;  // a different file every round
      const edited = await call(address, "POST", "/api/picks/edit", { picks, command: "move" });
      if (edited.id === undefined) throw new Error(JSON.stringify(edited));
      const start = now();
      const answer = await call(address, "POST", "/api/picks", {});
      whole.push(now() - start);
      if (answer.restart_s === undefined) throw new Error(JSON.stringify(answer));
      reported.push(1000 * answer.restart_s);
    }
    console.log(`${name}: quit posted to the new raykite's first state: ${stats(reported)}`);
    console.log(`${name}: the save request as the page waits for it: ${stats(whole)}`);
  } finally {
    web.kill("SIGTERM");
  }
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "raykite-bench-"));
  const example = path.join(scratch, "example");
  fs.cpSync(path.join(root, "examples/basic"), example, { recursive: true });
  const envOf = (project) => ({ ...process.env, RAYKITE: project, RAYKITE_INVISIBLE: path.join(project, ".raykite"),
                                PGPLOT_DEV: process.env.PGPLOT_DEV || "/null" });
  await bench("example project", example, envOf(example));

  const data = path.join(root, "../shared/data/shallow_seg2");
  if (!fs.existsSync(data)) {
    console.log(`hammer shot: ${data} is not there`);
    return;
  }
  const shallow = path.join(scratch, "shallow");
  const env = envOf(shallow);
  execFileSync(path.join(build, "tools/raykite-ctl"),
               ["init", "--force", shallow, "--layer", "300,300,3", "--layer", "3000,3000,40", "--set", "data_traces=yes",
                "--set", "pre_digitized_xt_pairs=yes", "--set", "plot_max_x_m=62", "--set", "plot_max_t_s=0.06",
                "--set", "plot_min_t_s=-0.01", "--set", "reducing_vel_mps=100000", "--set", "layer=1"], { env });
  fs.rmSync(path.join(shallow, ".raykite"), { recursive: true, force: true });
  execFileSync(path.join(build, "tools/raykite-segy"),
               ["--output-dir", shallow, "--config", path.join(shallow, "raykite.config"), "--gain", "max",
                "--max-time-s", "0.3", "--shots", path.join(data, "shots.geo"), "--receivers",
                path.join(data, "receivers.geo"), path.join(data, "Rec_00001.seg2")], { env });
  const auto = execFileSync(path.join(build, "tools/raykite-picks"),
                            ["--auto", path.join(data, "Rec_00001.seg2"), "--shots", path.join(data, "shots.geo"),
                             "--receivers", path.join(data, "receivers.geo")], { env, stdio: ["ignore", "pipe", "ignore"] });
  fs.writeFileSync(path.join(shallow, "picks.txt"), auto);
  await bench("hammer shot", shallow, env);
}

main().catch((error) => { console.error(error); process.exit(1); });
