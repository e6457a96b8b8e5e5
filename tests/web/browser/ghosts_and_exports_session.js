// The previous curves, undo and redo, and the downloads of the raykite page in headless
// Chromium: after an edit the previous model's branches are drawn faint and the toggle hides
// them; undo gives back the earlier model and redo the edited one, also after a reload;
// every download gives a file whose contents are checked, the plot's PNG and SVG with the
// previous curves only while they are shown. Prints one line "ok" or what
// failed.
//
//   node ghosts_and_exports_session.js ADDRESS
"use strict";

const { check, downloadedBytes, runSession } = require("./session.js");

const [address] = process.argv.slice(2);

async function plotPixels(page) {
  return (await page.locator("#tx-plot canvas").screenshot()).toString("base64");
}

function csvRows(buffer) {
  return buffer.toString("utf8").trim().split("\n").map((line) => line.split(","));
}

runSession("ghosts and exports session", address, async (page) => {
  check((await page.evaluate(() => window.raykite.ghosts)).length === 0, "previous curves before any edit");

  // An edit: layer 4 (current at start) thicker by the step.
  const sequence = await page.evaluate(() => window.raykite.view.state.sequence);
  await page.click('button[data-command="thicker"]');
  await page.waitForFunction((s) => window.raykite.drawnSequence > s, sequence, { timeout: 15000 });
  const ghosts = await page.evaluate(() => window.raykite.ghosts);
  check(ghosts.includes("turn-4"), `no previous curves after the edit: ${ghosts}`);
  await page.waitForTimeout(300); // the trace picture of the new view
  const shown = await plotPixels(page);
  await page.uncheck("#ghost-toggle");
  const hidden = await plotPixels(page);
  await page.check("#ghost-toggle");
  const shownAgain = await plotPixels(page);
  check(shown !== hidden, "the toggle did not hide the previous curves");
  check(shown === shownAgain, "the toggle did not bring the previous curves back");

  // Undo from the page gives back the model before the edit, redo the edited one; the
  // history survives a reload.
  const dz = () => page.evaluate(() => window.raykite.view.state.model.layers[3].dz_km);
  const edited = await dz();
  await page.click("#undo");
  await page.waitForFunction(() => /undo: raykite holds the model of state \d+ exactly/.test(document.querySelector("#log").textContent),
                             null, { timeout: 20000 });
  await page.waitForFunction((d) => window.raykite.view.state.model.layers[3].dz_km !== d, edited, { timeout: 5000 });
  check(await dz() === 3, `undo gave ${await dz()} km, not 3`);
  await page.reload();
  await page.waitForFunction(() => window.raykite.drawnSequence >= 0, null, { timeout: 15000 });
  check(await page.$$eval("#history li", (items) => items.length) === 2, "the history did not survive the reload");
  check(!(await page.isDisabled("#redo")), "redo is not offered after the reload");
  await page.click("#redo");
  await page.waitForFunction((d) => window.raykite.view.state.model.layers[3].dz_km === d, edited, { timeout: 20000 });

  const view = await page.evaluate(() => window.raykite.view);
  const branches = csvRows(await downloadedBytes(page, "branches.csv"));
  check(branches[0].join() === "branch,kind,layer,x_km,t_s,reduced_t_s", `branches.csv header ${branches[0]}`);
  const points = view.branches.reduce((n, b) => n + b.x_km.length, 0);
  check(branches.length === points + 1, `branches.csv has ${branches.length - 1} rows for ${points} points`);
  check(branches.slice(1).every((r) => r.length === 6 && r.slice(3).every((v) => Number.isFinite(Number(v)))),
        "branches.csv rows are not six columns of numbers");
  const misfit = csvRows(await downloadedBytes(page, "misfit.csv"));
  check(misfit[0].join() === "branch,picks,mean_s,rms_s,chi2_per_pick", `misfit.csv header ${misfit[0]}`);
  const all = misfit.find((r) => r[0] === "all");
  check(all && Number(all[1]) === view.misfit.matched &&
        Math.abs(Number(all[3]) - view.misfit.rms_s) < 1e-12, `misfit.csv overall ${all}`);
  check(misfit.length === view.misfit.branches.length + 2, `misfit.csv has ${misfit.length} lines`);
  const residuals = csvRows(await downloadedBytes(page, "residuals.csv"));
  const picks = view.misfit.residuals;
  check(residuals.length === picks.length + 1 && residuals[0][5] === "residual_s",
        `residuals.csv has ${residuals.length} lines for ${picks.length} picks`);
  check(picks.length === 40 && residuals.slice(1).every((r, i) => Number(r[0]) === picks[i].x_km),
        "residuals.csv does not list the 40 picks of the example in order");
  const nd = (await downloadedBytes(page, "model.nd")).toString("utf8").trim().split("\n");
  const nodes = nd.filter((line) => line.trim().split(/\s+/).length >= 4 && line.trim().split(/\s+/).every((v) => Number.isFinite(Number(v))));
  check(nodes.length >= 2 * view.state.model.nl, `model.nd has ${nodes.length} nodes for ${view.state.model.nl} layers`);
  const deepest = Math.max(...nodes.map((line) => Number(line.trim().split(/\s+/)[0])));
  const base = view.state.model.layers.reduce((z, l) => z + l.dz_km, 0);
  check(Math.abs(deepest - base) < 1e-4, `model.nd ends at ${deepest} km, the model at ${base} km`);
  // The plot downloads are the server's drawing of the plot as shown: a PNG, and an SVG
  // with the current model's branches, the previous ones (shown now, after the redo) named
  // as such, every tick labelled, a legend, and each pick in the plot with its error bar.
  const png = await downloadedBytes(page, "plot.png");
  check(png.subarray(1, 4).toString() === "PNG", "plot.png is not a PNG");
  check(png.readUInt32BE(16) >= 1000 && png.readUInt32BE(20) >= 600,
        `plot.png is ${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`);
  const shownGhostNames = await page.evaluate(() => window.raykite.ghosts);
  check(shownGhostNames.length > 0 && await page.isChecked("#ghost-toggle"), "no previous curves shown after the redo");
  const parseSvg = (text) => page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, "image/svg+xml");
    if (doc.querySelector("parsererror")) return null;
    const names = (role) => [...new Set([...doc.querySelectorAll(`polyline.${role}`)].map((l) => l.getAttribute("data-branch")))];
    const texts = (role) => [...doc.querySelectorAll(`text.${role}`)].map((t) => ({ text: t.textContent, x: Number(t.getAttribute("x")), y: Number(t.getAttribute("y")) }));
    const ticks = [...doc.querySelectorAll("polyline.tick")].map((l) => l.getAttribute("points").trim().split(" ")[0].split(",").map(Number));
    return { branches: names("branch"), previous: names("previous"), ticks, tickTexts: texts("tick"),
             legend: texts("legend").map((t) => t.text), title: texts("title").map((t) => t.text),
             picks: doc.querySelectorAll(".pick").length, errorbars: doc.querySelectorAll("polyline.errorbar").length,
             label: [...doc.querySelectorAll("text.axis")].map((t) => t.textContent).join("|") };
  }, text);
  const inView = await page.evaluate(() => {
    const { x, y } = window.raykite.shown;
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    const within = (xv, t) => xv >= x[0] && xv <= x[1] && t - xv * s >= y[0] && t - xv * s <= y[1];
    const picks = window.raykite.view.misfit.residuals.filter((p) => within(p.x_km, p.t_s));
    return { branches: window.raykite.view.branches.filter((b) => b.x_km.some((xv, i) => within(xv, b.t_s[i]))).map((b) => b.name),
             picks: picks.length, bars: picks.filter((p) => p.unc_s > 0).length,
             codes: [...new Set(picks.map((p) => p.code))] };
  });
  const svgShown = await parseSvg((await downloadedBytes(page, "plot.svg")).toString("utf8"));
  check(svgShown !== null, "plot.svg does not parse");
  check(JSON.stringify(svgShown.branches) === JSON.stringify(inView.branches), `plot.svg has branches ${svgShown.branches}, the plot ${inView.branches}`);
  check(svgShown.previous.length > 0 && svgShown.previous.every((n) => shownGhostNames.includes(n)),
        `plot.svg's previous curves ${svgShown.previous}, the page's ${shownGhostNames}`);
  for (const name of [...svgShown.branches, ...svgShown.previous.map((n) => "previous " + n), ...inView.codes.map((c) => "code " + c)]) {
    check(svgShown.legend.includes(name), `plot.svg's legend lacks ${name}: ${svgShown.legend}`);
  }
  check(svgShown.picks === inView.picks && svgShown.errorbars === inView.bars,
        `plot.svg has ${svgShown.picks} picks and ${svgShown.errorbars} error bars, the plot ${inView.picks} picks, ${inView.bars} with an uncertainty`);
  // Every tick mark has its label beside it.
  check(svgShown.ticks.length >= 8 && svgShown.ticks.length === svgShown.tickTexts.length &&
        svgShown.ticks.every(([tx, ty]) => svgShown.tickTexts.some((t) => (Math.abs(t.x - tx) < 0.01 && t.y > ty) || (Math.abs(t.y - ty) < 10 && t.x < tx))),
        `plot.svg: ${svgShown.ticks.length} ticks, ${svgShown.tickTexts.length} labels`);
  check(svgShown.title.length === 1 && /state \d+ · RMS \d+\.\d\d ms of 40 picks/.test(svgShown.title[0]), `plot.svg title ${svgShown.title}`);
  check(svgShown.label.includes("x/5.00 km/s"), `plot.svg axis names: ${svgShown.label}`);
  check(!svgShown.label.includes("velocity"), "plot.svg carries the velocity-depth panel");
  // Hidden previous curves are not in the download either.
  await page.uncheck("#ghost-toggle");
  const svgHidden = await parseSvg((await downloadedBytes(page, "plot.svg")).toString("utf8"));
  check(svgHidden.previous.length === 0 && !svgHidden.legend.some((t) => t.startsWith("previous")),
        `plot.svg has previous curves the page hides: ${svgHidden.previous}`);
  check(JSON.stringify(svgHidden.branches) === JSON.stringify(inView.branches), "plot.svg lost branches with the previous curves hidden");
  // Nor are the curves and picks the page hides.
  await page.uncheck("#curves-toggle");
  await page.uncheck("#picks-toggle");
  const svgBare = await parseSvg((await downloadedBytes(page, "plot.svg")).toString("utf8"));
  check(svgBare.branches.length === 0 && svgBare.picks === 0 && svgBare.errorbars === 0 &&
        !svgBare.legend.some((t) => t.startsWith("code") || inView.branches.includes(t)),
        `plot.svg draws what the page hides: ${svgBare.branches}, ${svgBare.picks} picks, legend ${svgBare.legend}`);
  check(svgBare.ticks.length === svgShown.ticks.length, "plot.svg lost its axes with the curves and picks hidden");
  await page.check("#curves-toggle");
  await page.check("#picks-toggle");
});
