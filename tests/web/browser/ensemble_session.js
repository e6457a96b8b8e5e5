// The Ensemble panel of the raykite page in headless Chromium, on a project of two constant
// layers whose picks are the closed-form first arrivals of a known model, the live model away
// from it. A long ensemble shows its progress (models, acceptance, R-hat) and is stopped,
// keeping what it sampled; a short one runs to its end and its table is raykite-curves
// --ensemble's for the same models, chains and seed. The density image is bright at the known
// velocities at the depths the axes give; the fan of sampled curves lies under the live
// curves. Prints one line "ok" or what failed.
//
//   node ensemble_session.js ADDRESS EXPECTED_JSON MODELS CHAINS SEED TRUTH_JSON [SCREENSHOT]
"use strict";

const fs = require("fs");
const { check, runSession } = require("./session.js");

const [address, expectedFile, models, chains, seed, truthFile, screenshot] = process.argv.slice(2);
const expected = JSON.parse(fs.readFileSync(expectedFile, "utf8"));
const truth = JSON.parse(fs.readFileSync(truthFile, "utf8"));

async function sample(page, n, k, s, burn) {
  await page.fill("#ens-models", String(n));
  await page.fill("#ens-burn", burn);
  await page.fill("#ens-chains", String(k));
  await page.fill("#ens-seed", String(s));
  const before = await page.evaluate(() => window.raykite.ensemble.id);
  await page.click("#ens-start");
  await page.waitForFunction((id) => window.raykite.ensemble.id > id, before, { timeout: 10000 });
}

const finished = (page) => page.waitForFunction(() => window.raykite.ensemble.state !== "running", null,
                                                { timeout: 240000 });

const tableRows = (page) => page.$$eval("#ens-table tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

// The canvas pixels of a uPlot as drawn.
const pixelsOf = (page, which) => page.evaluate((w) => {
  const u = w === "tx" ? window.raykite.txPlot() : window.raykite.densityPlot();
  const c = u.ctx.canvas;
  return { width: c.width, height: c.height, data: Array.from(u.ctx.getImageData(0, 0, c.width, c.height).data) };
}, which);

runSession("ensemble session", address, async (page) => {
  // A long ensemble with a short burn-in, stopped once its chains keep states: the progress
  // was shown, and the report is of what they sampled.
  await sample(page, 50000000, 4, 3, "0.005");
  check(!(await page.isDisabled("#ens-stop")), "stop is not offered while the ensemble runs");
  await page.waitForFunction(() => window.raykite.ensemble.progress.some((p) => p.acceptance !== null && p.max_rhat !== null),
                             null, { timeout: 120000 });
  const line = await page.textContent("#ens-progress");
  check(/^\d+ of 50000000 models · acceptance 0\.\d{3} · largest R̂ \d+\.\d{3}/.test(line), `the progress line: ${line}`);
  const seen = await page.evaluate(() => window.raykite.ensemble.progress);
  check(seen.every((p, i) => i === 0 || p.evaluated >= seen[i - 1].evaluated), "the progress went backwards");
  await page.click("#ens-stop");
  await finished(page);
  const stopped = await page.evaluate(() => window.raykite.ensemble.status);
  check(stopped.state === "done", `the stopped ensemble: ${stopped.state} ${stopped.error}`);
  const r0 = stopped.report;
  check(r0.stopped && r0.evaluations < 50000000 && r0.evaluations >= seen[seen.length - 1].evaluated,
        `the stopped report: stopped ${r0.stopped}, ${r0.evaluations} models`);
  check(r0.kept_per_chain > 0 && r0.parameters.every((p) => Number.isFinite(p.mean)), "the stopped report keeps no states");
  check(/stopped early/.test(await page.textContent("#ens-note")), "the note does not say the ensemble was stopped");
  check((await tableRows(page)).every((r) => /^\d+\.\d{4}$/.test(r[2])), "the stopped ensemble's table has no means");
  check(await page.isDisabled("#ens-stop") && !(await page.isDisabled("#ens-start")), "the buttons after the stop");

  // The whole ensemble: its table is the tool's, number for number.
  await sample(page, models, chains, seed, "0.5");
  await finished(page);
  const status = await page.evaluate(() => window.raykite.ensemble.status);
  check(status.state === "done" && !status.report.stopped, `the ensemble: ${status.state} ${status.error}`);
  const report = status.report;
  check(report.parameters.length === expected.parameters.length, "not the tool's parameters");
  const rows = await tableRows(page);
  const f = (v, d) => (v === null ? "–" : v.toFixed(d));
  expected.parameters.forEach((e, i) => {
    const p = report.parameters[i];
    for (const key of ["layer", "name", "mean", "median", "p05", "p95", "rhat"]) {
      check(p[key] === e[key], `parameter ${i} ${key}: page ${p[key]}, tool ${e[key]}`);
    }
    const shown = [String(e.layer), e.name + (e.tied ? "*" : ""), f(e.mean, 4), f(e.median, 4), f(e.p05, 4), f(e.p95, 4), f(e.rhat, 3)];
    check(JSON.stringify(rows[i].slice(0, 7)) === JSON.stringify(shown), `table row ${i}: ${rows[i]} and not ${shown}`);
  });
  // The truth inside every resolved value's interval (the last thickness no pick sees).
  for (const t of truth.values) {
    const p = report.parameters.find((q) => q.layer === t.layer && q.name === t.name);
    check(p && p.p05 <= t.value && t.value <= p.p95, `${t.layer} ${t.name}: ${t.value} outside ${p && [p.p05, p.p95]}`);
  }

  // The density: at depths within each layer the brightest column is the layer's velocity
  // where the axes put it, depth growing downward.
  await page.waitForFunction(() => window.raykite.density !== null, null, { timeout: 5000 });
  const geometry = await page.evaluate((layers) => {
    const u = window.raykite.densityPlot();
    const rows = [];
    for (const l of layers) {
      for (const share of [0.25, 0.5, 0.75]) {
        const depth = l.top_km + share * (l.bottom_km - l.top_km);
        rows.push({ depth, speed: l.speed_kmps, row: Math.floor(u.valToPos(depth, "y", true)),
                    column: u.valToPos(l.speed_kmps, "x", true) });
      }
    }
    const d = window.raykite.density;
    return { rows, left: Math.ceil(u.bbox.left), right: Math.floor(u.bbox.left + u.bbox.width),
             cell: (u.valToPos(d.max_speed_kmps, "x", true) - u.valToPos(d.min_speed_kmps, "x", true)) / d.speed_cells,
             top: u.valToPos(0, "y", true), bottom: u.valToPos(d.max_depth_km, "y", true) };
  }, truth.density_layers);
  check(geometry.bottom > geometry.top, "depth does not grow downward on the density's axis");
  const density = await pixelsOf(page, "density");
  const gray = (x, y) => {
    const i = 4 * (y * density.width + x);
    return Math.min(density.data[i], density.data[i + 1], density.data[i + 2]);
  };
  for (const r of geometry.rows) {
    let best = geometry.left;
    for (let x = geometry.left; x < geometry.right; x++) if (gray(x, r.row) > gray(best, r.row)) best = x;
    check(Math.abs(best + 0.5 - r.column) <= Math.max(3, 2 * geometry.cell),
          `depth ${r.depth.toFixed(2)} km (row ${r.row}): brightest at column ${best}, the axis puts ${r.speed} km/s at ${r.column.toFixed(1)}`);
    check(gray(best, r.row) > 200, `depth ${r.depth.toFixed(2)} km: the band is not bright (${gray(best, r.row)})`);
    const other = truth.density_layers.find((l) => l.speed_kmps !== r.speed);
    const elsewhere = Math.round(await page.evaluate((v) => window.raykite.densityPlot().valToPos(v, "x", true), other.speed_kmps));
    check(gray(elsewhere, r.row) < 100, `depth ${r.depth.toFixed(2)} km is bright at ${other.speed_kmps} km/s too`);
  }

  // The fan: drawn, faint, and under the live curves: where it crosses the live head wave
  // (a nearly flat line at the reduction velocity) the curve's pixels are as without the fan.
  check(report.fan.length > 0 && await page.evaluate(() => window.raykite.fanCurves) === report.fan.length,
        "the fan is not drawn");
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  const withFan = await pixelsOf(page, "tx");
  await page.click("#fan-toggle");
  await page.waitForFunction(() => window.raykite.fanCurves === 0, null, { timeout: 5000 });
  const withoutFan = await pixelsOf(page, "tx");
  const probe = await page.evaluate(() => {
    const u = window.raykite.txPlot();
    const v = window.raykite.view;
    const s = 1 / v.state.vred_kmps;
    const inside = (px, py) => px > u.bbox.left + 2 && px < u.bbox.left + u.bbox.width - 2 &&
                               py > u.bbox.top + 2 && py < u.bbox.top + u.bbox.height - 2;
    const head = v.branches.find((b) => b.kind === "head");
    const live = [];
    head.x_km.forEach((x, i) => {
      const px = u.valToPos(x, "x", true), py = u.valToPos(head.t_s[i] - x * s, "y", true);
      if (inside(px, py)) live.push({ x, px: Math.floor(px), py: Math.floor(py), yExact: py });
    });
    // The fan's points, each curve's segments where they pass a live point's column.
    const fan = window.raykite.ensemble.status.report.fan;
    const crossings = live.filter((p) => fan.some((c) => c.x_km.some((x, i) => {
      if (i === 0) return false;
      const x0 = c.x_km[i - 1];
      if (!((x0 - p.x) * (x - p.x) <= 0) || x === x0) return false;
      const t = c.t_s[i - 1] + (c.t_s[i] - c.t_s[i - 1]) * (p.x - x0) / (x - x0);
      return Math.abs(u.valToPos(t - p.x * s, "y", true) - p.yExact) < 1;
    }))).length;
    const fanPoints = [];
    for (const c of fan.filter((c) => c.branch === head.name)) {
      c.x_km.forEach((x, i) => {
        const px = u.valToPos(x, "x", true), py = u.valToPos(c.t_s[i] - x * s, "y", true);
        if (inside(px, py)) fanPoints.push({ px: Math.floor(px), py: Math.floor(py) });
      });
    }
    return { live, crossings, fanPoints };
  });
  check(probe.live.length > 20 && probe.crossings > 0, `the fan does not cross the live head wave (${probe.live.length} points, ${probe.crossings} crossings)`);
  const at = (img, p) => img.data.slice(4 * (p.py * img.width + p.px), 4 * (p.py * img.width + p.px) + 4).join();
  const covered = probe.live.filter((p) => at(withFan, p) !== at(withoutFan, p));
  check(covered.length === 0, `the fan is drawn over the live curve at ${covered.length} of ${probe.live.length} points`);
  const shownFan = probe.fanPoints.filter((p) => at(withFan, p) !== at(withoutFan, p));
  check(shownFan.length > probe.fanPoints.length / 2, `the fan shows at ${shownFan.length} of ${probe.fanPoints.length} of its points`);
  // Faint: a fan pixel is lighter than the live curves' own colour would make it.
  const darkness = (img, p) => { const i = 4 * (p.py * img.width + p.px); return 765 - img.data[i] - img.data[i + 1] - img.data[i + 2]; };
  check(shownFan.every((p) => darkness(withFan, p) - darkness(withoutFan, p) < 300), "the fan is not faint");
  await page.click("#fan-toggle");
});
