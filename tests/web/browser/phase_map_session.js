// The phase map set in the page on real crustal picks: a choice that names no branch is
// refused beside the table and nothing is posted; the map of MAP (JSON {code: choice}) is
// then set from the table, and the misfit table shows, branch by branch, what the analysis
// tool gives for the same map (EXPECTED, its JSON). The picks' legend has a marker per code;
// hovering a pick reads out its offset, time, code, branch and residual, a click selects it.
// The Fit button's finished report is written to FIT_OUT. The layout is measured at 1280 and
// 1920 px wide (no sideways scroll, no panel past the window, no gap between the stacked
// panels) and each is kept as a screenshot. Prints "ok" or what failed.
//
// The figure for print is downloaded as figure.svg, parsed (every tick labelled, a legend,
// the picks with their error bars) and as figure.pdf, kept at FIGURE_PDF.
//
//   node phase_map_session.js ADDRESS MAP EXPECTED FIT_OUT SHOT_1280 SHOT_1920 FIGURE_PDF
"use strict";

const fs = require("fs");
const { check, runSession, downloadedBytes, downloadedText } = require("./session.js");

const [address, mapFile, expectedFile, fitOut, shot1280, shot1920, figurePdf] = process.argv.slice(2);
const map = JSON.parse(fs.readFileSync(mapFile, "utf8"));
const expected = JSON.parse(fs.readFileSync(expectedFile, "utf8"));
const posts = [];

const ms = (s) => (s * 1000).toFixed(2);

async function layoutHolds(page, width, height, screenshot) {
  await page.setViewportSize({ width, height });
  await page.waitForFunction((w) => window.raykite.txPlot() &&
    window.raykite.txPlot().width <= document.querySelector("#tx-plot").clientWidth &&
    Math.abs(window.raykite.txPlot().width - document.querySelector("#tx-plot").clientWidth) < 2, width, { timeout: 10000 });
  const m = await page.evaluate(() => {
    const box = (e) => e.getBoundingClientRect();
    const stacked = (sel) => [...document.querySelectorAll(sel)].map((e) => { const b = box(e); return { id: e.id || e.querySelector("h2")?.textContent, top: b.top, bottom: b.bottom, right: b.right }; });
    return { scroll: document.documentElement.scrollWidth, left: stacked("#left > section"), aside: stacked("aside > section"),
             wide: [...document.querySelectorAll("section, table, canvas")].map((e) => ({ what: e.id || e.tagName, right: box(e).right })) };
  });
  check(m.scroll <= width, `at ${width} px the page is ${m.scroll} px wide`);
  const past = m.wide.filter((e) => e.right > width + 0.5);
  check(past.length === 0, `at ${width} px these reach past the window: ${JSON.stringify(past.slice(0, 5))}`);
  for (const column of [m.left, m.aside]) {
    for (let i = 1; i < column.length; i++) {
      const gap = column[i].top - column[i - 1].bottom;
      check(gap >= 0 && gap <= 12, `at ${width} px ${column[i - 1].id} and ${column[i].id} are ${gap.toFixed(0)} px apart`);
    }
  }
  await page.screenshot({ path: screenshot, fullPage: true });
}

runSession("phase map session", address, async (page) => {
  await page.waitForFunction(() => window.raykite.view && window.raykite.view.misfit && window.raykite.view.phase_map, null, { timeout: 15000 });
  const codes = await page.$$eval("#phase-map tbody tr", (rows) => rows.map((r) => Number(r.dataset.code)));
  check(JSON.stringify(codes) === JSON.stringify(Object.keys(map).map(Number).sort((a, b) => a - b)),
        `the table lists codes ${codes}`);

  // Refused in the page, nothing posted.
  const before = posts.length;
  await page.fill("#phase-2", "turn-99");
  await page.click("#phase-set");
  const why = await page.textContent("#phase-why");
  check(/"turn-99" is no branch name/.test(why), `no refusal beside the table: "${why}"`);
  check(await page.$eval("#phase-2", (e) => e.classList.contains("refused")), "the refused field is not marked");
  await page.waitForTimeout(300);
  check(posts.length === before, "a refused phase map was posted");

  for (const [code, choice] of Object.entries(map)) await page.fill(`#phase-${code}`, choice);
  await page.click("#phase-set");
  await page.waitForFunction((map) => {
    const shown = new Map(window.raykite.view.phase_map.codes.map((c) => [String(c.code), c.choice]));
    return Object.entries(map).every(([c, b]) => shown.get(c) === b);
  }, map, { timeout: 15000 });

  // The misfit table, branch by branch, as the analysis tool reports it.
  const rows = await page.$$eval("#misfit tbody tr", (trs) => trs.map((tr) => ({ branch: tr.dataset.branch, cells: [...tr.cells].map((c) => c.textContent) })));
  const want = [...expected.branches.map((b) => ({ branch: b.branch, cells: [b.branch, String(b.picks), ms(b.mean_s), ms(b.rms_s), b.chi2_per_pick.toFixed(2)] })),
                { branch: "all", cells: ["all", String(expected.matched), ms(expected.mean_s), ms(expected.rms_s), expected.chi2_per_pick.toFixed(2)] },
                { branch: "uncovered", cells: ["uncovered", String(expected.uncovered), "", "", ""] }];
  check(JSON.stringify(rows) === JSON.stringify(want), `the misfit table ${JSON.stringify(rows)} is not the tool's ${JSON.stringify(want)}`);

  const legend = await page.$$eval("#pick-legend .legend-item[data-code]", (items) => items.map((i) => i.dataset.code));
  check(JSON.stringify(legend) === JSON.stringify(Object.keys(map)), `the picks' legend shows codes ${legend}`);

  // The readout of a pick under the pointer, and its selection by a click.
  const target = await page.evaluate(() => {
    const u = window.raykite.txPlot();
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    const picks = window.raykite.view.misfit.residuals;
    const d = devicePixelRatio;
    for (let i = 0; i < picks.length; i++) {
      const p = picks[i];
      const x = u.valToPos(p.x_km, "x"), y = u.valToPos(p.t_s - p.x_km * s, "y");
      if (p.branch === null || x < 20 || y < 20 || x > u.bbox.width / d - 20 || y > u.bbox.height / d - 20) continue;
      // A pick with no other within 10 px, so that the pointer finds this one.
      const alone = picks.every((q, j) => j === i || Math.hypot(u.valToPos(q.x_km, "x") - x, u.valToPos(q.t_s - q.x_km * s, "y") - y) > 10);
      if (alone) return { i, x, y, p };
    }
    return null;
  });
  check(target !== null, "no pick stands alone in the plot");
  const over = await page.locator("#tx-plot .u-over").boundingBox();
  await page.mouse.move(over.x + target.x, over.y + target.y);
  const readout = await page.textContent("#readout");
  const r = target.p;
  for (const part of [`code ${r.code}`, r.branch, `residual ${r.residual_s >= 0 ? "+" : ""}${ms(r.residual_s)} ms`,
                      `± ${(r.unc_s).toFixed(4)} s`, "reduced "]) {
    check(readout.includes(part), `the readout "${readout}" lacks "${part}"`);
  }
  await page.mouse.click(over.x + target.x, over.y + target.y);
  await page.waitForFunction((i) => window.raykite.selectedPick && window.raykite.selectedPick.index === i, target.i, { timeout: 5000 });

  // The readout of a curve: a point of turn-3 half-way along it.
  const curve = await page.evaluate(() => {
    const u = window.raykite.txPlot();
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    const b = window.raykite.view.branches.find((c) => c.name === "turn-3");
    const i = Math.floor(b.x_km.length / 2);
    return { x: u.valToPos(b.x_km[i], "x"), y: u.valToPos(b.t_s[i] - b.x_km[i] * s, "y"),
             x_km: b.x_km[i], t_s: b.t_s[i], p: b.p_s_per_km[i] };
  });
  // Clear of every pick: the pointer a little above the curve would find them first.
  await page.uncheck("#picks-toggle");
  await page.mouse.move(over.x + curve.x, over.y + curve.y);
  const curveText = await page.textContent("#readout");
  await page.check("#picks-toggle");
  check(curveText.startsWith("curve turn-3"), `the curve's readout is "${curveText}"`);
  const m = /x ([\d.]+) km · t ([\d.]+) s · p ([\d.]+) s\/km/.exec(curveText);
  check(m && Math.abs(Number(m[1]) - curve.x_km) < 0.5 && Math.abs(Number(m[2]) - curve.t_s) < 0.05 &&
        Math.abs(Number(m[3]) - curve.p) < 0.002, `the curve's readout "${curveText}" is not near x ${curve.x_km}, t ${curve.t_s}, p ${curve.p}`);

  // The Fit button's report, for the test to compare with raykite-ctl fit.
  await page.click("#fit");
  await page.waitForFunction(() => window.raykite.fit.id > 0 && window.raykite.fit.state !== "running", null, { timeout: 120000 });
  check(await page.evaluate(() => window.raykite.fit.state) === "done", "the fit did not end with a report");
  const fit = await page.evaluate(async () => {
    const token = document.querySelector('meta[name="raykite-token"]').content;
    return (await fetch("/api/fit", { headers: { "X-Raykite-Token": token } })).json();
  });
  fs.writeFileSync(fitOut, JSON.stringify(fit));
  const accept = await page.isDisabled("#fit-accept");
  check(accept === (fit.commands.length === 0), `accept is ${accept ? "off" : "on"} with ${fit.commands.length} commands to post`);

  // The figure for print, at the page's size.
  await page.selectOption("#figure-size", "page");
  const svg = await downloadedText(page, "figure.svg");
  const figure = await page.evaluate((svg) => {
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    const texts = (role) => [...doc.querySelectorAll(`text.${role}`)].map((t) => ({ text: t.textContent, x: Number(t.getAttribute("x")), y: Number(t.getAttribute("y")) }));
    return { error: doc.querySelector("parsererror") ? doc.querySelector("parsererror").textContent : "",
             ticks: texts("tick"), legend: texts("legend").map((t) => t.text), axes: texts("axis").map((t) => t.text),
             title: texts("title").map((t) => t.text), picks: doc.querySelectorAll(".pick").length,
             errorbars: doc.querySelectorAll("polyline.errorbar").length };
  }, svg);
  check(figure.error === "", `figure.svg does not parse: ${figure.error}`);
  const shownPicks = await page.evaluate(() => {
    const { x, y } = window.raykite.shown;
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    return window.raykite.view.misfit.residuals.filter((p) => p.x_km >= x[0] && p.x_km <= x[1] &&
      p.t_s - p.x_km * s >= y[0] && p.t_s - p.x_km * s <= y[1]).length;
  });
  const barredPicks = await page.evaluate(() => {
    const { x, y } = window.raykite.shown;
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    return window.raykite.view.misfit.residuals.filter((p) => p.unc_s > 0 && p.x_km >= x[0] && p.x_km <= x[1] &&
      p.t_s - p.x_km * s >= y[0] && p.t_s - p.x_km * s <= y[1]).length;
  });
  check(figure.picks === shownPicks, `figure.svg has ${figure.picks} picks, the plot ${shownPicks}`);
  // Each pick with an uncertainty has its bar (with its caps).
  check(barredPicks > 0 && figure.errorbars === barredPicks, `figure.svg has ${figure.errorbars} error bars for ${barredPicks} picks with an uncertainty`);
  for (const name of [...expected.branches.map((b) => b.branch), "code 1", "code 5"]) {
    check(figure.legend.includes(name), `the figure's legend lacks ${name}: ${figure.legend}`);
  }
  check(figure.axes.includes("offset (km)") && figure.axes.some((a) => a.startsWith("reduced time")), `axis names ${figure.axes}`);
  check(figure.title.length === 1 && /RMS \d+\.\d\d ms of 323 picks/.test(figure.title[0]), `title ${figure.title}`);
  // The offset ticks of the T-X plot: one row, evenly spaced, labelled 0 to 240 km by a step.
  const row = Math.max(...figure.ticks.map((t) => t.y));
  const xTicks = figure.ticks.filter((t) => t.y === row && t.x < 380).map((t) => Number(t.text));
  const step = xTicks[1] - xTicks[0];
  check(xTicks.length >= 4 && xTicks.every((v, i) => Math.abs(v - (xTicks[0] + i * step)) < 1e-9) &&
        xTicks[0] <= step && xTicks[xTicks.length - 1] >= 240 - step, `offset ticks ${xTicks}`);
  fs.writeFileSync(figurePdf, await downloadedBytes(page, "figure.pdf"));

  await layoutHolds(page, 1280, 900, shot1280);
  await layoutHolds(page, 1920, 1080, shot1920);

  // An edit after the fit: its report is marked stale and cannot be accepted.
  const sequence = await page.evaluate(() => window.raykite.view.state.sequence);
  const model = await page.evaluate(() => JSON.stringify(window.raykite.view.state.model));
  await page.click('button[data-command="vtop-up"]');
  await page.waitForFunction((s) => window.raykite.view.state.sequence > s, sequence, { timeout: 15000 });
  await page.waitForFunction(() => document.querySelector("#fit-report").classList.contains("stale"), null, { timeout: 5000 });
  check(await page.isDisabled("#fit-accept"), "accept is offered for a stale fit");
  check(/stale/.test(await page.textContent("#fit-report")), "the stale report does not say so");
  // Undone, for the test's comparisons with the tools on the model that was fitted.
  await page.waitForFunction(() => !document.querySelector("#undo").disabled, null, { timeout: 5000 });
  await page.click("#undo");
  await page.waitForFunction((m) => JSON.stringify(window.raykite.view.state.model) === m, model, { timeout: 15000 });
}, (page) => page.on("request", (r) => { if (r.method() === "POST") posts.push(r.url()); }));
