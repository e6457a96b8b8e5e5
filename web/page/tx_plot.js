// The T-X plot: the branches over the gray trace picture, the picks with a marker per phase
// code (filled by residual, outlined in the colour of the branch they are matched to), the
// reduced time axis in the page's units and reduction, mouse zoom and pan of the view, a
// readout of the pick or curve under the pointer, and a click that selects a pick.
"use strict";

import { token, $, picksOf } from "./common.js";
import { state, update, announce, onAnnounced, slowness, reductionKmps } from "./store.js";
import { units, offsetFactor, timeFactor, tickLabels, offsetText, timeText, msText } from "./units.js";
import { checkedTraceSettings } from "./trace_settings.js";
import { pickLayer } from "./pick_editor.js";

let shownWindow = null; // raykite's window the plot last followed
let tx = null;
let traceImage = { key: "", image: null, pending: "" };
// The branches of the model before the last edit, drawn faint until the next one.
let ghosts = [];
let lastModel = "";
let lastBranches = [];
// The branches of a thinned set of an ensemble's models, drawn faint under the curves.
let fan = [];

const view = () => state.view;

function reduced(xs, ts) {
  const s = slowness();
  return ts.map((t, i) => t - xs[i] * s);
}

// Another gather: its own traces, and no curves of the last one's models.
onAnnounced("project", () => {
  traceImage = { key: "", image: null, pending: "" };
  ghosts = [];
  lastModel = "";
  lastBranches = [];
  shownWindow = null;
});

export function shownGhosts() {
  return $("ghost-toggle").checked ? ghosts : [];
}

function txData() {
  const data = [null];
  // Hidden curves keep their series, without points.
  const shown = $("curves-toggle").checked;
  for (const c of shownGhosts()) data.push([c.x_km, reduced(c.x_km, c.t_s)]);
  for (const c of view().branches) data.push(shown ? [c.x_km, reduced(c.x_km, c.t_s)] : [[], []]);
  return data;
}

// Turning waves solid, reflections dashed, head waves dotted: one hue per layer.
export function dashOf(branch) {
  return branch.kind === "reflected" ? [7, 4] : branch.kind === "head" ? [2, 3] : [];
}

function txSeries() {
  const series = [{}];
  for (const c of shownGhosts()) {
    series.push({ label: "previous " + c.name, stroke: c.colour + "99", width: 1.5, dash: dashOf(c),
                  points: { show: false },
                  facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] });
  }
  for (const c of view().branches) {
    series.push({ label: c.name, stroke: c.colour, width: 2, points: { show: false }, dash: dashOf(c),
                  facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] });
  }
  return series;
}

// ---- Pick markers ------------------------------------------------------------------------

// One shape per phase code, in the order of the codes the picks hold.
const shapes = ["circle", "square", "triangle", "diamond", "down", "star"];

export function codesOf(v) {
  return [...new Set(picksOf(v).map((p) => p.code))].sort((a, b) => a - b);
}

export function shapeOf(code, v = view()) {
  const i = codesOf(v).indexOf(code);
  return shapes[(i < 0 ? 0 : i) % shapes.length];
}

// The marker's path around (cx, cy), radius r.
export function markerPath(ctx, shape, cx, cy, r) {
  ctx.beginPath();
  if (shape === "circle") {
    ctx.arc(cx, cy, r, 0, 2 * Math.PI);
  } else if (shape === "square") {
    ctx.rect(cx - r * 0.85, cy - r * 0.85, 1.7 * r, 1.7 * r);
  } else if (shape === "triangle" || shape === "down") {
    const s = shape === "triangle" ? 1 : -1;
    ctx.moveTo(cx, cy - s * r * 1.1);
    ctx.lineTo(cx + r, cy + s * r * 0.8);
    ctx.lineTo(cx - r, cy + s * r * 0.8);
    ctx.closePath();
  } else if (shape === "diamond") {
    ctx.moveTo(cx, cy - r * 1.2); ctx.lineTo(cx + r, cy); ctx.lineTo(cx, cy + r * 1.2); ctx.lineTo(cx - r, cy);
    ctx.closePath();
  } else {
    for (let k = 0; k < 10; k++) {
      const a = -Math.PI / 2 + k * Math.PI / 5, rr = k % 2 ? r * 0.5 : r * 1.2;
      k ? ctx.lineTo(cx + rr * Math.cos(a), cy + rr * Math.sin(a)) : ctx.moveTo(cx + rr * Math.cos(a), cy + rr * Math.sin(a));
    }
    ctx.closePath();
  }
}

// The residual as the marker's fill, in colours no branch has: white within the pick's
// uncertainty, going to yellow (late) or magenta (early) at three times it.
export function residualFill(r, uncertainty) {
  if (r === null) return "rgba(255,255,255,0)";
  const u = uncertainty > 0 ? uncertainty : 0.01;
  const f = Math.max(0, Math.min(1, (Math.abs(r) - u) / (2 * u)));
  const [R, G, B] = r > 0 ? [255, 225, 0] : [240, 0, 230];
  const mix = (c) => Math.round(255 + (c - 255) * f);
  return `rgb(${mix(R)},${mix(G)},${mix(B)})`;
}

function branchColour(name) {
  const b = view().branches.find((c) => c.name === name);
  return b ? b.colour : "#555";
}

function pickPosition(u, p) {
  return [u.valToPos(p.x_km, "x", true), u.valToPos(p.t_s - p.x_km * slowness(), "y", true)];
}

function drawPicks(u) {
  if (!view() || !$("picks-toggle").checked) return;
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
  picksOf(view()).forEach((p, i) => {
    const [cx, cy] = pickPosition(u, p);
    const outline = p.branch === null ? "#777" : branchColour(p.branch);
    ctx.strokeStyle = outline;
    ctx.lineWidth = 1.2 * d;
    ctx.setLineDash([]);
    if (p.unc_s) {
      const y0 = u.valToPos(p.t_s - p.unc_s - p.x_km * s, "y", true);
      const y1 = u.valToPos(p.t_s + p.unc_s - p.x_km * s, "y", true);
      ctx.beginPath();
      ctx.moveTo(cx, y0); ctx.lineTo(cx, y1);
      ctx.moveTo(cx - 3 * d, y0); ctx.lineTo(cx + 3 * d, y0);
      ctx.moveTo(cx - 3 * d, y1); ctx.lineTo(cx + 3 * d, y1);
      ctx.stroke();
    }
    markerPath(ctx, shapeOf(p.code), cx, cy, 4 * d);
    ctx.fillStyle = residualFill(p.residual_s, p.unc_s);
    ctx.fill();
    // An uncovered pick: hollow, dashed gray.
    if (p.branch === null) ctx.setLineDash([2 * d, 2 * d]);
    ctx.lineWidth = 1.6 * d;
    ctx.stroke();
    if (i === state.selectedPick) {
      ctx.setLineDash([]);
      ctx.strokeStyle = "#000";
      ctx.lineWidth = 2 * d;
      ctx.beginPath();
      ctx.arc(cx, cy, 8 * d, 0, 2 * Math.PI);
      ctx.stroke();
    }
  });
  ctx.restore();
}

// ---- The ensemble's fan -----------------------------------------------------------------

export function setFan(curves) {
  fan = curves || [];
  if (tx) tx.redraw(false);
}

function drawFan(u) {
  const shown = $("fan-toggle").checked ? fan : [];
  if (shown.length) {
    const ctx = u.ctx;
    const s = slowness();
    ctx.save();
    ctx.beginPath();
    ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    ctx.clip();
    // A light gray no branch has, solid whatever dash the last series left; where every
    // sampled curve coincides the fan is at most that gray, lighter than any live curve.
    ctx.strokeStyle = `rgba(150, 150, 170, ${Math.min(0.3, Math.max(0.04, 3 / shown.length))})`;
    ctx.lineWidth = 1;
    ctx.setLineDash([]);
    for (const c of shown) {
      ctx.beginPath();
      c.x_km.forEach((x, i) => {
        const px = u.valToPos(x, "x", true), py = u.valToPos(c.t_s[i] - x * s, "y", true);
        if (i === 0) ctx.moveTo(px, py); else ctx.lineTo(px, py);
      });
      ctx.stroke();
    }
    ctx.restore();
  }
  announce("fan", { curves: shown.length });
}

// ---- The trace picture -----------------------------------------------------------------------

function imageRequest(u) {
  if (!view() || !view().state.panel) return "";
  const settings = checkedTraceSettings(view());
  if (!settings) return "";
  const q = new URLSearchParams({
    token, xmin: u.scales.x.min, xmax: u.scales.x.max,
    // Reduced time grows downwards: the top edge shows the scale's smallest time.
    top: u.scales.y.min, bottom: u.scales.y.max,
    slowness: slowness(),
    w: Math.round(u.bbox.width), h: Math.round(u.bbox.height), ...settings,
  });
  return "/api/traces.png?" + q;
}

function drawTraces(u) {
  const wanted = imageRequest(u);
  let drawn = "";
  if (wanted && traceImage.key === wanted) {
    u.ctx.drawImage(traceImage.image, u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    drawn = wanted;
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
  announce("traces", { wanted, drawn });
}

// ---- Readout and selection ---------------------------------------------------------------------

const near_px = 8;

// The pick under the canvas point (x, y), by its index; -1 for none.
function pickAt(u, x, y) {
  if (!$("picks-toggle").checked) return -1;
  let best = -1, bestD = near_px * devicePixelRatio;
  picksOf(view()).forEach((p, i) => {
    const [cx, cy] = pickPosition(u, p);
    const d = Math.hypot(cx - x, cy - y);
    if (d <= bestD) { best = i; bestD = d; }
  });
  return best;
}

// The point of a branch nearest the canvas point, interpolated along its segments.
function curveAt(u, x, y) {
  if (!$("curves-toggle").checked) return null;
  let best = null, bestD = near_px * devicePixelRatio;
  const s = slowness();
  for (const b of view().branches) {
    for (let i = 0; i + 1 < b.x_km.length; i++) {
      const ax = u.valToPos(b.x_km[i], "x", true), ay = u.valToPos(b.t_s[i] - b.x_km[i] * s, "y", true);
      const bx = u.valToPos(b.x_km[i + 1], "x", true), by = u.valToPos(b.t_s[i + 1] - b.x_km[i + 1] * s, "y", true);
      const len2 = (bx - ax) ** 2 + (by - ay) ** 2;
      const f = len2 > 0 ? Math.max(0, Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len2)) : 0;
      const d = Math.hypot(ax + f * (bx - ax) - x, ay + f * (by - ay) - y);
      if (d < bestD) {
        bestD = d;
        const lerp = (a) => a[i] + f * (a[i + 1] - a[i]);
        best = { branch: b.name, x_km: lerp(b.x_km), t_s: lerp(b.t_s), p_s_per_km: b.p_s_per_km ? lerp(b.p_s_per_km) : null };
      }
    }
  }
  return best;
}

export function pickReadout(p) {
  const red = reductionKmps() ? ` · reduced ${timeText(p.t_s - p.x_km * slowness())}` : "";
  const match = p.branch === null ? "uncovered: no branch of its phase map at its offset"
    : `${p.branch} · residual ${p.residual_s >= 0 ? "+" : ""}${msText(p.residual_s)} ms`;
  return `pick · x ${offsetText(p.x_km)} · t ${timeText(p.t_s)}${red} · ± ${timeText(p.unc_s)} · code ${p.code} · ${match}`;
}

function curveReadout(c) {
  const p = c.p_s_per_km === null ? "" : ` · p ${(c.p_s_per_km / offsetFactor() * timeFactor()).toPrecision(4)} ${units().time}/${units().offset}`;
  return `curve ${c.branch} · x ${offsetText(c.x_km)} · t ${timeText(c.t_s)}${p}`;
}

function readoutAt(u, e) {
  const d = devicePixelRatio;
  const x = (e.offsetX) * d + u.bbox.left, y = (e.offsetY) * d + u.bbox.top;
  const i = pickAt(u, x, y);
  if (i >= 0) return { text: pickReadout(picksOf(view())[i]), pick: i };
  const c = curveAt(u, x, y);
  return c ? { text: curveReadout(c), pick: -1 } : { text: "", pick: -1 };
}

function pointerEvents(u) {
  u.over.addEventListener("mousemove", (e) => {
    const r = readoutAt(u, e);
    $("readout").textContent = r.text;
    u.over.style.cursor = r.pick >= 0 ? "pointer" : "";
  });
  u.over.addEventListener("mouseleave", () => { $("readout").textContent = ""; });
  u.over.addEventListener("click", (e) => {
    const r = readoutAt(u, e);
    if (r.pick < 0) return;
    const selected = r.pick === state.selectedPick ? null : r.pick;
    update({ selectedPick: selected });
    const p = selected === null ? null : picksOf(view())[selected];
    $("selected-pick").textContent = p ? "selected " + pickReadout(p) : "";
    announce("pick-selected", p ? { index: selected, ...p } : null);
    u.redraw(false);
  });
}

// ---- Zoom and pan ------------------------------------------------------------------------------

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

// ---- Axes --------------------------------------------------------------------------------------

// The name of the time axis, with the reduction velocity the page's axis uses.
export function reducedAxisName(v = view()) {
  const vred = reductionKmps();
  const unit = units().time;
  if (!vred) return `time (${unit})`;
  const shown = units().offset === "m" ? `${(vred * 1000).toFixed(0)} m/s` : `${vred.toFixed(2)} km/s`;
  return `reduced time t − x/${shown} (${unit})`;
}

export function offsetAxisName() {
  return `offset (${units().offset})`;
}

// What the page's reduction is, beside raykite's own.
function reductionNote() {
  const own = view().state.vred_kmps;
  const page = reductionKmps();
  const ownText = own ? `${own.toFixed(3)} km/s` : "none";
  $("reduction-note").textContent = state.vredKmps === null
    ? `axis reduced as raykite reduces (${ownText})`
    : `axis reduced by the page: ${page ? page.toFixed(3) + " km/s" : "none"}; raykite's window and picture keep ${ownText}`;
}

// The range asked for, or raykite's window for a range that is none.
function asked(min, max, axis) {
  if (Number.isFinite(min) && Number.isFinite(max) && max > min) return [min, max];
  const w = view().state.window;
  return axis === "x" ? [w.xmin_km, w.xmax_km] : [w.tmin_s, w.tmax_s];
}

function plotWidth() {
  return Math.max(560, Math.floor($("tx-plot").clientWidth));
}

function makeTxPlot() {
  const box = $("tx-plot");
  const opts = {
    mode: 2,
    width: plotWidth(),
    height: 460,
    legend: { show: false },
    cursor: { drag: { x: true, y: true, uni: 20 }, points: { show: false } },
    // The ranges asked for, not widened to round numbers.
    scales: { x: { time: false, auto: false, range: (u, min, max) => asked(min, max, "x") },
              y: { auto: false, dir: -1, range: (u, min, max) => asked(min, max, "y") } },
    axes: [{ label: offsetAxisName(), values: tickLabels(offsetFactor) },
           { label: reducedAxisName(), values: tickLabels(timeFactor), size: 60 }],
    series: txSeries(),
    hooks: {
      // The fan after the traces and before the series: under the live curves.
      drawClear: [drawTraces, drawFan],
      draw: [drawPicks, (u) => {
        announce("drawn", { sequence: view().state.sequence, plot: () => tx,
                            shown: { x: [u.scales.x.min, u.scales.x.max], y: [u.scales.y.min, u.scales.y.max] },
                            ghosts: ghosts.map((c) => c.name) });
      }],
      ready: [wheelZoomAndPan, pointerEvents, (u) => pickLayer.attach(u)],
    },
  };
  tx = new uPlot(opts, txData(), box);
}

export function followWindow(always) {
  if (!tx) return;
  const w = view().state.window;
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
  for (const c of view().branches) {
    const item = document.createElement("span");
    item.className = "legend-item";
    item.dataset.branch = c.name;
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.borderTop = `3px ${c.kind === "reflected" ? "dashed" : c.kind === "head" ? "dotted" : "solid"} ${c.colour}`;
    item.append(swatch, document.createTextNode(c.name));
    legend.append(item);
  }
  drawPickLegend();
}

// A small canvas with one marker.
export function markerIcon(shape, fill, outline, dashed) {
  const d = devicePixelRatio;
  const c = document.createElement("canvas");
  c.width = c.height = 16 * d;
  c.style.width = c.style.height = "16px";
  const ctx = c.getContext("2d");
  markerPath(ctx, shape, 8 * d, 8 * d, 5 * d);
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = outline;
  ctx.lineWidth = 1.6 * d;
  if (dashed) ctx.setLineDash([2 * d, 2 * d]);
  ctx.stroke();
  return c;
}

function drawPickLegend() {
  const legend = $("pick-legend");
  legend.replaceChildren();
  const v = view();
  const picks = picksOf(v);
  if (!picks.length) return;
  const choice = new Map((v.phase_map ? v.phase_map.codes : []).map((c) => [c.code, c.choice]));
  for (const code of codesOf(v)) {
    const item = document.createElement("span");
    item.className = "legend-item";
    item.dataset.code = code;
    const n = picks.filter((p) => p.code === code).length;
    item.append(markerIcon(shapeOf(code, v), "#fff", "#333", false),
                document.createTextNode(`code ${code} (${n}) → ${choice.get(code) || "nearest"}`));
    legend.append(item);
  }
  const uncovered = picks.filter((p) => p.branch === null).length;
  const u = document.createElement("span");
  u.className = "legend-item";
  u.dataset.uncovered = uncovered;
  u.append(markerIcon("circle", "rgba(0,0,0,0)", "#777", true), document.createTextNode(`uncovered (${uncovered})`));
  const fill = document.createElement("span");
  fill.className = "legend-item hint";
  fill.append(markerIcon("circle", residualFill(0.03, 0.01), "#333", false), document.createTextNode("late"),
              markerIcon("circle", residualFill(-0.03, 0.01), "#333", false), document.createTextNode("early"),
              document.createTextNode(" (fill: white within the pick's uncertainty, full at 3×; outline: its branch)"));
  legend.append(u, fill);
}

export function redrawTx() {
  if (tx) tx.redraw(false);
}

// The canvas of the plot, for its picture.
export function txCanvas() {
  return tx ? tx.ctx.canvas : null;
}

// The plot's present ranges, km and reduced s.
export function shownRanges() {
  return tx ? { x: [tx.scales.x.min, tx.scales.x.max], y: [tx.scales.y.min, tx.scales.y.max] } : null;
}

export function drawTx() {
  const v = view();
  const model = JSON.stringify([v.state.model, v.state.source_depth_km, v.state.receiver_depth_km]);
  if (lastModel && model !== lastModel) ghosts = lastBranches;
  lastModel = model;
  lastBranches = v.branches;
  const look = [...shownGhosts().map((c) => "previous " + c.name), ...v.branches.map((c) => c.name),
                $("curves-toggle").checked, reducedAxisName(), offsetAxisName(), plotWidth()].join(" ");
  if (!tx || tx.raykiteLook !== look) {
    // A new set of series or axes needs a new plot; the view the user zoomed to stays
    // while the reduction stays.
    const kept = tx && tx.raykiteSlowness === slowness()
      ? { x: { ...tx.scales.x }, y: { ...tx.scales.y } } : null;
    if (tx) tx.destroy();
    makeTxPlot();
    tx.raykiteLook = look;
    tx.raykiteSlowness = slowness();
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
  reductionNote();
}
