// A series of edits of different kinds made through the raykite page's own controls, undone
// one by one with the undo button and redone with the redo button: after each step raykite's
// state file (read here, not the page's copy of it) holds exactly the model it held at that
// point of the series, layer by layer, field by field. An edit from raykite-ctl then appears
// in the page's history pane. Prints one line "ok" or what failed.
//
//   node undo_series_session.js ADDRESS PROJECT RAYKITE_CTL
// (run with the project's environment, which raykite-ctl needs to find raykite)
"use strict";

const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const { check, runSession } = require("./session.js");

const [address, project, ctl] = process.argv.slice(2);
const stateFile = path.join(project, ".raykite", "state.json");

// raykite replaces its state file whole, so a read sees one state or the next.
function stateNow() {
  try {
    return JSON.parse(fs.readFileSync(stateFile, "utf8"));
  } catch {
    return null;
  }
}

async function stateWhen(condition, what, timeout_ms = 20000) {
  const deadline = Date.now() + timeout_ms;
  for (;;) {
    const state = stateNow();
    if (state && condition(state)) return state;
    if (Date.now() > deadline) throw new Error(`${what}; the state file holds ${JSON.stringify(state && state.model)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const logCount = (page, pattern) =>
  page.evaluate((source) => (document.querySelector("#log").textContent.match(new RegExp(source, "g")) || []).length,
                pattern.source);

async function makeCurrent(page, layer) {
  await page.click(`#layers tr[data-layer="${layer}"]`);
  await stateWhen((s) => s.current_layer === layer, `layer ${layer} did not become current`);
}

runSession("undo series session", address, async (page) => {
  const first = await stateWhen(() => true, "no state file");
  const models = [first.model];
  const layers = [first.current_layer];

  const edits = [
    { what: "vtop 2900 on layer 2", before: () => makeCurrent(page, 2), value: ["vtop", "2900"] },
    { what: "vbot 3333.3", value: ["vbot", "3333.3"] },
    { what: "the interface above one step up", button: "interface-above-up" },
    { what: "scale", button: "scale" },
    { what: "thickness 10000 on layer 4", before: () => makeCurrent(page, 4), value: ["thickness", "10000"] },
  ];
  for (const edit of edits) {
    if (edit.before) await edit.before();
    const sequence = stateNow().sequence;
    if (edit.value) {
      await page.fill(`#value-${edit.value[0]}`, edit.value[1]);
      await page.click(`button[data-command="${edit.value[0]}"]`);
    } else {
      await page.click(`button[data-command="${edit.button}"]`);
    }
    const state = await stateWhen((s) => s.sequence > sequence && !same(s.model, models[models.length - 1]),
                                  `${edit.what} did not change the model`);
    models.push(state.model);
    layers.push(state.current_layer);
  }
  await page.waitForFunction((n) => document.querySelectorAll("#history li").length === n, models.length,
                             { timeout: 20000 });

  const exact = /(undo|redo): raykite holds the model of state \d+ exactly/;
  for (let k = models.length - 1; k > 0; --k) {
    const reported = await logCount(page, exact);
    await page.click("#undo");
    await stateWhen((s) => same(s.model, models[k - 1]), `undo to step ${k - 1} did not give back its model`);
    await page.waitForFunction(([source, n]) => (document.querySelector("#log").textContent.match(new RegExp(source, "g")) || []).length > n,
                               [exact.source, reported], { timeout: 20000 });
    check(stateNow().current_layer === layers[k - 1], `undo to step ${k - 1} left layer ${stateNow().current_layer} current`);
  }
  await page.waitForFunction(() => document.querySelector("#undo").disabled, null, { timeout: 20000 });

  for (let k = 1; k < models.length; ++k) {
    const reported = await logCount(page, exact);
    await page.click("#redo");
    await stateWhen((s) => same(s.model, models[k]), `redo to step ${k} did not give back its model`);
    await page.waitForFunction(([source, n]) => (document.querySelector("#log").textContent.match(new RegExp(source, "g")) || []).length > n,
                               [exact.source, reported], { timeout: 20000 });
  }
  await page.waitForFunction(() => document.querySelector("#redo").disabled, null, { timeout: 20000 });
  check(await logCount(page, /not exactly the model/) === 0, "a step was reported as not exact");

  // An edit from another front end joins the history the page shows.
  execFileSync(ctl, ["vbot", "6100"], { cwd: project, env: process.env, stdio: "pipe" });
  await stateWhen((s) => s.model.layers[3].vb_kmps !== models[models.length - 1].layers[3].vb_kmps,
                  "raykite-ctl vbot 6100 did not change layer 4");
  await page.waitForFunction((n) => {
    const items = document.querySelectorAll("#history li");
    return items.length === n + 1 && /: vbot \(layer 4\)$/.test(items[n].textContent) && items[n].className === "current";
  }, models.length, { timeout: 20000 });
});
