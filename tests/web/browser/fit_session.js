// The Fit button of the raykite page in headless Chromium: the report of a fit is shown (the
// misfit before and after per branch, the changes with their standard errors); refusing it
// posts nothing; accepting it posts the values and the misfit the page shows falls. The
// curves download holds the analysis's branches and the points of raykite's own sweep.
// Prints one line "ok" or what failed.
//
//   node fit_session.js ADDRESS
"use strict";

const { check, downloadedText, runSession } = require("./session.js");

const [address] = process.argv.slice(2);

async function downloaded(page, label) {
  return (await downloadedText(page, label)).trim().split("\n").map((l) => l.split(","));
}

// The overall rms of the misfit table, in ms as the page shows it.
const shownRms = (page) => page.$eval('#misfit tr[data-branch="all"]', (tr) => Number(tr.cells[3].textContent));

async function fitReport(page, layers) {
  await page.fill("#fit-layers", layers);
  const before = await page.evaluate(() => window.raykite.fit.id);
  await page.click("#fit");
  await page.waitForFunction((id) => window.raykite.fit.id > id && window.raykite.fit.state !== "running",
                             before, { timeout: 60000 });
  check(await page.evaluate(() => window.raykite.fit.state) === "done", "the fit did not end with a report");
  const rows = (id) => page.$$eval(`#${id} tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  return { misfit: await rows("fit-misfit"), changes: await rows("fit-changes") };
}

runSession("fit session", address, async (page) => {
  const rmsBefore = await shownRms(page);
  check(rmsBefore > 0, `no misfit shown: ${rmsBefore}`);

  // The report of a fit of layers 3 and 4, then refused: nothing posted.
  const sequence = await page.evaluate(() => window.raykite.view.state.sequence);
  const first = await fitReport(page, "3,4");
  const all = first.misfit.find((r) => r[0] === "all");
  check(all && Number(all[4]) < Number(all[2]), `the report's misfit does not fall: ${all}`);
  check(first.misfit.length >= 2, `the report shows no branch: ${JSON.stringify(first.misfit)}`);
  // A standard error ends in "*" when its value ends at a bound (the last layer's thickness
  // may not shrink below its start).
  check(first.changes.length === 6 && first.changes.every((r) => ["3", "4"].includes(r[0]) && parseFloat(r[5]) > 0),
        `the report's changes: ${JSON.stringify(first.changes)}`);
  check(!(await page.isDisabled("#fit-accept")), "accept is not offered");
  await page.click("#fit-refuse");
  await page.waitForFunction(() => /refused; nothing posted/.test(document.querySelector("#log").textContent), null, { timeout: 5000 });
  await page.waitForTimeout(700); // more than two of raykite's polls
  check(await page.evaluate(() => window.raykite.view.state.sequence) === sequence, "refusing the fit posted a command");
  check(await shownRms(page) === rmsBefore, "refusing the fit changed the misfit");

  // The fit of every layer, accepted: the misfit the page shows falls.
  await fitReport(page, "");
  await page.click("#fit-accept");
  await page.waitForFunction(() => window.raykite.fit.state === "accepted", null, { timeout: 30000 });
  await page.waitForFunction((rms) => {
    const tr = document.querySelector('#misfit tr[data-branch="all"]');
    return tr && Number(tr.cells[3].textContent) < rms;
  }, rmsBefore, { timeout: 30000 });
  check(/fit \d+ posted: /.test(await page.textContent("#log")), "the log does not show what was posted");

  // The curves: the analysis's branches and raykite's own points of the live model.
  const view = await page.evaluate(() => window.raykite.view);
  const branches = await downloaded(page, "branches.csv");
  check(branches[0].join() === "branch,kind,layer,x_km,t_s,reduced_t_s", `branches.csv header ${branches[0]}`);
  check(branches.length === view.branches.reduce((n, b) => n + b.x_km.length, 0) + 1, "branches.csv is not every branch point");
  const points = await downloaded(page, "raykite points.csv");
  check(points[0].join() === "ila,p_s_per_km,x_km,t_s,tred_s", `raykite-points.csv header ${points[0]}`);
  const nl = view.state.model.nl, s = view.state.reduction_slowness_s_per_km;
  const rows = points.slice(1).map((r) => r.map(Number));
  check(rows.length > 100, `raykite-points.csv has ${rows.length} points`);
  check(rows.every((r) => r.length === 5 && r.every(Number.isFinite) && r[0] !== 0 && Math.abs(r[0]) <= nl &&
                          Math.abs(r[4] - (r[3] - s * r[2])) < 1e-4),
        "raykite-points.csv rows are not a layer, p, x, t and reduced t");
  check(new Set(rows.map((r) => Math.abs(r[0]))).size === nl, "raykite-points.csv does not hold every layer");
});
