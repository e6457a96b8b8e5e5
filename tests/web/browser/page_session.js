// One session on the raykite page in headless Chromium, driven as a user would: the page
// at ADDRESS shows the branches and their legend; a click on layer 2 makes it current;
// setting its top velocity moves its curve, changes the misfit and shows raykite's listing
// in the log pane; a value out of its field's range is refused in the page without a
// request. Saves a screenshot at SCREENSHOT and prints one line "ok" or what failed.
//
//   node page_session.js ADDRESS SCREENSHOT
"use strict";

const path = require("path");
const { chromium } = require(path.join(__dirname, "../../../web/node_modules/playwright-core"));
const { launchOptions } = require("./chromium_options.js");

const [address, screenshot] = process.argv.slice(2);

function check(condition, what) {
  if (!condition) throw new Error(what);
}

async function main() {
  const browser = await chromium.launch(launchOptions());
  try {
    const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const posts = [];
    page.on("request", (r) => { if (r.method() === "POST") posts.push(r.postData()); });

    await page.goto(address);
    await page.waitForFunction(() => window.raykite.drawnSequence >= 0, null, { timeout: 15000 });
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
    check(/outside 0 to 999999/.test(refusal), `no refusal shown: "${refusal}"`);
    await page.waitForTimeout(700);
    check(posts.length === postsBefore, `posted after a refusal: ${posts.slice(postsBefore)}`);
    check(await page.evaluate(() => window.raykite.view.state.sequence) === sequence,
          "raykite's state changed after a refusal");

    await page.fill("#value-vtop", "");
    await page.evaluate(() => { document.querySelector("#refusal").textContent = ""; });
    await page.screenshot({ path: screenshot, fullPage: true });
    check(errors.length === 0, `errors on the page: ${errors}`);
    console.log("ok");
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.log(`page session failed: ${error.message}`);
  process.exit(1);
});
