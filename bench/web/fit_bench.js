// Benchmark of raykite-web's Fit button in headless Chromium, from the click on Fit to the
// new curves drawn, on two projects:
//   example        a copy of examples/basic, the current layer fitted (vt, vb, dz);
//   crustal picks  the crustal-picks project of tools/real-gather-example.sh (the real shot's
//                  323 picks under its published starting model), layers 2 and 3 fitted.
// Each round clicks Fit, accepts the report as soon as it is shown, waits until the page has
// drawn the state raykite wrote after the last posted command, then undoes the fit so that
// every round starts from the same model. Prints the figures; asserts nothing about them.
//
//   node bench/web/fit_bench.js [BUILD_DIR] [ROUNDS]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const root = path.join(__dirname, "../..");
const { chromium } = require(path.join(root, "web/node_modules/playwright-core"));
const { launchOptions, withTestHooks } = require(path.join(root, "tests/web/browser/chromium_options.js"));

const build = path.resolve(process.argv[2] || path.join(root, "build"));
const rounds = Number(process.argv[3] || 5);
const { now, sleep, stats, startServer } = require("./bench_helpers.js");

async function benchProject(browser, name, project, layers) {
  const env = { ...process.env, RAYKITE: project, RAYKITE_INVISIBLE: path.join(project, ".raykite"), PGPLOT_DEV: "/null" };
  const { web, address } = await startServer(build, project, env);
  let logTail = "";
  try {
    const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
    await withTestHooks(page);
    await page.goto(address);
    await page.waitForFunction(() => window.raykite.drawnSequence >= 0, null, { timeout: 30000 });
    await page.fill("#fit-layers", layers);
    const follow = setInterval(async () => {
      logTail = await page.evaluate(() => [...document.querySelectorAll("#log div")].slice(-6).map((d) => d.textContent).join(" | ")).catch(() => logTail);
    }, 500);
    page.on("close", () => clearInterval(follow));
    const total = [], report = [], server = [], posting = [];
    let rms = "";
    for (let i = 0; i < rounds; i++) {
      const id = await page.evaluate(() => window.raykite.fit.id);
      const clicked = now();
      await page.click("#fit");
      await page.waitForFunction((k) => window.raykite.fit.id > k && window.raykite.fit.state !== "running", id, { timeout: 120000, polling: "raf" });
      const fit = await page.evaluate(() => window.raykite.fit);
      if (fit.state !== "done") throw new Error(`${name}: the fit ended ${fit.state}: ${await page.textContent("#fit-report")}`);
      rms = await page.$eval('#fit-misfit tbody tr:last-child', (tr) => `${tr.cells[2].textContent} -> ${tr.cells[4].textContent} ms`);
      await page.click("#fit-accept");
      await page.waitForFunction(() => window.raykite.fit.state === "accepted", null, { timeout: 60000 });
      await page.waitForFunction(() => window.raykite.drawnSequence >= window.raykite.fit.postedSequence, null, { timeout: 30000, polling: "raf" });
      const drawn = await page.evaluate(() => ({ at: window.raykite.drawnAt, fit: window.raykite.fit }));
      total.push(drawn.at - clicked);
      report.push(drawn.fit.shownAt - clicked);
      server.push(drawn.fit.seconds * 1000);
      posting.push(drawn.at - drawn.fit.acceptedAt);
      // Back to the starting model for the next round.
      const undoLines = () => page.evaluate(() => [...document.querySelectorAll("#log div")]
        .map((d) => d.textContent).filter((t) => t.startsWith("undo: ")));
      const before = (await undoLines()).length;
      await page.click("#undo");
      await page.waitForFunction((n) => [...document.querySelectorAll("#log div")]
        .filter((d) => d.textContent.startsWith("undo: ")).length > n, before, { timeout: 60000 });
      const undone = (await undoLines()).pop();
      if (!/exactly/.test(undone)) throw new Error(`the undo after round ${i + 1}: ${undone}`);
      await sleep(300);
    }
    const picks = await page.evaluate(() => window.raykite.view.misfit.picks);
    console.log(`${name} (${picks} picks, layers ${layers || "current"}, rms ${rms}):`);
    console.log(`  Fit clicked -> new curves drawn: ${stats(total)}`);
    console.log(`    of which Fit clicked -> report shown: ${stats(report)} (the fit in the server: ${stats(server)})`);
    console.log(`    and accept clicked -> new curves drawn: ${stats(posting)}`);
    await page.close();
  } catch (e) {
    throw new Error(`${name}: ${e.message}; the page's log ends: ${logTail}`);
  } finally {
    web.kill("SIGTERM");
    await new Promise((r) => web.on("exit", r));
  }
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "raykite-fit-bench-"));
  const browser = await chromium.launch(launchOptions());
  try {
    const example = path.join(scratch, "example");
    fs.cpSync(path.join(root, "examples/basic"), example, { recursive: true });
    execFileSync(path.join(build, "tools/raykite-ctl"), ["init", "--exchange-only", example],
                 { env: { ...process.env, RAYKITE: example, RAYKITE_INVISIBLE: path.join(example, ".raykite") } });
    await benchProject(browser, "example", example, "");

    const real = path.join(scratch, "real");
    try {
      execFileSync(path.join(root, "tools/real-gather-example.sh"), ["--out", real, "--build", build], { stdio: "pipe" });
    } catch (e) {
      console.log(`crustal picks: skipped, tools/real-gather-example.sh failed: ${e.stderr}`);
      return;
    }
    await benchProject(browser, "crustal picks", path.join(real, "crustal-picks"), "2,3");
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error("fit_bench: " + e.message); process.exit(1); });
