// The Fit panel's constraints and trade-offs in headless Chromium: an entry the fit cannot
// read is refused beside the field and starts no fit; a fit of layer LAYER without
// constraints, then with a bound on its top velocity between its start and that fit's end
// (and the chi2 map of its thickness and top velocity asked for); the heat map's darkest cell
// is the fitted pair, the 1-sigma contour lies where delta chi2 is small, and the correlation
// grid's colours have the report's signs. Writes {refusal, constraint, free, bound} (the
// reports as /api/fit gives them) to OUT for the test to compare with raykite-ctl fit.
// Prints one line "ok" or what failed.
//
//   node fit_constraints_session.js ADDRESS LAYER BAD_ENTRY OUT
"use strict";

const fs = require("fs");
const { check, runSession } = require("./session.js");

const [address, layer, badEntry, out] = process.argv.slice(2);

const fitStatus = (page) => page.evaluate(async () => {
  const token = document.querySelector('meta[name="raykite-token"]').content;
  return (await fetch("/api/fit", { headers: { "X-Raykite-Token": token } })).json();
});

async function fitWith(page, constraints) {
  await page.fill("#fit-layers", layer);
  await page.fill("#fit-constraints", constraints);
  const before = await page.evaluate(() => window.raykite.fit.id);
  await page.click("#fit");
  await page.waitForFunction((id) => window.raykite.fit.id > id && window.raykite.fit.state !== "running",
                             before, { timeout: 60000 });
  check(await page.evaluate(() => window.raykite.fit.state) === "done",
        `the fit with "${constraints}" ended without a report: ${await page.textContent("#fit-report")}`);
  return fitStatus(page);
}

const value = (report, name) => report.parameters.find((p) => `${p.layer}.${p.param}` === name);

// Per cell of the drawn heat map, the median colour of its pixels (a contour line crossing the
// cell does not change it), and every pixel's colour.
const drawnMap = (page) => page.evaluate(() => {
  const canvas = document.querySelector("#fit-chi2-map");
  const { left, top, cell, nx, ny } = JSON.parse(canvas.dataset.geometry);
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  const at = (x, y) => [0, 1, 2].map((k) => data[4 * (y * canvas.width + x) + k]);
  const cells = [];
  for (let row = 0; row < ny; row++) {
    const line = [];
    for (let i = 0; i < nx; i++) {
      const lumas = [];
      for (let y = top + row * cell; y < top + (row + 1) * cell; y++)
        for (let x = left + i * cell; x < left + (i + 1) * cell; x++) {
          const [r, g, b] = at(x, y);
          lumas.push(0.3 * r + 0.59 * g + 0.11 * b);
        }
      lumas.sort((a, b) => a - b);
      line.push(lumas[lumas.length >> 1]);
    }
    cells.push(line);
  }
  const pixels = [];
  for (let y = top; y < top + ny * cell; y++)
    for (let x = left; x < left + nx * cell; x++) pixels.push([x, y, ...at(x, y)]);
  return { left, top, cell, nx, ny, cells, pixels };
});

runSession("fit constraints session", address, async (page) => {
  const sequence = await page.evaluate(() => window.raykite.view.state.sequence);

  // Refused beside the field: no fit started, nothing posted.
  await page.fill("#fit-layers", layer);
  await page.fill("#fit-constraints", `no-decrease=all\n${badEntry}`);
  const fitBefore = await page.evaluate(() => window.raykite.fit.id);
  await page.click("#fit");
  await page.waitForFunction(() => document.querySelector("#fit-constraints-why").textContent !== "", null, { timeout: 10000 });
  const refusal = await page.textContent("#fit-constraints-why");
  check(await page.evaluate(() => document.querySelector("#fit-constraints").classList.contains("refused")),
        "the refused field is not marked");
  await page.waitForTimeout(700); // more than two of raykite's polls
  check(await page.evaluate(() => window.raykite.fit.id) === fitBefore, "a refused entry started a fit");
  check(await page.evaluate(() => window.raykite.view.state.sequence) === sequence, "a refused entry posted a command");
  check((await fitStatus(page)).state === "none", "the server holds a fit after the refusal");

  // Without constraints, then with the top velocity bounded halfway between start and end.
  const free = await fitWith(page, "");
  check(await page.textContent("#fit-constraints-why") === "", "the refusal is still shown after a fit");
  const vt = value(free.report, `${layer}.vt`);
  check(vt && Math.abs(vt.change) > 0.02, `the free fit hardly moves ${layer}.vt: ${JSON.stringify(vt)}`);
  const halfway = Math.round((vt.start + vt.end) / 2 * 1000);
  const constraint = vt.change > 0 ? `bound=${layer}.vt::${halfway}` : `bound=${layer}.vt:${halfway}:`;
  await page.selectOption("#fit-map-x", `${layer}.dz`);
  await page.selectOption("#fit-map-y", `${layer}.vt`);
  const bound = await fitWith(page, constraint);
  const vtBound = value(bound.report, `${layer}.vt`);
  check(Math.abs(vtBound.end - halfway / 1000) < 1e-4 && vtBound.at_bound,
        `the bounded fit's ${layer}.vt is ${vtBound.end}, not at its bound ${halfway / 1000}`);
  const map = bound.report.chi2_map;
  check(map && map.x === `${layer}.dz` && map.y === `${layer}.vt`, `the report's map: ${JSON.stringify(map && [map.x, map.y])}`);

  // The heat map's darkest cell is the fitted pair (within half a grid step).
  const drawn = await drawnMap(page);
  check(drawn.nx === map.x_values.length && drawn.ny === map.y_values.length, "the heat map is not the report's grid");
  let best = { luma: Infinity };
  drawn.cells.forEach((line, row) => line.forEach((luma, i) => { if (luma < best.luma) best = { luma, i, j: drawn.ny - 1 - row }; }));
  const step = (values) => Math.abs(values[1] - values[0]);
  const dz = value(bound.report, `${layer}.dz`);
  check(Math.abs(map.x_values[best.i] - dz.end) <= step(map.x_values) / 2 + 1e-6 &&
        Math.abs(map.y_values[best.j] - vtBound.end) <= step(map.y_values) / 2 + 1e-6,
        `the darkest cell (${map.x_values[best.i]}, ${map.y_values[best.j]}) is not the fit (${dz.end}, ${vtBound.end})`);

  // The contour lines: both drawn; the 1-sigma one beside grid points inside 2 sigma.
  const near = (p, c) => Math.abs(p[2] - c[0]) + Math.abs(p[3] - c[1]) + Math.abs(p[4] - c[2]) < 60;
  const { ONE, TWO } = await page.evaluate(async () => {
    const m = await import("/page/fit_tradeoffs.js");
    return { ONE: m.ONE_SIGMA_COLOUR, TWO: m.TWO_SIGMA_COLOUR };
  });
  const one = drawn.pixels.filter((p) => near(p, ONE));
  check(one.length > 0 && drawn.pixels.some((p) => near(p, TWO)), "the 1- and 2-sigma contours are not both drawn");
  for (const [x, y] of one) {
    const i = Math.floor((x - drawn.left) / drawn.cell), j = drawn.ny - 1 - Math.floor((y - drawn.top) / drawn.cell);
    const around = [];
    for (let a = Math.max(0, i - 1); a <= Math.min(drawn.nx - 1, i + 1); a++)
      for (let b = Math.max(0, j - 1); b <= Math.min(drawn.ny - 1, j + 1); b++) around.push(map.delta_chi2[b][a]);
    check(around.some((d) => d !== null && d <= map.one_sigma) && around.some((d) => d === null || d >= map.one_sigma),
          `the 1-sigma line at cell (${i}, ${j}) is not between grid points inside and outside it`);
  }

  // The correlation grid: red where the report's correlation is positive, blue where negative.
  const names = bound.report.parameters.map((p) => `${p.layer}.${p.param}`);
  const signs = await page.evaluate((n) => {
    const canvas = document.querySelector("#fit-correlation");
    const cell = (canvas.width - 34) / n;
    const g = canvas.getContext("2d");
    const out = [];
    for (let a = 0; a < n; a++) {
      const row = [];
      for (let b = 0; b < n; b++) {
        const [r, , bl] = g.getImageData(Math.floor(34 + (b + 0.15) * cell), Math.floor(34 + (a + 0.15) * cell), 1, 1).data;
        row.push(Math.sign(r - bl));
      }
      out.push(row);
    }
    return out;
  }, names.length);
  bound.report.correlation.forEach((row, a) => row.forEach((c, b) => {
    if (Math.abs(c) > 0.05) check(signs[a][b] === Math.sign(c), `correlation ${names[a]}/${names[b]} ${c} drawn with sign ${signs[a][b]}`);
  }));

  fs.writeFileSync(out, JSON.stringify({ refusal, constraint, free, bound }));
});
