// The velocity-depth panel and the layer table; a click on a layer makes it current.
"use strict";

import { $ } from "./common.js";
import { post } from "./commands.js";
import { units, offsetFactor, tickLabels } from "./units.js";

let view = null;

let vz = null;

function layerTops() {
  const tops = [0];
  for (const l of view.state.model.layers) tops.push(tops[tops.length - 1] + l.dz_km);
  return tops;
}

function vzData() {
  const layers = view.state.model.layers;
  const tops = layerTops();
  const v = [], z = [];
  layers.forEach((l, i) => { v.push(l.vt_kmps, l.vb_kmps); z.push(tops[i], tops[i + 1]); });
  const c = view.state.current_layer - 1;
  const current = layers[c] ? [[layers[c].vt_kmps, layers[c].vb_kmps], [tops[c], tops[c + 1]]] : [[], []];
  return [null, [v, z], current];
}

function spread(u, min, max) {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return [0, 1];
  if (!(max > min)) return [min - 0.5, max + 0.5];
  return uPlot.rangeNum(min, max, 0.05, true);
}

function makeVzPlot() {
  const box = $("vz-plot");
  vz = new uPlot({
    mode: 2, width: 340, height: 260, legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { show: false } },
    // A model of one velocity still gets a velocity axis.
    scales: { x: { time: false, range: spread }, y: { dir: -1, range: spread } },
    // Velocities in m/s and depths in m for shallow data, as the other axes.
    axes: [{ label: `velocity (${units().offset}/s)`, values: tickLabels(offsetFactor) },
           { label: `depth (${units().offset})`, values: tickLabels(offsetFactor) }],
    series: [{}, { label: "model", stroke: "#23344a", width: 1.5, points: { show: false },
                   facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] },
             { label: "current layer", stroke: "#e6a100", width: 5, points: { show: false },
               facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] }],
  }, vzData(), box);
  vz.over.addEventListener("click", (e) => {
    const depth = vz.posToVal(e.offsetY, "y");
    const tops = layerTops();
    for (let i = 1; i < tops.length; i++) {
      if (depth >= tops[i - 1] && depth < tops[i]) { post("layer", String(i)); return; }
    }
  });
}

export function drawModel(newView) {
  view = newView;
  if (!vz || vz.raykiteUnit !== units().offset) {
    if (vz) vz.destroy();
    makeVzPlot();
    vz.raykiteUnit = units().offset;
  } else {
    vz.setData(vzData());
  }
  const body = $("layers").tBodies[0];
  body.replaceChildren();
  view.state.model.layers.forEach((l, i) => {
    const row = body.insertRow();
    row.dataset.layer = i + 1;
    if (i + 1 === view.state.current_layer) row.className = "current";
    for (const text of [i + 1, (l.vt_kmps * 1000).toFixed(1), (l.vb_kmps * 1000).toFixed(1), (l.dz_km * 1000).toFixed(1)]) {
      row.insertCell().textContent = text;
    }
    row.addEventListener("click", () => post("layer", String(i + 1)));
  });
}
