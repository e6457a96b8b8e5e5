// Picking by mouse on a recorded shot, the edits entries of the one history beside the
// model's: edit picks on, auto-pick (the picks numbered by the stations of the import), move two picks, a model edit, move a pick of another code
// (its shot and receiver numbers kept), select one by its marker and delete it, set an
// uncertainty by a drag; then undo every step with the history's undo (each giving back the
// picks table and the model before it exactly) and redo them all; a second page shows the
// same table and each page follows the other's undo or redo; then save; the picks file
// then holds exactly the picks the page shows, and raykite is started again on it. Writes
// the picks moved and deleted, as the file holds them, to MOVED_JSON for the test to find
// on raykite's own picture, and the page after the edits to SCREENSHOT when one is named.
// Prints "ok" or what failed.
//
//   node picking_session.js ADDRESS PICKS_FILE MOVED_JSON [SCREENSHOT]
"use strict";

const fs = require("fs");
const { check, runSession } = require("./session.js");
const { withTestHooks } = require("./chromium_options.js");

const [address, picksFile, movedFile, screenshot] = process.argv.slice(2);

const picking = (page) => page.evaluate(() => window.raykite.picking);
const table = async (page) => (await picking(page)).picks;
const modelOf = (page) => page.evaluate(() => JSON.stringify(window.raykite.view.state.model));
const historyOf = (page) => page.evaluate(() => window.raykite.history);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const near = (a, b) => Math.abs(a - b) < 1e-9;

async function waitFor(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 15000 });
  } catch (error) {
    const seen = await page.evaluate(() => JSON.stringify({
      log: document.getElementById("log").textContent.slice(-300),
      posting: window.raykite.picking.posting, id: window.raykite.picking.id,
      history: window.raykite.history && window.raykite.history.entries.slice(-3).map((e) => e.command),
      cursor: window.raykite.history && window.raykite.history.cursor }));
    throw new Error(`${what}: ${error.message} (${seen})`);
  }
}

// The page position of time t on the trace at x, in whole pixels as mouse events give them,
// the plot scrolled into view (filling a field elsewhere may have scrolled it away).
async function placeOf(page, x, t) {
  return page.evaluate(([x, t]) => {
    const u = window.raykite.txPlot();
    u.over.scrollIntoView({ block: "nearest" });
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

// The page's picks once every edit is answered and the table is the history's.
const settled = () => window.raykite.picking.posting === 0 && window.raykite.history &&
  window.raykite.history.picks === window.raykite.picking.id;

runSession("picking", address, async (page) => {
  await page.check("#picks-edit");
  await waitFor(page, "the picks file loaded", () => window.raykite.picking.picks !== null);
  // Every step: the picks table and the model after it, and the history's length.
  const steps = [{ picks: await table(page), model: await modelOf(page) }];
  const entries = (await historyOf(page)).entries.length;
  const stepDone = async (what, condition, arg) => {
    await waitFor(page, what, condition, arg);
    await waitFor(page, `${what}: one entry of the history`, (n) => window.raykite.history.entries.length === n &&
                  window.raykite.history.cursor === n - 1, entries + steps.length);
    await waitFor(page, `${what}: the table is the history's`, settled);
    steps.push({ picks: await table(page), model: await modelOf(page) });
  };

  await page.click("#picks-auto");
  await stepDone("auto-pick", () => window.raykite.picking.picks.filter((p) => p.automatic).length >= 50);
  const auto = steps[1].picks.filter((p) => p.code === 1);
  check(auto.every((p) => p.automatic && p.uncertainty_s > 0), "auto picks are marked automatic");
  // Numbered by the stations the import kept: shot point 1, receivers along the line.
  const byOffset = [...auto].sort((a, b) => a.x_km - b.x_km);
  check(byOffset.every((p, i) => p.shot === 1 && Number.isInteger(p.receiver) &&
                       (i === 0 || p.receiver > byOffset[i - 1].receiver)),
        `auto picks numbered by their stations: ${JSON.stringify(byOffset.slice(0, 3))}`);
  const kept = steps[1].picks.find((p) => p.code === 2);
  check(kept && kept.shot === 1 && kept.receiver === 31, `the code 2 pick with its stations: ${JSON.stringify(kept)}`);

  // Two picks moved 8 ms later by clicks on their traces.
  const moved = [];
  const move = async (p, what, later_s = 0.008) => {
    const at = await placeOf(page, p.x_km, p.t_s + later_s);
    await page.mouse.click(at.x, at.y);
    const t = await timeAt(page, p.x_km, at.y);
    await stepDone(what, (a) => window.raykite.picking.picks.some(
      (q) => Math.abs(q.x_km - a[0]) < 1e-9 && Math.abs(q.t_s - a[1]) < 1e-6 && q.code === a[2] && !q.automatic),
    [p.x_km, t, p.code]);
    moved.push({ before: p, after: steps[steps.length - 1].picks.find((q) => near(q.x_km, p.x_km) && q.code === p.code) });
  };
  await move(auto[10], "move 10");
  // A model edit between pick edits.
  await page.fill("#value-vtop", "350");
  await page.click('button[data-command="vtop"]');
  await stepDone("vtop 350", (m) => JSON.stringify(window.raykite.view.state.model) !== m, steps[steps.length - 1].model);
  await move(auto[30], "move 30");
  // The code 2 pick moved: its shot and receiver numbers stay.
  await page.fill("#pick-code", "2");
  await page.dispatchEvent("#pick-code", "change");
  await move(kept, "move the code 2 pick", 0.016);
  check(moved[2].after.shot === 1 && moved[2].after.receiver === 31, "the moved pick kept its stations");
  await page.fill("#pick-code", "1");
  await page.dispatchEvent("#pick-code", "change");

  // One selected by a click on its marker (no edit) and deleted with the key.
  const gone = auto[20];
  const at = await placeOf(page, gone.x_km, gone.t_s);
  await page.mouse.click(at.x, at.y);
  await waitFor(page, "select", ([x]) => window.raykite.picking.touched >= 0 &&
                Math.abs(window.raykite.picking.picks[window.raykite.picking.touched].x_km - x) < 1e-9, [gone.x_km]);
  check(same(await table(page), steps[steps.length - 1].picks), "a click on a marker changed the picks");
  await page.keyboard.press("Delete");
  await stepDone("delete", (x) => !window.raykite.picking.picks.some((q) => Math.abs(q.x_km - x) < 1e-9 && q.code === 1),
                 gone.x_km);
  // An uncertainty set by dragging 25 px down from a pick's marker; its time stays.
  const dragged = auto[40];
  const from = await placeOf(page, dragged.x_km, dragged.t_s);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + 12);
  await page.mouse.move(from.x, from.y + 25);
  await page.mouse.up();
  const clicked = await timeAt(page, dragged.x_km, from.y);
  const dropped = await timeAt(page, dragged.x_km, from.y + 25);
  check(Math.abs(dropped - clicked) > 0.001, "the drag spans more than a millisecond");
  await stepDone("drag", (a) => window.raykite.picking.picks.some(
    (q) => Math.abs(q.x_km - a[0]) < 1e-9 && Math.abs(q.t_s - a[1]) < 1e-9 && q.uncertainty_s > 0.001 && !q.automatic),
  [dragged.x_km, dragged.t_s]);
  const draggedNow = steps[steps.length - 1].picks.find((q) => near(q.x_km, dragged.x_km) && q.code === 1);
  check(Math.abs(draggedNow.uncertainty_s - Math.abs(dropped - dragged.t_s)) < 1e-6,
        `the uncertainty ${draggedNow.uncertainty_s} s is the drag's ${Math.abs(dropped - dragged.t_s)} s`);

  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  // Undo step by step with the history's undo: each gives back the picks and the model
  // before it, exactly; then redo them all.
  const shows = async (i, what) => {
    await waitFor(page, what, ([n]) => window.raykite.history.cursor === n, [entries - 1 + i]);
    await waitFor(page, `${what}: the table is the history's`, settled);
    await waitFor(page, `${what}: the model`, (m) => JSON.stringify(window.raykite.view.state.model) === m, steps[i].model);
    const now = await table(page);
    check(same(now, steps[i].picks), `${what}: the picks are not those of step ${i}`);
  };
  for (let i = steps.length - 2; i >= 0; i--) {
    await page.click("#undo");
    await shows(i, `undo to step ${i}`);
  }
  await waitFor(page, "nothing left to undo", () => document.querySelector("#undo").disabled);
  for (let i = 1; i < steps.length; i++) {
    await waitFor(page, `redo ${i} offered`, () => !document.querySelector("#redo").disabled);
    await page.click("#redo");
    await shows(i, `redo to step ${i}`);
  }
  await waitFor(page, "nothing left to redo", () => document.querySelector("#redo").disabled);
  const notExact = await page.evaluate(() => /not exactly/.test(document.getElementById("log").textContent));
  check(!notExact, "a step was reported as not exact");

  // A second page finds the same table (it lives with the history in raykite-web); an undo
  // there is followed here, and a redo here there.
  const other = await page.context().browser().newPage({ viewport: { width: 1300, height: 1000 } });
  const otherErrors = [];
  other.on("pageerror", (e) => otherErrors.push(e.stack || e.message));
  await withTestHooks(other);
  await other.goto(address);
  await other.waitForFunction(() => window.raykite.drawnSequence >= 0, null, { timeout: 15000 });
  await other.check("#picks-edit");
  await waitFor(other, "the second page's picks", settled);
  check(same(await table(other), steps[steps.length - 1].picks), "the second page shows another table");
  const last = steps.length - 1;
  await other.click("#undo");
  await waitFor(page, "the first page follows the second's undo", ([n]) => window.raykite.history.cursor === n &&
                window.raykite.picking.id === window.raykite.history.picks, [entries - 1 + last - 1]);
  check(same(await table(page), steps[last - 1].picks), "the first page after the second's undo");
  await page.click("#redo");
  await waitFor(other, "the second page follows the first's redo", ([n]) => window.raykite.history.cursor === n &&
                window.raykite.picking.id === window.raykite.history.picks, [entries - 1 + last]);
  check(same(await table(other), steps[last].picks), "the second page after the first's redo");
  check(otherErrors.length === 0, `errors on the second page: ${otherErrors}`);
  await other.close();

  // Saved: the file holds what the page shows, pick by pick, and raykite is started again.
  const pid = await page.evaluate(() => window.raykite.view.state.pid);
  await page.click("#picks-save");
  await waitFor(page, "the save", () => window.raykite.picking.saved === JSON.stringify(window.raykite.picking.picks));
  const shown = await table(page);
  check(same(shown, steps[steps.length - 1].picks), "the saved table is the edited one");
  const lines = fs.readFileSync(picksFile, "utf8").trim().split("\n");
  check(lines.length === shown.length, `${lines.length} lines for ${shown.length} picks`);
  lines.forEach((line, i) => {
    const [x, t, u, c] = line.split("/")[0].trim().split(/\s+/).map(Number);
    const p = shown[i];
    check(x === p.x_km && t === p.t_s && u === p.uncertainty_s && c === p.code,
          `line ${i + 1} "${line}" against ${JSON.stringify(p)}`);
    const tail = line.includes("/") ? line.slice(line.indexOf("/")) : "";
    const shot = /shot (\d+)/.exec(tail), receiver = /receiver (\d+)/.exec(tail);
    check((shot ? Number(shot[1]) : null) === p.shot && (receiver ? Number(receiver[1]) : null) === p.receiver,
          `line ${i + 1}: the stations as shown`);
    check(/automatic/.test(tail) === p.automatic, `line ${i + 1}: automatic as shown`);
  });
  await waitFor(page, "raykite started again on the new picks",
                ([n, pid]) => window.raykite.view.state.pid !== pid && window.raykite.view.state.picks &&
                  window.raykite.view.state.picks.count === n, [shown.length, pid]);
  fs.writeFileSync(movedFile, JSON.stringify({
    moved: moved.map((m) => ({ x_km: m.after.x_km, from_s: m.before.t_s,
                               to_s: shown.find((q) => near(q.x_km, m.after.x_km) && q.code === m.after.code).t_s })),
    deleted: { x_km: gone.x_km, t_s: gone.t_s },
  }));
});
