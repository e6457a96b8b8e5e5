// The trace picture the right way up, as the browser draws it: with the curves and picks
// hidden, each trace's column of the T-X plot's canvas is scanned from the top for the first
// pixel that differs clearly from the mid-gray of zero amplitude; it must stand at the row
// the plot's own time axis gives for the trace's first strong sample (from EXPECTED, a JSON
// list of {x_km, early_s, late_s}: the top edges of the first samples above a little less
// and a little more than the threshold the gain and clip below make visible), within 2 px.
// Checked in raykite's window, after a wheel zoom and after a shift-drag pan. Then values the
// picture cannot take (a clip that is no number or 0, an AGC window shorter than two samples,
// a t^n exponent that is no number) are refused beside their fields and no picture is asked
// for. Prints "ok" or what failed.
//
//   node traces_session.js ADDRESS EXPECTED SCREENSHOT
"use strict";

const fs = require("fs");
const { check, runSession } = require("./session.js");

const [address, expectedFile, screenshot] = process.argv.slice(2);
const expected = JSON.parse(fs.readFileSync(expectedFile, "utf8"));

async function waitFor(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 15000 });
  } catch (error) {
    const shown = await page.evaluate(() => JSON.stringify(window.raykite.shown));
    throw new Error(`${what}: ${error.message} (the plot shows ${shown})`);
  }
}

// Waits until the picture of the plot's present ranges is the one drawn.
async function tracesShown(page) {
  await waitFor(page, "the trace picture", () => window.raykite.tracesWanted &&
                window.raykite.tracesDrawn === window.raykite.tracesWanted);
}

// For every trace inside the plot: the row of its first strong pixel against the rows the
// axis gives; the list of the traces that are out by more than 2 px.
async function misplaced(page, what) {
  const found = await page.evaluate((expected) => {
    const u = window.raykite.txPlot();
    const s = window.raykite.view.state.reduction_slowness_s_per_km;
    const { left, top, width, height } = u.bbox;
    const pixels = u.ctx.getImageData(left, top, width, height).data;
    const rows = [];
    for (const e of expected) {
      const col = Math.round(u.valToPos(e.x_km, "x", true) - left);
      if (col < 2 || col >= width - 2) continue;
      const early = u.valToPos(e.early_s - e.x_km * s, "y", true) - top;
      const late = u.valToPos(e.late_s - e.x_km * s, "y", true) - top;
      if (Math.min(early, late) < 2 || Math.max(early, late) > height - 2) continue;
      let row = -1;
      for (let r = 0; r < height && row < 0; r++) {
        const at = (r * width + col) * 4;
        if (pixels[at + 3] > 200 && Math.abs(pixels[at] - 127.5) > 64) row = r;
      }
      const near = [];
      for (let r = Math.max(0, Math.round(early) - 3); r < Math.min(height, Math.round(late) + 4); r++) {
        near.push(pixels[(r * width + col) * 4]);
      }
      rows.push({ x_km: e.x_km, row, early, late, near: near.join(" ") });
    }
    return rows;
  }, expected);
  check(found.length >= Math.min(5, expected.length), `${what}: only ${found.length} traces inside the plot`);
  return found.filter((f) => f.row < Math.min(f.early, f.late) - 2.5 || f.row > Math.max(f.early, f.late) + 2.5)
    .map((f) => `${what}: trace at ${f.x_km} km: first strong pixel at row ${f.row}, the axis says ${f.early.toFixed(1)}-${f.late.toFixed(1)} (gray there: ${f.near})`);
}

runSession("traces session", address, async (page) => {
  check(await page.evaluate(() => window.raykite.view.state.panel !== null), "raykite shows no trace panel");
  await page.uncheck("#curves-toggle");
  await page.uncheck("#picks-toggle");
  // Each trace divided by its largest sample; a third of that is full black or white.
  await page.selectOption("#image-gain", "max");
  await page.fill("#image-clip", "0.3");
  await page.dispatchEvent("#image-clip", "change");
  await tracesShown(page);
  const faults = await misplaced(page, "raykite's window");
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  const box = await page.locator("#tx-plot .u-over").boundingBox();
  const shown = await page.evaluate(() => window.raykite.shown);
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.4);
  await page.mouse.wheel(0, -200);
  await waitFor(page, "the wheel zoom", (y) => window.raykite.shown.y[1] - window.raykite.shown.y[0] < 0.9 * (y[1] - y[0]),
                shown.y);
  await tracesShown(page);
  faults.push(...await misplaced(page, "zoomed"));

  const zoomed = await page.evaluate(() => window.raykite.shown);
  await page.keyboard.down("Shift");
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.35, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  await waitFor(page, "the pan", (y) => Math.abs(window.raykite.shown.y[0] - y[0]) > 1e-6, zoomed.y);
  await tracesShown(page);
  faults.push(...await misplaced(page, "panned"));
  check(faults.length === 0, faults.slice(0, 8).join("; "));

  const pictures = [];
  page.on("request", (r) => { if (r.url().includes("/api/traces.png")) pictures.push(r.url()); });
  const dt = await page.evaluate(() => window.raykite.view.state.panel.dt_s);
  const refusals = [
    ["#image-clip", "abc", null, /clip: "abc" is not a number/],
    ["#image-clip", "0", null, /clip: 0 is not above 0/],
    ["#image-window", "0.001", "agc", /window: 0.001 s is shorter than two sample intervals/],
    ["#image-n", "x", "tpow", /n: "x" is not a number/],
  ];
  for (const [field, value, gain, says] of refusals) {
    await page.fill(field, value);
    if (gain) await page.selectOption("#image-gain", gain);
    await page.dispatchEvent(field, "change");
    await page.waitForTimeout(200);
    pictures.length = 0;
    // Zooming asks for a new picture, unless a field is refused.
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await page.mouse.wheel(0, 200);
    await page.waitForTimeout(300);
    const why = await page.textContent(field + "-why");
    check(says.test(why), `${field} = ${value}: beside it "${why}"`);
    check(pictures.length === 0, `${field} = ${value}: a picture was asked for: ${pictures}`);
    await page.fill(field, field === "#image-clip" ? "0.3" : field === "#image-window" ? String(4 * dt) : "2");
    await page.dispatchEvent(field, "change");
    await page.selectOption("#image-gain", "max");
    await tracesShown(page);
    pictures.length = 0;
  }
});
