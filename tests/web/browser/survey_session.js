// raykite-web on a survey of six gathers: the gather list holds the survey's shots and picks;
// an edit made in one gather is still in its history after the page went to two other gathers
// and came back, and is in the model that gather's raykite saved; the profile draws the slow
// layer above the fast one with the interface between, and a click on a gather's column
// there makes that gather current; "Fit all gathers" brings every gather back to the picks. The time of each switch (click to the new gather's page
// drawn) is written to TIMES_FILE. Prints one line "ok" or what failed.
//
//   node survey_session.js ADDRESS SURVEY_DIR TIMES_FILE
"use strict";

const fs = require("fs");
const path = require("path");
const { check, runSession } = require("./session.js");

const [address, surveyDir, timesFile] = process.argv.slice(2);
// As the test made the survey: shots every 2 km from 0, 24 picks each, 2 km/s over 5 km/s
// with the interface at 0.5 km.
const shotXKm = [0, 2, 4, 6, 8, 10];
const names = shotXKm.map((_, k) => `shot-0${k + 1}`);
const times = [];

const currentRow = (page) => page.evaluate(() => {
  const row = document.querySelector("#gathers tr.current");
  return row ? row.dataset.gather : null;
});

const historyTexts = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#history li")].map((li) => li.textContent));

// Runs `act`, then waits for the page of gather `name`: loaded again, drawn, its row current.
async function switched(page, name, act) {
  const began = Date.now();
  await Promise.all([page.waitForEvent("load", { timeout: 20000 }), act()]);
  await page.waitForFunction((n) => window.raykite && window.raykite.drawnSequence >= 0 &&
                                    document.querySelector("#project").textContent.endsWith("/" + n) &&
                                    document.querySelector(`#gathers tr.current[data-gather="${n}"]`),
                             name, { timeout: 20000 });
  times.push(Date.now() - began);
}

runSession("survey session", address, async (page) => {
  await page.waitForSelector("#gathers tbody tr", { timeout: 15000 });
  const rows = await page.evaluate(() => [...document.querySelectorAll("#gathers tbody tr")].map(
    (tr) => [tr.dataset.gather, ...[...tr.cells].map((c) => c.textContent)]));
  check(rows.length === 6, `${rows.length} gathers listed`);
  rows.forEach((row, k) => {
    check(row[0] === names[k] && row[1] === names[k], `row ${k} is ${row[0]}`);
    check(Number(row[2]) === shotXKm[k], `${names[k]} is listed at ${row[2]} km`);
    check(row[3] === "24", `${names[k]} lists ${row[3]} picks`);
  });
  check(await currentRow(page) === "shot-01", "the first gather is not current at the start");

  // An edit in shot-01.
  const before = (await historyTexts(page)).length;
  await page.fill("#value-vbot", "2100");
  await page.click('button[data-command="vbot"]');
  await page.waitForFunction((n) => document.querySelectorAll("#history li").length === n + 1, before,
                             { timeout: 20000 });
  const kept = await historyTexts(page);
  check(/vbot/.test(kept[kept.length - 1]), `the edit is not in the history: ${kept}`);

  await switched(page, "shot-03", () => page.click('#gathers tr[data-gather="shot-03"]'));
  check(!(await historyTexts(page)).some((t) => /vbot/.test(t)), "shot-03's history holds shot-01's edit");
  await switched(page, "shot-05", () => page.click('#gathers tr[data-gather="shot-05"]'));
  await switched(page, "shot-01", () => page.click('#gathers tr[data-gather="shot-01"]'));
  const back = await historyTexts(page);
  check(back.length >= kept.length && back.slice(0, kept.length).every((t, k) => t === kept[k]),
        `shot-01's history after the switches: ${back}, before: ${kept}`);
  const state = JSON.parse(fs.readFileSync(path.join(surveyDir, "shot-01", ".raykite", "state.json"), "utf8"));
  check(Math.abs(state.model.layers[0].vb_kmps - 2.1) < 1e-6, `shot-01's raykite holds vbot ${state.model.layers[0].vb_kmps}`);

  // Every gather fitted at once from shot-01's edited model: the shared model with a static
  // per gather comes back towards the picks' 2 km/s over 5 km/s (the base velocity of the top
  // layer trades with its thickness and the statics, and is damped towards its start, so it
  // is asked to come only halfway), and every gather's RMS falls below 1 ms.
  await Promise.all([page.waitForEvent("load", { timeout: 60000 }), page.click("#survey-fit")]);
  await page.waitForFunction(() => window.raykite && window.raykite.drawnSequence >= 0 &&
                                    document.querySelectorAll("#gathers tbody tr").length === 6,
                             null, { timeout: 20000 });
  const fitted = JSON.parse(fs.readFileSync(path.join(surveyDir, "shot-01", ".raykite", "state.json"), "utf8"));
  const [top, below] = fitted.model.layers;
  check(Math.abs(top.vt_kmps - 2.0) < 0.01 && Math.abs(top.vb_kmps - 2.0) < 0.05 && Math.abs(below.vt_kmps - 5.0) < 0.02,
        `the fit of every gather left shot-01's raykite with ${JSON.stringify(fitted.model.layers.slice(0, 2))}`);
  const rms = await page.evaluate(() => [...document.querySelectorAll("#gathers tbody tr")].map((tr) => Number(tr.cells[3].textContent)));
  check(rms.every((r) => r < 1), `RMS after the fit of every gather: ${rms} ms`);

  // The profile: the column of shot-04 (4.5..6.5 km of a line drawn from -1 to 11 km).
  await page.click("#profile-toggle");
  const probe = await page.evaluate(() => {
    const canvas = document.querySelector("#profile");
    const box = canvas.getBoundingClientRect();
    return { width: canvas.width, height: canvas.height, box: { x: box.x, y: box.y, w: box.width, h: box.height } };
  });
  check(probe.box.w > 0 && probe.box.h > 0, "the profile is not shown");
  // The frame: 50 px at the left, 10 at the right, 24 at the top, 20 at the foot; 1.5 times the
  // deepest interface (0.5 km) down.
  const pxOf = (xKm) => 50 + ((xKm + 1) / 12) * (probe.width - 60);
  const pzOf = (zKm) => 24 + (zKm / 0.75) * (probe.height - 44);
  const pixel = (x, y) => page.evaluate(([x, y]) =>
    [...document.querySelector("#profile").getContext("2d").getImageData(Math.round(x), Math.round(y), 1, 1).data], [x, y]);
  const slow = await pixel(pxOf(6), pzOf(0.25));
  const fast = await pixel(pxOf(6), pzOf(0.65));
  const line = await pixel(pxOf(5.5), pzOf(0.5));
  check(slow[2] > slow[0], `the slow layer is not drawn blue: ${slow}`);
  check(fast[0] > fast[2], `the fast layer is not drawn red: ${fast}`);
  check(line[0] < 80 && line[1] < 80 && line[2] < 80, `no interface line at 0.5 km: ${line}`);
  const scale = probe.box.w / probe.width;
  await switched(page, "shot-04",
                 () => page.mouse.click(probe.box.x + pxOf(6.3) * scale, probe.box.y + pzOf(0.3) * scale));

  fs.writeFileSync(timesFile, JSON.stringify(times));
});
