// One session on the raykite page in headless Chromium, driven as a user would: the page
// at ADDRESS shows the branches and their legend; a click on layer 2 makes it current;
// setting its top velocity moves its curve, changes the misfit and shows raykite's listing
// in the log pane; a value out of its field's range is refused in the page without a
// request. Saves a screenshot at SCREENSHOT, then zooms the view with the mouse wheel (no
// command posted) and raykite's window with its zoom command (the view follows). Prints one
// line "ok" or what failed.
//
//   node page_session.js ADDRESS SCREENSHOT
"use strict";

const { check, runSession } = require("./session.js");

const [address, screenshot] = process.argv.slice(2);

const posts = [];

runSession("page session", address, async (page) => {
  const legend = await page.$$eval("#legend .legend-item", (items) => items.map((i) => i.dataset.branch));
  check(legend.includes("turn-1") && legend.includes("turn-2"), `legend shows ${legend}`);
  const branches = await page.evaluate(() => window.raykite.view.branches.map((b) => b.name));
  check(JSON.stringify(branches) === JSON.stringify(legend), `legend ${legend} is not the branches ${branches}`);

  // Layer 2 made current from the layer table.
  await page.click('#layers tr[data-layer="2"]');
  await page.waitForFunction(() => window.raykite.view.state.current_layer === 2, null, { timeout: 15000 });
  check(await page.$eval('#layers tr[data-layer="2"]', (r) => r.classList.contains("current")),
        "layer 2 is not highlighted");

  const before = await page.evaluate(() => ({
    turn2: window.raykite.view.branches.find((b) => b.name === "turn-2").t_s,
    rms: document.querySelector('#misfit tr[data-branch="all"]').textContent,
    sequence: window.raykite.view.state.sequence,
  }));
  await page.fill("#value-vtop", "2900");
  await page.click('button[data-command="vtop"]');
  await page.waitForFunction(
    () => Math.abs(window.raykite.view.state.model.layers[1].vt_kmps - 2.9) < 1e-6 &&
          window.raykite.drawnSequence === window.raykite.view.state.sequence,
    null, { timeout: 15000 });
  const after = await page.evaluate(() => ({
    turn2: window.raykite.view.branches.find((b) => b.name === "turn-2").t_s,
    rms: document.querySelector('#misfit tr[data-branch="all"]').textContent,
    log: document.querySelector("#log").textContent,
  }));
  check(JSON.stringify(after.turn2) !== JSON.stringify(before.turn2), "the turn-2 curve did not move");
  check(after.rms !== before.rms, `the misfit stayed ${after.rms}`);
  check(after.log.includes("> vtop"), `no vtop in the log pane: ${after.log}`);
  check(/ 2 +2\.90000 /.test(after.log), `no listing of layer 2 at 2.9 km/s in the log pane: ${after.log}`);

  // Out of range: refused in the page, nothing posted, no new state.
  const postsBefore = posts.length;
  const sequence = await page.evaluate(() => window.raykite.view.state.sequence);
  await page.fill("#value-vtop", "2000000");
  await page.click('button[data-command="vtop"]');
  const refusal = await page.textContent("#refusal");
  check(/outside 0 to 99999\.9 m\/s/.test(refusal), `no refusal shown: "${refusal}"`);
  await page.waitForTimeout(700);
  check(posts.length === postsBefore, `posted after a refusal: ${posts.slice(postsBefore)}`);
  check(await page.evaluate(() => window.raykite.view.state.sequence) === sequence,
        "raykite's state changed after a refusal");

  await page.fill("#value-vtop", "");
  await page.evaluate(() => { document.querySelector("#refusal").textContent = ""; });
  await page.screenshot({ path: screenshot, fullPage: true });
  // The mouse wheel zooms the view only; raykite's zoom command changes raykite's window,
  // which the view then follows.
  const posted = posts.length;
  const shown = await page.evaluate(() => window.raykite.shown);
  // The edits above may have scrolled the sidebar's fields into view: bring the plot back.
  await page.locator("#tx-plot .u-over").scrollIntoViewIfNeeded();
  const box = await page.locator("#tx-plot .u-over").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -200);
  await page.waitForFunction((x) => window.raykite.shown.x[1] - window.raykite.shown.x[0] < 0.9 * (x[1] - x[0]),
                             shown.x, { timeout: 5000 });
  check(posts.length === posted, "the mouse wheel posted a command");
  const before_zoom = await page.evaluate(() => window.raykite.view.state.window);
  await page.click('button[data-command="zoom in"]');
  await page.waitForFunction((w) => JSON.stringify(window.raykite.view.state.window) !== JSON.stringify(w),
                             before_zoom, { timeout: 15000 });
  const w = await page.evaluate(() => window.raykite.view.state.window);
  await page.waitForFunction((w) => Math.abs(window.raykite.shown.x[0] - w.xmin_km) < 1e-6 &&
                             Math.abs(window.raykite.shown.x[1] - w.xmax_km) < 1e-6 &&
                             Math.abs(window.raykite.shown.y[0] - w.tmin_s) < 1e-6 &&
                             Math.abs(window.raykite.shown.y[1] - w.tmax_s) < 1e-6, w, { timeout: 5000 });
  check(w.xmax_km - w.xmin_km < before_zoom.xmax_km - before_zoom.xmin_km, "zoom in did not narrow raykite's window");

}, (page) => page.on("request", (r) => { if (r.method() === "POST") posts.push(r.postData()); }));
