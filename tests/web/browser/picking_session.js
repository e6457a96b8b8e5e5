// Picking by mouse on a recorded shot: edit picks on, auto-pick, move two picks, delete one,
// set an uncertainty by a drag, then undo every step (each giving back the table before it
// exactly) and redo them all, and save; the picks file then holds exactly the picks the page
// shows. Prints "ok" or what failed.
//
//   node picking_session.js ADDRESS PICKS_FILE
"use strict";

const fs = require("fs");
const { check, runSession } = require("./session.js");

const [address, picksFile] = process.argv.slice(2);

const picking = (page) => page.evaluate(() => JSON.stringify(window.raykite.picking));
const table = async (page) => JSON.parse(await picking(page)).picks;

async function waitFor(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 15000 });
  } catch (error) {
    const log = await page.evaluate(() => document.getElementById("log").textContent.slice(-300));
    throw new Error(`${what}: ${error.message} (log: ${log})`);
  }
}

// The page position of time t on the trace at x, in whole pixels as mouse events give them.
async function placeOf(page, x, t) {
  return page.evaluate(([x, t]) => {
    const u = window.raykite.txPlot();
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    const r = u.over.getBoundingClientRect();
    return { x: Math.round(r.left + u.valToPos(x, "x")), y: Math.round(r.top + u.valToPos(t - x * s, "y")) };
  }, [x, t]);
}

// The time a page row stands for on the trace at x.
async function timeAt(page, x, y) {
  return page.evaluate(([x, y]) => {
    const u = window.raykite.txPlot();
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    return u.posToVal(y - u.over.getBoundingClientRect().top, "y") + x * s;
  }, [x, y]);
}

runSession("picking", address, async (page) => {
  await page.check("#picks-edit");
  await waitFor(page, "the picks file loaded", () => window.raykite.picking.picks !== null);
  const history = [await table(page)];
  const stepDone = async (what, condition, arg) => {
    await waitFor(page, what, condition, arg);
    history.push(await table(page));
    check(JSON.parse(await picking(page)).undo === history.length - 1, `${what}: one step of the history`);
  };

  await page.click("#picks-auto");
  await stepDone("auto-pick", () => window.raykite.picking.picks.filter((p) => p.automatic).length >= 50);
  const auto = history[1].filter((p) => p.code === 1);
  check(auto.every((p) => p.automatic && p.uncertainty_s > 0), "auto picks are marked automatic");

  // Two picks moved 6 ms later by clicks on their traces.
  for (const k of [10, 30]) {
    const p = auto[k];
    const at = await placeOf(page, p.x_km, p.t_s + 0.006);
    await page.mouse.click(at.x, at.y);
    const t = await timeAt(page, p.x_km, at.y);
    await stepDone(`move ${k}`, ([x, t]) => window.raykite.picking.picks.some(
      (q) => Math.abs(q.x_km - x) < 1e-9 && Math.abs(q.t_s - t) < 1e-9 && !q.automatic), [p.x_km, t]);
  }
  // One touched and deleted with the key.
  const gone = auto[20];
  const at = await placeOf(page, gone.x_km, gone.t_s);
  await page.mouse.click(at.x, at.y);
  await stepDone("touch", () => window.raykite.picking.touched >= 0);
  await page.keyboard.press("Delete");
  await stepDone("delete", ([x]) => !window.raykite.picking.picks.some((q) => Math.abs(q.x_km - x) < 1e-9 && q.code === 1),
                 [gone.x_km]);
  // An uncertainty set by dragging 25 px down from a pick.
  const dragged = auto[40];
  const from = await placeOf(page, dragged.x_km, dragged.t_s);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + 12);
  await page.mouse.move(from.x, from.y + 25);
  await page.mouse.up();
  const clicked = await timeAt(page, dragged.x_km, from.y);
  const dropped = await timeAt(page, dragged.x_km, from.y + 25);
  await stepDone("drag", ([x, u]) => window.raykite.picking.picks.some(
    (q) => Math.abs(q.x_km - x) < 1e-9 && Math.abs(q.uncertainty_s - u) < 1e-9), [dragged.x_km, Math.abs(dropped - clicked)]);
  check(Math.abs(dropped - clicked) > 0.001, "the drag spans more than a millisecond");

  // Undo step by step: each gives back the table before it, exactly; then redo them all.
  for (let i = history.length - 2; i >= 0; i--) {
    await page.click("#picks-undo");
    check(JSON.stringify(await table(page)) === JSON.stringify(history[i]), `undo to step ${i}`);
  }
  check(await page.isDisabled("#picks-undo"), "nothing left to undo");
  for (let i = 1; i < history.length; i++) {
    await page.click("#picks-redo");
    check(JSON.stringify(await table(page)) === JSON.stringify(history[i]), `redo to step ${i}`);
  }
  check(await page.isDisabled("#picks-redo"), "nothing left to redo");

  // Saved: the file holds what the page shows, pick by pick, and raykite is started again.
  await page.click("#picks-save");
  await waitFor(page, "the save", () => window.raykite.picking.saved === JSON.stringify(window.raykite.picking.picks) &&
                window.raykite.picking.reloaded);
  const shown = await table(page);
  const lines = fs.readFileSync(picksFile, "utf8").trim().split("\n");
  check(lines.length === shown.length, `${lines.length} lines for ${shown.length} picks`);
  lines.forEach((line, i) => {
    const [x, t, u, c] = line.split("/")[0].trim().split(/\s+/).map(Number);
    const p = shown[i];
    check(x === p.x_km && t === p.t_s && u === p.uncertainty_s && c === p.code,
          `line ${i + 1} "${line}" against ${JSON.stringify(p)}`);
    check(/automatic/.test(line) === p.automatic, `line ${i + 1}: automatic as shown`);
  });
  const last = history[history.length - 1];
  check(shown.length === last.length, "the saved table is the edited one");
  await waitFor(page, "raykite started again on the new picks",
                (n) => window.raykite.view.state.picks && window.raykite.view.state.picks.count === n, shown.length);
});
