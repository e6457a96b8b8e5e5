// Shallow data in metres and milliseconds: the T-X plot's axes are named in m and ms and
// their tick labels are metres (the 1 m receiver spacing readable, not 0.001 km); the
// readout of a pick gives m and ms; the misfit table is in ms. Choosing "km, s" turns the
// axes back. Prints "ok" or what failed.
//
//   node units_session.js ADDRESS [SCREENSHOT]
"use strict";

const { check, runSession } = require("./session.js");

const [address, screenshot] = process.argv.slice(2);

async function axes(page) {
  return page.evaluate(() => {
    const u = window.raykite.txPlot();
    return u.axes.slice(0, 2).map((a) => ({ label: a.label, values: a._values }));
  });
}

runSession("units session", address, async (page) => {
  await page.waitForFunction(() => window.raykite.view && window.raykite.view.misfit, null, { timeout: 15000 });
  const [x, t] = await axes(page);
  check(x.label === "offset (m)", `the offset axis is "${x.label}"`);
  check(/\(ms\)$/.test(t.label), `the time axis is "${t.label}"`);
  const xs = x.values.map(Number);
  check(xs.length >= 3 && xs.every((v) => Number.isFinite(v)) && Math.max(...xs) >= 40 && Math.max(...xs) <= 70,
        `offset ticks ${x.values} are not metres of a 60 m line`);
  const ts = t.values.map(Number);
  check(Math.max(...ts) >= 20 && Math.max(...ts) <= 80, `time ticks ${t.values} are not milliseconds`);

  // The readout of the farthest pick.
  const target = await page.evaluate(() => {
    const u = window.raykite.txPlot();
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    const picks = window.raykite.view.misfit.residuals;
    let i = 0;
    picks.forEach((p, k) => { if (p.x_km > picks[i].x_km) i = k; });
    const p = picks[i];
    return { p, x: u.valToPos(p.x_km, "x"), y: u.valToPos(p.t_s - p.x_km * s, "y") };
  });
  const over = await page.locator("#tx-plot .u-over").boundingBox();
  await page.mouse.move(over.x + target.x, over.y + target.y);
  const readout = await page.textContent("#readout");
  const want = [`x ${(target.p.x_km * 1000).toFixed(2)} m`, `t ${(target.p.t_s * 1000).toFixed(2)} ms`,
                `± ${(target.p.unc_s * 1000).toFixed(2)} ms`];
  for (const part of want) check(readout.includes(part), `the readout "${readout}" lacks "${part}"`);

  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  const head = await page.$$eval("#misfit thead th", (ths) => ths.map((th) => th.textContent));
  check(head.includes("rms ms") && head.includes("mean ms"), `the misfit table's columns are ${head}`);
  const all = await page.$eval('#misfit tr[data-branch="all"]', (tr) => [...tr.cells].map((c) => c.textContent));
  const rms = await page.evaluate(() => window.raykite.view.misfit.rms_s);
  check(all[3] === (rms * 1000).toFixed(2), `the overall rms shows ${all[3]}, not ${(rms * 1000).toFixed(2)} ms`);

  // The page's own reduction: none, then 3 km/s; kept for the project when the page is
  // opened again; raykite's window keeps its own.
  const raykites = await page.evaluate(() => window.raykite.view.state.vred_kmps);
  await page.fill("#vred", "0");
  await page.dispatchEvent("#vred", "change");
  await page.waitForFunction(() => window.raykite.txPlot().axes[1].label === "time (ms)", null, { timeout: 5000 });
  await page.fill("#vred", "fast");
  await page.dispatchEvent("#vred", "change");
  check(/"fast" is not a velocity/.test(await page.textContent("#vred-why")), "a reduction that is no number is not refused");
  await page.fill("#vred", "3");
  await page.dispatchEvent("#vred", "change");
  await page.waitForFunction(() => window.raykite.txPlot().axes[1].label === "reduced time t − x/3000 m/s (ms)", null, { timeout: 5000 });
  check(/raykite's window and picture keep 6\.000 km\/s/.test(await page.textContent("#reduction-note")),
        `the note says "${await page.textContent("#reduction-note")}"`);
  await page.reload();
  await page.waitForFunction(() => window.raykite.txPlot && window.raykite.txPlot() &&
    window.raykite.txPlot().axes[1].label === "reduced time t − x/3000 m/s (ms)", null, { timeout: 15000 });
  check(await page.inputValue("#vred") === "3", "the page's reduction is not kept for the project");
  check(await page.evaluate(() => window.raykite.view.state.vred_kmps) === raykites, "raykite's reduction changed");

  await page.selectOption("#units", "km");
  await page.waitForFunction(() => window.raykite.txPlot().axes[0].label === "offset (km)", null, { timeout: 5000 });
  const [xk] = await axes(page);
  check(xk.values.map(Number).every((v) => v <= 0.07), `km ticks ${xk.values}`);
});
