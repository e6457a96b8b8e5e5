// The Ensemble panel: the server samples models of the live model's layers around it (the
// picks matched by the project's phase map, the fit's parameters and bounds, as
// raykite-curves --ensemble) on its own thread; the page follows its progress through the
// event stream and may stop it, keeping what was sampled. The result: a table of each
// parameter's mean, median, 5-95 % interval and R-hat, the velocity-depth density beside the
// model with the live model drawn over it, and a fan of sampled models' curves under the
// live curves.
"use strict";

import { callApi, $, logLine } from "./common.js";
import { state, update, announce, onAnnounced } from "./store.js";
import { setFan } from "./tx_plot.js";

let waitingFor = 0;  // the ensemble this page started and follows
let density = null;  // the last report's density
let plot = null;

const fixed = (v, digits) => (v === null || v === undefined ? "–" : v.toFixed(digits));

function progressText(status) {
  const p = status.progress;
  if (!p) return "starting…";
  return `${p.evaluated} of ${p.planned} models · acceptance ${fixed(p.acceptance, 3)} · largest R̂ ${fixed(p.max_rhat, 3)}`;
}

function unitOf(name) {
  return name === "dz" ? "km" : "km/s";
}

function showTable(report) {
  const body = $("ens-table").tBodies[0];
  body.replaceChildren();
  for (const p of report.parameters) {
    const row = body.insertRow();
    row.dataset.parameter = `${p.layer}:${p.name}`;
    for (const text of [p.layer, p.name + (p.tied ? "*" : ""), fixed(p.mean, 4), fixed(p.median, 4),
                        fixed(p.p05, 4), fixed(p.p95, 4), fixed(p.rhat, 3)]) {
      row.insertCell().textContent = text;
    }
    row.title = unitOf(p.name);
    if (p.rhat !== null && !(p.rhat < 1.05)) row.classList.add("unconverged");
  }
  const tied = report.parameters.some((p) => p.tied);
  $("ens-note").textContent = `${report.evaluations} models in ${report.chains} chains, ` +
    `${report.kept_per_chain} kept per chain, acceptance ${fixed(report.acceptance, 3)}, best χ² ` +
    `${fixed(report.best_chi2, 2)} over ${report.picks} picks` + (report.stopped ? " · stopped early" : "") +
    (tied ? " · * a constant layer's one velocity" : "");
}

// ---- The velocity-depth density ---------------------------------------------------------

// The share of the models in each cell, scaled by the row's largest: black (none) to white.
function densityImage(d) {
  const canvas = document.createElement("canvas");
  canvas.width = d.speed_cells;
  canvas.height = d.depth_cells;
  const ctx = canvas.getContext("2d");
  const image = ctx.createImageData(d.speed_cells, d.depth_cells);
  for (let r = 0; r < d.depth_cells; r++) {
    let top = 0;
    for (let c = 0; c < d.speed_cells; c++) top = Math.max(top, d.share[r * d.speed_cells + c]);
    for (let c = 0; c < d.speed_cells; c++) {
      const v = top > 0 ? Math.sqrt(d.share[r * d.speed_cells + c] / top) : 0;
      const i = 4 * (r * d.speed_cells + c);  // row 0 is the datum
      image.data[i] = image.data[i + 1] = image.data[i + 2] = Math.round(20 + 235 * v);
      image.data[i + 3] = 255;
    }
  }
  ctx.putImageData(image, 0, 0);
  return canvas;
}

function drawDensity(u) {
  if (!density) return;
  const d = density;
  // The image's corners where the axes put them: depth grows downward as on the model panel.
  const left = u.valToPos(d.min_speed_kmps, "x", true), right = u.valToPos(d.max_speed_kmps, "x", true);
  const top = u.valToPos(0, "y", true), bottom = u.valToPos(d.max_depth_km, "y", true);
  const ctx = u.ctx;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(d.image, left, top, right - left, bottom - top);
  ctx.restore();
}

function liveModelData() {
  const v = [], z = [];
  if (state.view) {
    let depth = 0;
    for (const l of state.view.state.model.layers) {
      v.push(l.vt_kmps, l.vb_kmps);
      z.push(depth, depth + l.dz_km);
      depth += l.dz_km;
    }
  }
  if (density && z.length) z[z.length - 1] = Math.max(z[z.length - 1], density.max_depth_km);
  return [null, [v, z]];
}

function makeDensityPlot() {
  const d = density;
  plot = new uPlot({
    mode: 2, width: 340, height: 260, legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { show: false } },
    scales: { x: { time: false, auto: false, range: () => [d.min_speed_kmps, d.max_speed_kmps] },
              y: { auto: false, dir: -1, range: () => [0, d.max_depth_km] } },
    axes: [{ label: "velocity (km/s)" }, { label: "depth (km)" }],
    series: [{}, { label: "live model", stroke: "#ff3030", width: 1.5, points: { show: false },
                   facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] }],
    hooks: { drawClear: [drawDensity], draw: [(u) => announce("ensemble-density", { plot: () => plot, density })] },
  }, liveModelData(), $("ens-density"));
}

function showDensity(d) {
  density = { ...d, image: densityImage(d) };
  if (plot) plot.destroy();
  makeDensityPlot();
}

// A new view: the live model drawn over the density again.
export function drawEnsembleModel() {
  if (plot) plot.setData(liveModelData());
}

// ---- Running it -------------------------------------------------------------------------

function running(yes) {
  $("ens-start").disabled = yes;
  $("ens-stop").disabled = !yes;
}

// The ensemble's status from the event stream.
export function ensembleNews(status) {
  if (waitingFor === 0 || status.id !== waitingFor) return;
  if (status.state === "running") {
    $("ens-progress").textContent = progressText(status) + (status.stop_asked ? " · stopping…" : "");
    announce("ensemble-progress", status);
    return;
  }
  waitingFor = 0;
  running(false);
  update({ ensemble: { id: status.id, state: status.state } });
  if (status.state === "done") {
    const r = status.report;
    $("ens-progress").textContent = `${r.stopped ? "stopped" : "done"} after ${status.seconds.toFixed(1)} s`;
    showTable(r);
    showDensity(r.density);
    setFan(r.fan);
    logLine(`ensemble ${status.id}: ${r.evaluations} models${r.stopped ? ", stopped" : ""}`, "command-line");
  } else {
    $("ens-progress").textContent = status.error || status.state;
    logLine(`ensemble ${status.id}: ${status.error || status.state}`, "refused");
  }
  announce("ensemble-finished", status);
}

function fieldProblem() {
  const whole = (id, low, high) => {
    const t = $(id).value.trim();
    return /^\d+$/.test(t) && Number(t) >= low && Number(t) <= high ? "" : `${$(id).dataset.name}: "${t}" is not a whole number from ${low} to ${high}`;
  };
  const burn = $("ens-burn").value.trim();
  const fraction = Number(burn);
  const burnProblem = /^(0?\.\d+|0|1|1\.0*)$/.test(burn) && fraction >= 0 && fraction < 1 ? ""
    : `burn-in: "${burn}" is not a share of each chain from 0 up to 1`;
  return whole("ens-models", 100, 1e9) || whole("ens-chains", 1, 64) || whole("ens-seed", 0, Number.MAX_SAFE_INTEGER) || burnProblem;
}

async function startEnsemble() {
  const problem = fieldProblem();
  $("ens-why").textContent = problem;
  if (problem) return;
  const body = { models: Number($("ens-models").value), chains: Number($("ens-chains").value),
                 seed: Number($("ens-seed").value), burn_in: Number($("ens-burn").value) };
  const layers = $("ens-layers").value.trim();
  if (layers !== "") body.layers = layers;
  const params = ["vt", "vb", "dz"].filter((p) => $("ens-" + p).checked).join(",");
  if (params) body.params = params;
  running(true);
  $("ens-progress").textContent = "starting…";
  const { ok, answer } = await callApi("POST", "/api/ensemble", body);
  if (!ok) {
    running(false);
    $("ens-progress").textContent = "";
    $("ens-why").textContent = answer.error;
    logLine(`ensemble: ${answer.error}`, "refused");
    return;
  }
  waitingFor = answer.id;
  update({ ensemble: { id: answer.id, state: "running" } });
  announce("ensemble-started", { id: answer.id });
  // The news may have come before the reply.
  const { answer: now } = await callApi("GET", "/api/ensemble");
  if (now && now.id === answer.id) ensembleNews(now);
}

async function stopEnsemble() {
  const id = state.ensemble.id;
  const { ok, answer } = await callApi("POST", "/api/ensemble/stop", { id });
  if (!ok) logLine(`ensemble ${id}: ${answer.error}`, "refused");
}

export function buildEnsemble() {
  // Another gather: its ensembles are its own.
  onAnnounced("project", () => {
    waitingFor = 0;
    running(false);
    update({ ensemble: { id: 0, state: "none" } });
    $("ens-progress").textContent = "";
    $("ens-table").tBodies[0].replaceChildren();
    density = null;
    if (plot) plot.destroy();
    plot = null;
    setFan([]);
  });
  $("ens-start").addEventListener("click", startEnsemble);
  $("ens-stop").addEventListener("click", stopEnsemble);
  running(false);
}
