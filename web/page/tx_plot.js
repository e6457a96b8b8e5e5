// The T-X plot: the branches over the gray trace picture, the picks with their error bars
// coloured by residual, the reduced time axis, mouse zoom and pan of the view.
"use strict";

import { token, $, picksOf } from "./common.js";
import { pickLayer } from "./pick_editor.js";

let view = null;
let shownWindow = null; // raykite's window the plot last followed

let tx = null;
let traceImage = { key: "", image: null, pending: "" };
// The branches of the model before the last edit, drawn faint until the next one.
let ghosts = [];
let lastModel = "";
let lastBranches = [];

function slowness() { return view ? view.state.reduction_slowness_s_per_km : 0; }

function reduced(xs, ts) {
  const s = slowness();
  return ts.map((t, i) => t - xs[i] * s);
}

function txData() {
  const data = [null];
  // Hidden curves keep their series, without points.
  const shown = $("curves-toggle").checked;
  for (const c of shownGhosts()) data.push([c.x_km, reduced(c.x_km, c.t_s)]);
  for (const c of view.branches) data.push(shown ? [c.x_km, reduced(c.x_km, c.t_s)] : [[], []]);
  return data;
}

// Turning waves solid, reflections dashed, head waves dotted: one hue per layer.
function dashOf(branch) {
  return branch.kind === "reflected" ? [7, 4] : branch.kind === "head" ? [2, 3] : [];
}

function shownGhosts() {
  return $("ghost-toggle").checked ? ghosts : [];
}

function txSeries() {
  const series = [{}];
  for (const c of shownGhosts()) {
    series.push({ label: "previous " + c.name, stroke: c.colour + "99", width: 1.5, dash: dashOf(c),
                  points: { show: false },
                  facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] });
  }
  for (const c of view.branches) {
    series.push({ label: c.name, stroke: c.colour, width: 2, points: { show: false }, dash: dashOf(c),
                  facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] });
  }
  return series;
}

// Blue early, red late, full colour at the pick's uncertainty or 25 ms, whichever is less;
// gray for a pick no branch reaches.
function residualColour(r, uncertainty) {
  if (r === null) return "#888";
  const limit = Math.min(uncertainty || 0.025, 0.025);
  const f = Math.max(-1, Math.min(1, r / limit));
  const strong = Math.round(60 + 150 * Math.abs(f));
  const weak = Math.round(200 - 150 * Math.abs(f));
  return f >= 0 ? `rgb(${strong + 40},${weak},${weak})` : `rgb(${weak},${weak},${strong + 40})`;
}

function drawPicks(u) {
  if (!view || !$("picks-toggle").checked) return;
  if (pickLayer.active()) {
    pickLayer.draw(u);
    return;
  }
  const ctx = u.ctx;
  const s = slowness();
  const d = devicePixelRatio;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  for (const p of picksOf(view)) {
    const cx = u.valToPos(p.x_km, "x", true);
    const cy = u.valToPos(p.t_s - p.x_km * s, "y", true);
    const colour = residualColour(p.residual_s, p.unc_s);
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 1.5 * d;
    if (p.unc_s) {
      const y0 = u.valToPos(p.t_s - p.unc_s - p.x_km * s, "y", true);
      const y1 = u.valToPos(p.t_s + p.unc_s - p.x_km * s, "y", true);
      ctx.beginPath();
      ctx.moveTo(cx, y0); ctx.lineTo(cx, y1);
      ctx.moveTo(cx - 3 * d, y0); ctx.lineTo(cx + 3 * d, y0);
      ctx.moveTo(cx - 3 * d, y1); ctx.lineTo(cx + 3 * d, y1);
      ctx.stroke();
    }
    ctx.beginPath();
    ctx.arc(cx, cy, 3.5 * d, 0, 2 * Math.PI);
    ctx.fill();
    ctx.strokeStyle = "#000";
    ctx.lineWidth = 0.8 * d;
    ctx.stroke();
  }
  ctx.restore();
}

function imageRequest(u) {
  window.raykite.tracesWanted = "";
  if (!view || !view.state.panel) return "";
  const clip = Number($("image-clip").value) || view.state.clip || 1;
  const q = new URLSearchParams({
    token, xmin: u.scales.x.min, xmax: u.scales.x.max,
    // Reduced time grows downwards: the top edge shows the scale's smallest time.
    top: u.scales.y.min, bottom: u.scales.y.max,
    w: Math.round(u.bbox.width), h: Math.round(u.bbox.height), clip,
    gain: $("image-gain").value, window: $("image-window").value, n: $("image-n").value,
  });
  window.raykite.tracesWanted = "/api/traces.png?" + q;
  return "/api/traces.png?" + q;
}

function drawTraces(u) {
  const wanted = imageRequest(u);
  if (wanted && traceImage.key === wanted) {
    u.ctx.drawImage(traceImage.image, u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    window.raykite.tracesDrawn = wanted;
  } else if (wanted && wanted !== traceImage.pending) {
    traceImage.pending = wanted;
    const image = new Image();
    image.onload = () => {
      if (traceImage.pending !== wanted) return;
      traceImage = { key: wanted, image, pending: "" };
      u.redraw(false);
    };
    image.onerror = () => { if (traceImage.pending === wanted) traceImage.pending = ""; };
    image.src = wanted;
  }
}

function wheelZoomAndPan(u) {
  u.over.addEventListener("wheel", (e) => {
    e.preventDefault();
    const factor = e.deltaY < 0 ? 0.8 : 1.25;
    const x = u.posToVal(e.offsetX, "x");
    const y = u.posToVal(e.offsetY, "y");
    const sx = u.scales.x, sy = u.scales.y;
    u.batch(() => {
      u.setScale("x", { min: x - (x - sx.min) * factor, max: x + (sx.max - x) * factor });
      u.setScale("y", { min: y - (y - sy.min) * factor, max: y + (sy.max - y) * factor });
    });
  }, { passive: false });
  u.over.addEventListener("mousedown", (e) => {
    if (!e.shiftKey) return;
    e.stopPropagation();
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, sx: { ...u.scales.x }, sy: { ...u.scales.y } };
    const move = (m) => {
      const dx = (m.clientX - start.x) / u.over.clientWidth * (start.sx.max - start.sx.min);
      const dy = (m.clientY - start.y) / u.over.clientHeight * (start.sy.max - start.sy.min);
      u.batch(() => {
        u.setScale("x", { min: start.sx.min - dx, max: start.sx.max - dx });
        u.setScale("y", { min: start.sy.min - dy, max: start.sy.max - dy });
      });
    };
    const up = () => { document.removeEventListener("mousemove", move); document.removeEventListener("mouseup", up); };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  }, true);
  u.over.addEventListener("dblclick", (e) => { e.stopPropagation(); followWindow(true); }, true);
}

// The name of the time axis, with the reduction velocity.
export function reducedAxisName(v) {
  const vred = v.state.vred_kmps;
  return vred ? `reduced time t − x/${vred.toFixed(2)} km/s (s)` : "time (s)";
}

function reducedLabel() {
  return reducedAxisName(view);
}

// The range asked for, or raykite's window for a range that is none.
function asked(min, max, axis) {
  if (Number.isFinite(min) && Number.isFinite(max) && max > min) return [min, max];
  const w = view.state.window;
  return axis === "x" ? [w.xmin_km, w.xmax_km] : [w.tmin_s, w.tmax_s];
}

function makeTxPlot() {
  const box = $("tx-plot");
  const opts = {
    mode: 2,
    width: Math.max(600, box.clientWidth),
    height: 460,
    legend: { show: false },
    cursor: { drag: { x: true, y: true, uni: 20 }, points: { show: false } },
    // The ranges asked for, not widened to round numbers.
    scales: { x: { time: false, auto: false, range: (u, min, max) => asked(min, max, "x") },
              y: { auto: false, dir: -1, range: (u, min, max) => asked(min, max, "y") } },
    axes: [{ label: "offset (km)" }, { label: reducedLabel() }],
    series: txSeries(),
    hooks: {
      drawClear: [drawTraces],
      draw: [drawPicks, (u) => {
        window.raykite.shown = { x: [u.scales.x.min, u.scales.x.max], y: [u.scales.y.min, u.scales.y.max] };
        // The first drawing of each state.
        if (window.raykite.drawnSequence === view.state.sequence) return;
        window.raykite.drawnSequence = view.state.sequence;
        window.raykite.drawnAt = performance.timeOrigin + performance.now();
        window.raykite.ghosts = ghosts.map((c) => c.name);
      }],
      ready: [wheelZoomAndPan, (u) => pickLayer.attach(u)],
    },
  };
  tx = new uPlot(opts, txData(), box);
  window.raykite.txPlot = () => tx;
}

export function followWindow(always) {
  if (!tx) return;
  const w = view.state.window;
  const key = JSON.stringify(w) + slowness();
  if (!always && key === shownWindow) return;
  shownWindow = key;
  tx.batch(() => {
    tx.setScale("x", { min: w.xmin_km, max: w.xmax_km });
    tx.setScale("y", { min: w.tmin_s, max: w.tmax_s });
  });
}

function drawLegend() {
  const legend = $("legend");
  legend.replaceChildren();
  for (const c of view.branches) {
    const item = document.createElement("span");
    item.className = "legend-item";
    item.dataset.branch = c.name;
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.borderTop = `3px ${c.kind === "reflected" ? "dashed" : c.kind === "head" ? "dotted" : "solid"} ${c.colour}`;
    item.append(swatch, document.createTextNode(c.name));
    legend.append(item);
  }
}

export function redrawTx() {
  if (tx) tx.redraw(false);
}

// Shows or hides the previous model's branches.
export function showGhosts() {
  if (view) drawTx(view);
}

// The canvas of the plot, for its picture.
export function txCanvas() {
  return tx ? tx.ctx.canvas : null;
}

export function drawTx(newView) {
  view = newView;
  const model = JSON.stringify([view.state.model, view.state.source_depth_km, view.state.receiver_depth_km]);
  if (lastModel && model !== lastModel) ghosts = lastBranches;
  lastModel = model;
  lastBranches = view.branches;
  const names = [...shownGhosts().map((c) => "previous " + c.name), ...view.branches.map((c) => c.name),
                 $("curves-toggle").checked].join(" ");
  if (!tx || tx.raykiteNames !== names || tx.raykiteLabel !== reducedLabel()) {
    // A new set of series needs a new plot; the view the user zoomed to stays.
    const kept = tx && tx.raykiteLabel === reducedLabel()
      ? { x: { ...tx.scales.x }, y: { ...tx.scales.y } } : null;
    if (tx) tx.destroy();
    makeTxPlot();
    tx.raykiteNames = names;
    tx.raykiteLabel = reducedLabel();
    if (kept) {
      tx.batch(() => {
        tx.setScale("x", { min: kept.x.min, max: kept.x.max });
        tx.setScale("y", { min: kept.y.min, max: kept.y.max });
      });
    } else {
      shownWindow = null;
    }
  } else {
    tx.setData(txData(), false);
  }
  followWindow(false);
  tx.redraw(false);
  drawLegend();
}
