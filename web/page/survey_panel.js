// A survey's gathers: the list (shot position, picks, RMS, χ²/n), the switch to another gather
// (raykite-web ends raykite in this one, saving, and starts it in that one; the page stays and
// follows the new gather, whose history the server kept), and the profile: the gathers' 1-D
// models side by side at their shot positions with their pick coverage; and the fit of every
// gather at once, its progress shown and stopped on request.
"use strict";

import { callApi, $, logLine } from "./common.js";
import { state, update, announce, onAnnounced } from "./store.js";

let busy = false;  // a switch of gathers or a fit of every gather under way

// The colour of a velocity between the survey's slowest and fastest: blue to red.
function colourOf(v, vmin, vmax) {
  const f = vmax > vmin ? Math.min(1, Math.max(0, (v - vmin) / (vmax - vmin))) : 0.5;
  return `hsl(${Math.round(240 * (1 - f))}, 75%, 55%)`;
}

// Where each gather's column lies along the line: from halfway to its left neighbour to
// halfway to its right one (the ends as far out as their inner halves).
function columnsOf(gathers) {
  const x = gathers.map((g) => g.shot_x_km);
  return gathers.map((g, k) => {
    const left = k > 0 ? (x[k - 1] + x[k]) / 2 : x[k] - (k + 1 < x.length ? (x[k + 1] - x[k]) / 2 : 0.5);
    const right = k + 1 < x.length ? (x[k] + x[k + 1]) / 2 : x[k] + (k > 0 ? (x[k] - x[k - 1]) / 2 : 0.5);
    return { left, right, x: x[k] };
  });
}

// The profile's scales: x along the line, z down to the deepest interface and half as much again.
const coverageRow = 5;  // px

function profileFrame(gathers, canvas) {
  const columns = columnsOf(gathers);
  let xmin = columns[0].left, xmax = columns[columns.length - 1].right;
  for (const g of gathers) {
    for (const x of g.receivers_x_km) {
      xmin = Math.min(xmin, x);
      xmax = Math.max(xmax, x);
    }
  }
  let zmax = 0, vmin = Infinity, vmax = -Infinity;
  for (const g of gathers) {
    // The deepest interface: the last layer's thickness is that of the half-space below.
    let z = 0;
    g.model.forEach((l, i) => {
      if (i + 1 < g.model.length) z += l.dz_km;
      vmin = Math.min(vmin, l.vt_kmps, l.vb_kmps);
      vmax = Math.max(vmax, l.vt_kmps, l.vb_kmps);
    });
    zmax = Math.max(zmax, z);
  }
  zmax = zmax > 0 ? zmax * 1.5 : 1;
  // Below the section a row per gather shows its pick coverage.
  const pad = { left: 50, right: 10, top: 24, bottom: 20 + coverageRow * gathers.length };
  const w = canvas.width - pad.left - pad.right, h = canvas.height - pad.top - pad.bottom;
  return {
    columns, zmax, vmin, vmax, pad,
    coverageY: (k) => canvas.height - 20 - coverageRow * (gathers.length - k) + 2,
    px: (x) => pad.left + ((x - xmin) / (xmax - xmin || 1)) * w,
    pz: (z) => pad.top + (z / zmax) * h,
    xAt: (p) => xmin + ((p - pad.left) / w) * (xmax - xmin),
  };
}

function drawProfile() {
  const canvas = $("profile");
  const survey = state.survey;
  if (canvas.hidden || !survey || survey.gathers.length === 0) return;
  const g2 = canvas.getContext("2d");
  const f = profileFrame(survey.gathers, canvas);
  g2.fillStyle = "#fff";
  g2.fillRect(0, 0, canvas.width, canvas.height);
  survey.gathers.forEach((g, k) => {
    const c = f.columns[k];
    const x0 = f.px(c.left), x1 = f.px(c.right);
    let z = 0;
    g.model.forEach((l, i) => {
      // The half-space below the last interface is drawn to the frame's foot.
      const base = i + 1 === g.model.length ? f.zmax : z + l.dz_km;
      const top = f.pz(z), bottom = f.pz(base);
      const fill = g2.createLinearGradient(0, top, 0, bottom);
      fill.addColorStop(0, colourOf(l.vt_kmps, f.vmin, f.vmax));
      fill.addColorStop(1, colourOf(l.vb_kmps, f.vmin, f.vmax));
      g2.fillStyle = fill;
      g2.fillRect(x0, top, x1 - x0, bottom - top);
      z += l.dz_km;
    });
    // The interfaces over the fills.
    g2.strokeStyle = "#000";
    g2.lineWidth = 2;
    z = 0;
    g.model.slice(0, -1).forEach((l) => {
      z += l.dz_km;
      g2.beginPath();
      g2.moveTo(x0, f.pz(z));
      g2.lineTo(x1, f.pz(z));
      g2.stroke();
    });
    g2.lineWidth = 1;
    // The shot: a triangle above the column, filled for the current gather.
    const sx = f.px(c.x);
    g2.beginPath();
    g2.moveTo(sx, f.pad.top - 2);
    g2.lineTo(sx - 6, f.pad.top - 14);
    g2.lineTo(sx + 6, f.pad.top - 14);
    g2.closePath();
    g2.fillStyle = g.name === survey.current ? "#000" : "#fff";
    g2.strokeStyle = "#000";
    g2.fill();
    g2.stroke();
  });
  // Pick coverage: a line per gather from its first to its last receiver, a tick at each.
  survey.gathers.forEach((g, k) => {
    if (g.receivers_x_km.length === 0) return;
    const y = f.coverageY(k);
    g2.strokeStyle = g.name === survey.current ? "#000" : "#777";
    g2.lineWidth = 2;
    g2.beginPath();
    g2.moveTo(f.px(Math.min(...g.receivers_x_km)), y);
    g2.lineTo(f.px(Math.max(...g.receivers_x_km)), y);
    g2.stroke();
    g2.lineWidth = 1;
    for (const x of g.receivers_x_km) {
      g2.beginPath();
      g2.moveTo(f.px(x), y - 2);
      g2.lineTo(f.px(x), y + 2);
      g2.stroke();
    }
  });
  g2.fillStyle = "#000";
  g2.font = "11px sans-serif";
  g2.fillText("0 km", 4, f.pad.top + 10);
  g2.fillText(`${(f.zmax).toPrecision(3)} km`, 4, canvas.height - f.pad.bottom);
  g2.fillText(`${f.vmin.toPrecision(3)}–${f.vmax.toPrecision(3)} km/s`, f.pad.left, canvas.height - 4);
}

// The gather whose column holds the canvas point `px`.
export function gatherAtProfile(px) {
  const survey = state.survey;
  const f = profileFrame(survey.gathers, $("profile"));
  const x = f.xAt(px);
  const k = f.columns.findIndex((c) => x >= c.left && x <= c.right);
  return k >= 0 ? survey.gathers[k].name : null;
}

function drawList() {
  const survey = state.survey;
  const body = $("gathers").querySelector("tbody");
  body.replaceChildren();
  for (const g of survey.gathers) {
    const row = document.createElement("tr");
    row.dataset.gather = g.name;
    if (g.name === survey.current) row.className = "current";
    const cells = [g.name, g.shot_x_km.toFixed(3), String(g.picks),
                   (1000 * g.rms_s).toPrecision(3), g.chi2_per_pick.toPrecision(3)];
    for (const text of cells) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    row.addEventListener("click", () => switchTo(g.name));
    body.append(row);
  }
  $("survey-note").textContent = `${survey.gathers.length} gathers · ${survey.current} current`;
}

// The survey's list again from the server (the fit or the gather changed it).
async function refreshList() {
  const { ok, answer } = await callApi("GET", "/api/survey");
  if (!ok) return;
  update({ survey: answer });
  drawList();
  drawProfile();
  announce("survey", answer);
}

// Whether the pick editor holds edits not saved, which a switch would lose.
let unsavedPicks = false;

// Asks for gather `name`: raykite-web ends raykite in this one (saving) and serves that one;
// the page stays, waits for the new gather's server, connects its event stream again and
// draws the new gather's view (its history as the server kept it).
export async function switchTo(name) {
  if (busy || !state.survey || name === state.survey.current) return;
  if (unsavedPicks) {
    logLine(`gather ${name}: save or undo the pick edits of ${state.survey.current} first`, "refused");
    return;
  }
  busy = true;
  const began = performance.now();
  $("survey-note").textContent = `switching to ${name}…`;
  const { ok, answer } = await callApi("POST", "/api/survey/switch", { gather: name });
  if (!ok) {
    logLine(`gather ${name}: ${answer.error}`, "refused");
    busy = false;
    drawList();
    return;
  }
  reconnect(false);
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 10));
    try {
      // The live view names the project, and costs nothing to make (the list does).
      const reply = await callApi("GET", "/api/view");
      if (reply.ok && reply.answer.state.project_dir.endsWith("/" + name)) break;
    } catch (_) {
      // Between the two gathers' servers the connection is refused for a moment.
    }
  }
  reconnect(true);
  await refreshList();
  busy = false;
  const ms = performance.now() - began;
  announce("gather-switched", { gather: name, ms });
  logLine(`gather ${name}: switched in ${(ms / 1000).toFixed(2)} s`, "command-line");
}

// The fit of every gather: started, followed by its steps (the bar: how much of the starting
// objective the fit has taken off so far) until it ends or is stopped, keeping the best
// models so far; raykite runs again on the fitted model and the page follows it.
let fitting = 0;  // the fit's number while it runs

function showFitProgress(status) {
  const p = status.progress;
  const bar = $("survey-fit-progress");
  if (!p) {
    bar.removeAttribute("value");  // no step yet: a bar without a value
    $("survey-fit-note").textContent = "raykite saves, the fit starts…";
    return;
  }
  const gained = p.start_objective > 0 ? Math.max(0, 1 - p.objective / p.start_objective) : 0;
  bar.value = gained;
  $("survey-fit-note").textContent = `round ${p.round}, step ${p.step}: objective ${p.start_objective.toPrecision(4)} → ` +
    `${p.objective.toPrecision(4)} (${p.evaluations} evaluations)${status.stop_asked ? " · stopping…" : ""}`;
}

async function fitAll() {
  if (busy) return;
  busy = true;
  $("survey-fit").disabled = true;
  $("survey-note").textContent = "fitting every gather…";
  const { ok, answer } = await callApi("POST", "/api/survey/fit",
                                       { shared: $("survey-fit-shared").checked, terms: $("survey-fit-terms").value });
  if (!ok) {
    logLine(`fit of every gather: ${answer.error}`, "refused");
    busy = false;
    $("survey-fit").disabled = false;
    drawList();
    return;
  }
  fitting = answer.id;
  $("survey-fit-progress").hidden = false;
  $("survey-fit-stop").hidden = false;
  $("survey-fit-stop").disabled = false;
  announce("survey-fit", { id: fitting, state: "running" });
  let status;
  for (;;) {
    ({ answer: status } = await callApi("GET", "/api/survey/fit"));
    if (status.id !== fitting || status.state !== "running") break;
    showFitProgress(status);
    announce("survey-fit-progress", status);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  fitting = 0;
  $("survey-fit-stop").hidden = true;
  if (status.state === "done") {
    const r = status.report;
    if (status.progress) showFitProgress(status);
    else $("survey-fit-progress").value = 0;
    $("survey-fit-note").textContent = `${r.stopped ? "stopped, the best models so far saved" : "fitted"}: ` +
      `χ² ${r.chi2_before.toPrecision(4)} → ${r.chi2_after.toPrecision(4)} in ${status.seconds.toFixed(1)} s`;
    logLine(`fit of every gather (${r.kind}${r.terms ? ", " + r.terms : ""}): χ² ${r.chi2_before.toPrecision(6)} → ${r.chi2_after.toPrecision(6)}; ${r.stop_reason}`,
            "command-line");
  } else {
    $("survey-fit-note").textContent = status.error || status.state;
    logLine(`fit of every gather: ${status.error || status.state}`, "refused");
  }
  announce("survey-fit", status);
  await refreshList();
  busy = false;
  $("survey-fit").disabled = false;
}

async function stopFit() {
  if (!fitting) return;
  $("survey-fit-stop").disabled = true;
  const { ok, answer } = await callApi("POST", "/api/survey/fit/stop", { id: fitting });
  if (!ok) logLine(`fit of every gather: ${answer.error}`, "refused");
}

let reconnect = () => {};

// `connect(on)` closes the page's event stream and, with on, connects it again.
export async function buildSurvey(connect) {
  reconnect = connect;
  const { ok, answer } = await callApi("GET", "/api/survey");
  if (!ok) return;  // one project, no survey
  const template = $("survey-template");
  template.before(template.content.cloneNode(true));
  $("profile-toggle").addEventListener("click", () => {
    $("profile").hidden = !$("profile").hidden;
    drawProfile();
  });
  $("survey-fit").addEventListener("click", fitAll);
  $("survey-fit-stop").addEventListener("click", stopFit);
  const offerTerms = () => { $("survey-fit-terms").disabled = !$("survey-fit-shared").checked; };
  $("survey-fit-shared").addEventListener("change", offerTerms);
  offerTerms();
  onAnnounced("picking", (d) => { unsavedPicks = d.picks !== null && JSON.stringify(d.picks) !== d.saved; });
  $("profile").addEventListener("click", (e) => {
    const box = $("profile").getBoundingClientRect();
    const name = gatherAtProfile((e.clientX - box.left) * ($("profile").width / box.width));
    if (name) switchTo(name);
  });
  update({ survey: answer });
  drawList();
  drawProfile();
  announce("survey", answer);
}
