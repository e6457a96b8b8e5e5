// raykite-web on a survey of six gathers over a gently dipping refractor: the gather list
// holds the survey's shots and picks; the page switches gathers in place (it never loads
// again), and an edit made in one gather is still in its history after the page went to two
// other gathers and came back, and is in the model that gather's raykite saved; "Fit all
// gathers" shows its progress and stops on request keeping the models, says why it failed
// (raykite running on), and fitted to its end
// (each gather its own model) brings every gather nearer its picks, and while one runs a
// second fit, a switch and a stop of another fit are refused; the profile draws the
// slow layer above the fast one with each gather's interface where its model has it,
// deepening down the line, and each gather's receivers, and a click on a gather's column
// there makes that gather current. The time of each switch (click to the new gather drawn)
// is written to TIMES_FILE; with RAYKITE_PROFILE_PNG set, the profile's picture is saved
// there. Prints one line "ok" or what failed.
//
//   node survey_session.js ADDRESS SURVEY_DIR TIMES_FILE
"use strict";

const fs = require("fs");
const path = require("path");
const { check, runSession } = require("./session.js");

const [address, surveyDir, timesFile] = process.argv.slice(2);
// As the test made the survey: shots every 2 km from 0, 24 picks each, 2 km/s over 5 km/s
// with the interface 0.5 km deep at 0 km and 0.6 km at 10 km.
const shotXKm = [0, 2, 4, 6, 8, 10];
const names = shotXKm.map((_, k) => `shot-0${k + 1}`);
const times = [];

const currentRow = (page) => page.evaluate(() => {
  const row = document.querySelector("#gathers tr.current");
  return row ? row.dataset.gather : null;
});

const historyTexts = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#history li")].map((li) => li.textContent));

// Runs `act`, then waits for the page of gather `name`: drawn, its row current, without the
// page loading again (the mark set on the window at the start is still there).
async function switched(page, name, act) {
  const before = await page.evaluate(() => window.raykite.survey.switches.length);
  const began = Date.now();
  await act();
  await page.waitForFunction((n) => window.raykite && window.raykite.survey.switches.length > n[1] &&
                                    document.querySelector("#project").textContent.endsWith("/" + n[0]) &&
                                    document.querySelector(`#gathers tr.current[data-gather="${n[0]}"]`),
                             [name, before], { timeout: 20000 });
  times.push(Date.now() - began);
  check(await page.evaluate(() => window.pageKept === true), `the page loaded again on the switch to ${name}`);
}

// Clicks "Fit all gathers" (shared model or each its own) and waits for the fit's end as the
// page shows it; `stop` clicks Stop as soon as it is offered. The fit's last status.
async function fitAll(page, shared, stop, terms = "statics") {
  await page.setChecked("#survey-fit-shared", shared);
  if (shared) await page.selectOption("#survey-fit-terms", terms);
  await page.click("#survey-fit");
  if (stop) {
    await page.waitForSelector("#survey-fit-stop:not([hidden])", { timeout: 20000 });
    await page.click("#survey-fit-stop");
  }
  await page.waitForFunction(() => window.raykite.survey.fit && window.raykite.survey.fit.state !== "running" &&
                                    !document.querySelector("#survey-fit").disabled, null, { timeout: 60000 });
  check(await page.evaluate(() => window.pageKept === true), "the page loaded again on the fit of every gather");
  return page.evaluate(() => window.raykite.survey.fit);
}

runSession("survey session", address, async (page) => {
  await page.waitForSelector("#gathers tbody tr", { timeout: 15000 });
  await page.evaluate(() => { window.pageKept = true; });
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
  await page.fill("#value-thickness", "520");
  await page.click('button[data-command="thickness"]');
  await page.waitForFunction((n) => document.querySelectorAll("#history li").length === n + 1, before,
                             { timeout: 20000 });
  const kept = await historyTexts(page);
  check(/thickness/.test(kept[kept.length - 1]), `the edit is not in the history: ${kept}`);

  await switched(page, "shot-03", () => page.click('#gathers tr[data-gather="shot-03"]'));
  check(!(await historyTexts(page)).some((t) => /thickness/.test(t)), "shot-03's history holds shot-01's edit");
  await switched(page, "shot-05", () => page.click('#gathers tr[data-gather="shot-05"]'));
  await switched(page, "shot-01", () => page.click('#gathers tr[data-gather="shot-01"]'));
  const back = await historyTexts(page);
  check(back.length >= kept.length && back.slice(0, kept.length).every((t, k) => t === kept[k]),
        `shot-01's history after the switches: ${back}, before: ${kept}`);
  const state = JSON.parse(fs.readFileSync(path.join(surveyDir, "shot-01", ".raykite", "state.json"), "utf8"));
  check(Math.abs(state.model.layers[0].dz_km - 0.52) < 1e-6, `shot-01's raykite holds thickness ${state.model.layers[0].dz_km}`);

  // The fit of every gather, stopped as soon as it may be (before its first step or after
  // some, as the machine's load has it): it ends as stopped with the best models so far, no
  // worse than the start, saved into the gathers and held by the raykite started again.
  const stopped = await fitAll(page, true, true, "shot-delays");
  check(stopped.state === "done" && stopped.report.stopped === true && stopped.report.terms === "shot-delays",
        `the stopped fit: ${JSON.stringify(stopped)}`);
  check(stopped.report.chi2_after <= stopped.report.chi2_before, `the stopped fit made chi2 worse: ${JSON.stringify(stopped.report)}`);
  check(/stopped/.test(await page.textContent("#survey-fit-note")), "the page does not say the fit stopped");
  const held = JSON.parse(fs.readFileSync(path.join(surveyDir, "shot-01", ".raykite", "state.json"), "utf8"));
  const listed = await page.evaluate(() => window.raykite.survey.list.gathers[0].model[0].dz_km);
  check(Math.abs(held.model.layers[0].dz_km - listed) < 1e-6,
        `after the stop shot-01's raykite holds thickness ${held.model.layers[0].dz_km}, its saved model ${listed}`);

  // A fit that fails (a gather's model file spoilt) says why, and raykite runs again in the
  // current gather.
  const model6 = path.join(surveyDir, "shot-06", "raykite.out");
  const kept6 = fs.readFileSync(model6);
  fs.writeFileSync(model6, "not a model\n");
  const failed = await fitAll(page, false, false);
  fs.writeFileSync(model6, kept6);
  check(failed.state === "failed" && /shot-06/.test(failed.error), `the fit with a spoilt model: ${JSON.stringify(failed)}`);
  check(/shot-06/.test(await page.textContent("#survey-fit-note")), "the page does not say why the fit failed");
  await page.waitForFunction(() => window.raykite.drawnSequence >= 0 && !document.querySelector("#status").textContent.includes("ended"),
                             null, { timeout: 20000 });

  // Every gather its own model kept near its neighbours, fitted to the end: the bar shows how
  // far the objective came down, and every gather's RMS falls to what a 1-D model can give.
  const rmsBefore = await page.evaluate(() => [...document.querySelectorAll("#gathers tbody tr")].map((tr) => Number(tr.cells[3].textContent)));
  const fitted = await fitAll(page, false, false);
  check(fitted.state === "done" && fitted.report.stopped === false && fitted.report.kind === "neighbours",
        `the fit of every gather: ${JSON.stringify(fitted)}`);
  const bar = await page.evaluate(() => { const b = document.querySelector("#survey-fit-progress"); return { hidden: b.hidden, value: b.value }; });
  check(!bar.hidden && bar.value > 0.5, `the fit's bar: ${JSON.stringify(bar)}`);
  const rms = await page.evaluate(() => [...document.querySelectorAll("#gathers tbody tr")].map((tr) => Number(tr.cells[3].textContent)));
  // A 1-D model leaves the dip's two apparent velocities about 8 ms apart at the far picks.
  check(rms.every((r, k) => r < 10 && r <= rmsBefore[k] + 0.01) && Math.max(...rmsBefore) > 20,
        `RMS after the fit of every gather: ${rms} ms, before: ${rmsBefore}`);
  await page.waitForFunction(() => window.raykite.drawnSequence >= 0 && !document.querySelector("#status").textContent.includes("ended"),
                             null, { timeout: 20000 });

  // While a fit of every gather runs, a second one and a switch of gather are refused, and so
  // is the stop of a fit of another number; the fit still ends as it would.
  const asked = await page.evaluate(async () => {
    const token = document.querySelector('meta[name="raykite-token"]').content;
    const call = (method, route, body) => fetch(route, {
      method, headers: { "Content-Type": "application/json", "X-Raykite-Token": token },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then(async (r) => ({ status: r.status, body: await r.json() }));
    const started = await call("POST", "/api/survey/fit", { shared: false });
    const again = await call("POST", "/api/survey/fit", { shared: false });
    const moved = await call("POST", "/api/survey/switch", { gather: "shot-02" });
    const other = await call("POST", "/api/survey/fit/stop", { id: started.body.id + 1 });
    let status;
    for (;;) {
      status = (await call("GET", "/api/survey/fit")).body;
      if (status.state !== "running") break;
      await new Promise((r) => setTimeout(r, 50));
    }
    return { started, again, moved, other, status };
  });
  check(asked.started.status === 200 && asked.again.status === 409 && asked.moved.status === 409 &&
        asked.other.status === 409 && asked.status.state === "done" && asked.status.id === asked.started.body.id,
        `a fit of every gather beside others: ${JSON.stringify(asked)}`);
  check(/switch|stop it/.test(asked.moved.body.error), `the switch during a fit: ${asked.moved.body.error}`);
  await page.waitForFunction(() => window.raykite.drawnSequence >= 0 && !document.querySelector("#status").textContent.includes("ended"),
                             null, { timeout: 20000 });

  // The profile of the fitted models: each gather's interface under its shot, deepening
  // along the line as the picks' refractor does.
  await page.click("#profile-toggle");
  const probe = await page.evaluate(() => {
    const canvas = document.querySelector("#profile");
    const box = canvas.getBoundingClientRect();
    return { width: canvas.width, height: canvas.height, box: { x: box.x, y: box.y, w: box.width, h: box.height } };
  });
  check(probe.box.w > 0 && probe.box.h > 0, "the profile is not shown");
  if (process.env.RAYKITE_PROFILE_PNG) await page.locator("#profile").screenshot({ path: process.env.RAYKITE_PROFILE_PNG });
  const list = await page.evaluate(() => window.raykite.survey.list);
  const depthKm = list.gathers.map((g) => g.model[0].dz_km);
  check(depthKm[5] - depthKm[0] > 0.07 && depthKm[5] - depthKm[0] < 0.13,
        `the fitted interface under the shots: ${depthKm} km (the picks' deepens by 0.1 km)`);
  // The frame: the line from the first receiver (-3 km) to the last (13 km) between 50 px at
  // the left and 10 at the right; 24 px at the top, 20 at the foot under a 5 px row of pick
  // coverage per gather; 1.5 times the deepest interface down.
  const zmaxKm = 1.5 * Math.max(...depthKm);
  const pxOf = (xKm) => 50 + ((xKm + 3) / 16) * (probe.width - 60);
  const pzOf = (zKm) => 24 + (zKm / zmaxKm) * (probe.height - 44 - 5 * 6);
  const coverageY = (k) => probe.height - 20 - 5 * (6 - k) + 2;
  const pixel = (x, y) => page.evaluate(([x, y]) =>
    [...document.querySelector("#profile").getContext("2d").getImageData(Math.round(x), Math.round(y), 1, 1).data], [x, y]);
  const slow = await pixel(pxOf(6), pzOf(0.25));
  const fast = await pixel(pxOf(6), pzOf(depthKm[3] + 0.1));
  check(slow[2] > slow[0], `the slow layer is not drawn blue: ${slow}`);
  check(fast[0] > fast[2], `the fast layer is not drawn red: ${fast}`);
  // Down each gather's column from 0.3 km: the first dark row is its interface, drawn where
  // its model has it, so the line in the picture deepens from the first gather to the last.
  const lineDepth = async (xKm) => {
    for (let y = Math.round(pzOf(0.3)); y < pzOf(zmaxKm); ++y) {
      const p = await pixel(pxOf(xKm), y);
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) return ((y - 24) / (probe.height - 44 - 5 * 6)) * zmaxKm;
    }
    return null;
  };
  for (const k of [0, 5]) {
    const drawn = await lineDepth(2 * k + 0.5);
    check(drawn !== null && Math.abs(drawn - depthKm[k]) < 0.01, `${names[k]}'s interface drawn at ${drawn} km, its model's at ${depthKm[k]}`);
  }
  // shot-06 (10 km) has picks from 7 to 13 km, shot-01 (0 km) from -3 to 3 km.
  const dark = (p) => p[3] > 128 && p[0] < 150 && p[1] < 150 && p[2] < 150;
  for (const [k, inside, outside] of [[5, 12.9, 6.5], [0, -2.9, 3.5]]) {
    check(dark(await pixel(pxOf(inside), coverageY(k))), `${names[k]}'s coverage does not reach ${inside} km`);
    check(!dark(await pixel(pxOf(outside), coverageY(k))), `${names[k]}'s coverage reaches ${outside} km`);
  }
  const scale = probe.box.w / probe.width;
  await switched(page, "shot-04",
                 () => page.mouse.click(probe.box.x + pxOf(6.3) * scale, probe.box.y + pzOf(0.3) * scale));

  fs.writeFileSync(timesFile, JSON.stringify(times));
});
