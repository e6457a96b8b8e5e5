// The misfit per branch and overall (ms, with χ² per pick), the uncovered picks, and the
// residuals against offset with each pick's marker filled in its branch's colour.
"use strict";

import { $, picksOf, misfitRows } from "./common.js";
import { markerPath, shapeOf } from "./tx_plot.js";
import { offsetFactor, tickLabels, units, msText } from "./units.js";

let view = null;
let residualPlot = null;

function drawMarkers(u) {
  const ctx = u.ctx;
  const d = devicePixelRatio;
  ctx.save();
  u.series.forEach((series, i) => {
    if (i === 0 || !u.data[i]) return;
    const [xs, ys] = u.data[i];
    ctx.fillStyle = series.raykiteColour;
    ctx.strokeStyle = "#222";
    ctx.lineWidth = 0.8 * d;
    xs.forEach((x, k) => {
      markerPath(ctx, shapeOf((series.raykiteCodes || [])[k], view), u.valToPos(x, "x", true), u.valToPos(ys[k], "y", true), 3.5 * d);
      ctx.fill();
      ctx.stroke();
    });
  });
  ctx.restore();
}

export function drawMisfit(newView) {
  view = newView;
  const body = $("misfit").tBodies[0];
  body.replaceChildren();
  for (const row of misfitRows(view)) {
    const tr = body.insertRow();
    tr.dataset.branch = row.name;
    for (const text of [row.name, row.picks, msText(row.mean_s), msText(row.rms_s), row.chi2_per_pick.toFixed(2)]) {
      tr.insertCell().textContent = text;
    }
  }
  const m = view.misfit;
  if (m) {
    const tr = body.insertRow();
    tr.dataset.branch = "uncovered";
    for (const text of ["uncovered", m.uncovered, "", "", ""]) tr.insertCell().textContent = text;
  }
  $("misfit-note").textContent = m ? `${m.picks} picks, matched by the project's phase map`
    : "raykite shows no picks (raykite.config: pre_digitized_xt_pairs)";
  // No empty table and plot without picks.
  $("misfit-section").classList.toggle("no-picks", !m);
  $("phase-section").classList.toggle("no-picks", !m);
  const byCurve = new Map(view.branches.map((c) => [c.name, [[], [], []]]));
  for (const p of picksOf(view)) {
    if (p.residual_s === null || !byCurve.has(p.branch)) continue;
    const [xs, rs, codes] = byCurve.get(p.branch);
    xs.push(p.x_km);
    rs.push(p.residual_s * 1000);
    codes.push(p.code);
  }
  const data = [null, ...[...byCurve.values()].map(([xs, rs]) => [xs, rs])];
  const codes = [...byCurve.values()].map((c) => c[2]);
  const names = [...byCurve.keys(), units().offset].join(" ");
  if (!residualPlot || residualPlot.raykiteNames !== names) {
    if (residualPlot) residualPlot.destroy();
    residualPlot = new uPlot({
      mode: 2, width: 440, height: 220, legend: { show: false },
      cursor: { points: { show: false } },
      scales: { x: { time: false } },
      axes: [{ label: `offset (${units().offset})`, values: tickLabels(offsetFactor) }, { label: "residual (ms)" }],
      series: [{}, ...view.branches.map((c, i) => ({ label: c.name, raykiteColour: c.colour, raykiteCodes: codes[i],
        paths: () => null, points: { show: false },
        facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] }))],
      hooks: { draw: [drawMarkers] },
    }, data, $("residual-plot"));
    residualPlot.raykiteNames = names;
  } else {
    residualPlot.series.forEach((s, i) => { if (i > 0) s.raykiteCodes = codes[i - 1]; });
    residualPlot.setData(data);
  }
}
