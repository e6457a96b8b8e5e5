// Benchmarks of raykite-web on a copy of the example project, in headless Chromium:
//   1. a state file replaced (written beside, renamed) -> the page has drawn its curves;
//   2. a click on a step button -> raykite (polling every 0.25 s) has taken the command,
//      written its state, and the page has drawn the new curves;
//   3. the page's load: time to the load event and to the first drawn curves, and the bytes
//      it transfers (files and the first view pushed).
// Prints the figures; asserts nothing about them.
//
//   node bench/web/page_bench.js [BUILD_DIR] [ROUNDS]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const root = path.join(__dirname, "../..");
const { chromium } = require(path.join(root, "web/node_modules/playwright-core"));
const { launchOptions, withTestHooks } = require(path.join(root, "tests/web/browser/chromium_options.js"));

const build = path.resolve(process.argv[2] || path.join(root, "build"));
const rounds = Number(process.argv[3] || 30);
const { now, sleep, stats, startServer } = require("./bench_helpers.js");

async function waitDrawn(page, sequence) {
  await page.waitForFunction((s) => window.raykite.drawnSequence >= s, sequence, { timeout: 15000, polling: "raf" });
  return page.evaluate(() => window.raykite.drawnAt);
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "raykite-bench-"));
  const project = path.join(scratch, "project");
  fs.cpSync(path.join(root, "examples/basic"), project, { recursive: true });
  const env = { ...process.env, RAYKITE: project, RAYKITE_INVISIBLE: path.join(project, ".raykite"), PGPLOT_DEV: "/null" };
  execFileSync(path.join(build, "tools/raykite-ctl"), ["init", "--exchange-only", project], { env });
  const { web, address } = await startServer(build, project, env);
  const browser = await chromium.launch(launchOptions());
  try {
    const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
    await withTestHooks(page);

    // 3. Load.
    const start = now();
    await page.goto(address);
    const firstDrawn = await waitDrawn(page, 0);
    await sleep(500); // the trace picture of the first view
    const load = await page.evaluate(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      const files = performance.getEntriesByType("resource");
      return {
        loadEvent: nav.loadEventEnd,
        bytes: nav.transferSize + files.reduce((sum, r) => sum + r.transferSize, 0),
        files: files.map((r) => `${r.name.replace(/\?.*/, "")} ${r.transferSize}`),
        view: JSON.stringify(window.raykite.view).length,
      };
    });
    console.log(`page load: load event ${load.loadEvent.toFixed(0)} ms, first curves drawn ${(firstDrawn - start).toFixed(0)} ms after navigation started`);
    console.log(`page load: ${load.bytes} bytes in ${load.files.length + 1} files (with headers), plus the first view pushed, ${load.view} bytes of JSON`);
    for (const f of load.files) console.log("    " + f);

    // 1. State file replaced -> drawn. raykite never reads the file, so the benchmark may
    // write it: the same state with a growing sequence and a changed top velocity.
    const statePath = path.join(project, ".raykite/state.json");
    const base = JSON.parse(fs.readFileSync(statePath, "utf8"));
    const replaced = [];
    for (let i = 1; i <= rounds; i++) {
      const state = structuredClone(base);
      state.sequence = base.sequence + 1000 + i;
      state.model.layers[1].vt_kmps = 2.6 + 0.01 * (i % 10);
      fs.writeFileSync(statePath + ".bench", JSON.stringify(state));
      const written = now();
      fs.renameSync(statePath + ".bench", statePath);
      const drawn = await waitDrawn(page, state.sequence);
      replaced.push(drawn - written);
      await sleep(30);
    }
    console.log(`state file replaced -> curves drawn: ${stats(replaced)}`);

    // 2. Click -> new curves, alternately up and down by the velocity step.
    // raykite's own state back, then raykite's next states are the live ones.
    fs.writeFileSync(statePath + ".bench", JSON.stringify(base));
    fs.renameSync(statePath + ".bench", statePath);
    const clicks = [];
    let sequence = 0;
    await page.click('button[data-command="redraw"]');
    await page.waitForFunction(() => window.raykite.view.state.last_command && window.raykite.view.state.last_command.name === "redraw", null, { timeout: 15000 });
    for (let i = 0; i < Math.min(rounds, 20); i++) {
      sequence = await page.evaluate(() => window.raykite.view.state.sequence);
      const name = i % 2 ? "vtop-down" : "vtop-up";
      await sleep(300 + Math.random() * 250); // clicks at random phases of raykite's polling
      const clicked = now();
      await page.click(`button[data-command="${name}"]`);
      const drawn = await waitDrawn(page, sequence + 1);
      clicks.push(drawn - clicked);
    }
    console.log(`click -> new curves drawn: ${stats(clicks)}`);
  } finally {
    await browser.close();
    web.kill("SIGTERM");
    await new Promise((r) => web.on("exit", r));
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error("page_bench: " + e.message); process.exit(1); });
