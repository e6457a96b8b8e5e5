// Benchmark of switching gather in raykite-web --survey, in headless Chromium: a survey of
// eight split-spread shots made by raykite-survey from a multi-shot table (2 km/s over
// 5 km/s, 48 picks each); per round a click on another gather's line to the page showing the
// new gather (its view drawn, its line current; the page stays), and the switch as the server
// alone gives it (POST /api/survey/switch to /api/view naming the new gather). Prints the
// figures; asserts nothing about them.
//
//   node bench/web/survey_switch_bench.js [BUILD_DIR] [ROUNDS]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const root = path.join(__dirname, "../..");
const { chromium } = require(path.join(root, "web/node_modules/playwright-core"));
const { launchOptions, withTestHooks } = require(path.join(root, "tests/web/browser/chromium_options.js"));

const build = path.resolve(process.argv[2] || path.join(root, "build"));
const rounds = Number(process.argv[3] || 12);
const { now, sleep, stats, startServer } = require("./bench_helpers.js");
const gathers = 8;

function shotTable() {
  const lines = [];
  const intercept = 2 * 0.5 * Math.sqrt(1 / 4 - 1 / 25);
  for (let s = 0; s < gathers; s++) {
    for (const side of [1, -1]) {
      lines.push(`${2 * s} ${side} 0 0`);
      for (let k = 1; k <= 24; k++) {
        const x = 0.125 * k;
        lines.push(`${(2 * s + side * x).toFixed(6)} ${Math.min(x / 2, x / 5 + intercept).toFixed(6)} 0.005 1`);
      }
    }
  }
  lines.push("0 0 0 -1");
  return lines.join("\n") + "\n";
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "raykite-bench-"));
  fs.writeFileSync(path.join(scratch, "shots.picks"), shotTable());
  const survey = path.join(scratch, "line");
  execFileSync(path.join(build, "tools/raykite-survey"),
               ["init", survey, "--picks", path.join(scratch, "shots.picks"), "--layer", "2000,2000,500",
                "--layer", "5000,5000,10000"]);
  const env = { ...process.env, PGPLOT_DEV: "/null" };
  const { web, address } = await startServer(build, scratch, { ...process.env, PGPLOT_DEV: "/null" }, ["--survey", survey]);
  const names = Array.from({ length: gathers }, (_, k) => `shot-0${k + 1}`);
  const browser = await chromium.launch(launchOptions());
  try {
    const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
    await withTestHooks(page);
    await page.goto(address);
    await page.waitForFunction(() => window.raykite.drawnSequence >= 0 && window.raykite.survey.list, null, { timeout: 20000 });
    const clicked = [];
    for (let i = 1; i <= rounds; i++) {
      const name = names[(3 * i) % gathers];
      const seen = await page.evaluate(() => window.raykite.survey.switches.length);
      const start = now();
      await page.click(`#gathers tr[data-gather="${name}"]`);
      await page.waitForFunction(([n, k]) => window.raykite.survey.switches.length > k &&
                                           document.querySelector("#project").textContent.endsWith("/" + n) &&
                                           document.querySelector(`#gathers tr.current[data-gather="${n}"]`),
                                 [name, seen], { timeout: 20000, polling: "raf" });
      clicked.push(now() - start);
    }
    console.log(`${gathers} gathers, click to the new gather drawn in the page: ${stats(clicked)}`);

    // The server alone, as a client that asks and then waits for the new gather's view.
    const url = new URL(address);
    const call = (method, route, body) => fetch(url.origin + route, {
      method, headers: { "X-Raykite-Token": url.searchParams.get("token"), Origin: url.origin, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => r.json());
    await page.close();
    const served = [];
    for (let i = 1; i <= rounds; i++) {
      const name = names[(5 * i) % gathers];
      const list = await call("GET", "/api/survey").catch(() => null);
      if (list && list.current === name) continue;
      const start = now();
      await call("POST", "/api/survey/switch", { gather: name });
      for (;;) {
        const view = await call("GET", "/api/view").catch(() => null);
        if (view && view.state && view.state.project_dir.endsWith("/" + name)) break;
        await sleep(5);
      }
      served.push(now() - start);
    }
    console.log(`${gathers} gathers, the switch as the server gives it: ${stats(served)}`);
  } finally {
    await browser.close();
    web.kill("SIGTERM");
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
