// The misfit per branch and overall, and the residuals against offset.
"use strict";

import { $, picksOf, misfitRows } from "./common.js";

let view = null;
// Dots for series drawn as points only: uPlot draws the axes, this the points.
function drawDots(u) {
  const ctx = u.ctx;
  const d = devicePixelRatio;
  ctx.save();
  u.series.forEach((series, i) => {
    if (i === 0 || !u.data[i]) return;
    const [xs, ys] = u.data[i];
    ctx.fillStyle = series.raykiteColour;
    xs.forEach((x, k) => {
      ctx.beginPath();
      ctx.arc(u.valToPos(x, "x", true), u.valToPos(ys[k], "y", true), 3.5 * d, 0, 2 * Math.PI);
      ctx.fill();
    });
  });
  ctx.restore();
}


let residualPlot = null;

export function drawMisfit(newView) {
  view = newView;
  const body = $("misfit").tBodies[0];
  body.replaceChildren();
  for (const row of misfitRows(view)) {
    const tr = body.insertRow();
    tr.dataset.branch = row.name;
    for (const text of [row.name, row.picks, (row.mean_s * 1000).toFixed(1), (row.rms_s * 1000).toFixed(1)]) {
      tr.insertCell().textContent = text;
    }
  }
  const byCurve = new Map(view.branches.map((c) => [c.name, [[], []]]));
  for (const p of picksOf(view)) {
    if (p.residual_s === null || !byCurve.has(p.branch)) continue;
    byCurve.get(p.branch)[0].push(p.x_km);
    byCurve.get(p.branch)[1].push(p.residual_s * 1000);
  }
  const data = [null, ...[...byCurve.values()]];
  const names = [...byCurve.keys()].join(" ");
  if (!residualPlot || residualPlot.raykiteNames !== names) {
    if (residualPlot) residualPlot.destroy();
    residualPlot = new uPlot({
      mode: 2, width: 420, height: 200, legend: { show: false },
      cursor: { points: { show: false } },
      scales: { x: { time: false } },
      axes: [{ label: "offset (km)" }, { label: "residual (ms)" }],
      series: [{}, ...view.branches.map((c) => ({ label: c.name, raykiteColour: c.colour,
        paths: () => null, points: { show: false },
        facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] }))],
      hooks: { draw: [drawDots] },
    }, data, $("residual-plot"));
    residualPlot.raykiteNames = names;
  } else {
    residualPlot.setData(data);
  }
}
