// A survey's gathers: the list (shot position, picks, RMS, χ²/n), the switch to another gather
// (raykite-web ends raykite in this one, saving, and starts it in that one; the page then
// loads again on the new gather, whose history the server kept), and the profile: the
// gathers' 1-D models side by side at their shot positions; and the fit of every gather at once.
"use strict";

import { callApi, $, logLine } from "./common.js";
import { state, update } from "./store.js";

let switching = false;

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
function profileFrame(gathers, canvas) {
  const columns = columnsOf(gathers);
  const xmin = columns[0].left, xmax = columns[columns.length - 1].right;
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
  const pad = { left: 50, right: 10, top: 24, bottom: 20 };
  const w = canvas.width - pad.left - pad.right, h = canvas.height - pad.top - pad.bottom;
  return {
    columns, zmax, vmin, vmax, pad,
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
  g2.clearRect(0, 0, canvas.width, canvas.height);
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

// Asks for gather `name`, then waits for the server of that gather and loads the page again.
export async function switchTo(name) {
  if (switching || !state.survey || name === state.survey.current) return;
  switching = true;
  $("survey-note").textContent = `switching to ${name}…`;
  const { ok, answer } = await callApi("POST", "/api/survey/switch", { gather: name });
  if (!ok) {
    logLine(`gather ${name}: ${answer.error}`, "refused");
    switching = false;
    drawList();
    return;
  }
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    try {
      // The live view names the project, and costs nothing to make (the list does).
      const reply = await callApi("GET", "/api/view");
      if (reply.ok && reply.answer.state.project_dir.endsWith("/" + name)) break;
    } catch (_) {
      // Between the two gathers' servers the connection is refused for a moment.
    }
  }
  location.reload();
}

// Fits every gather at once; raykite runs again on the fitted model, and the page loads again.
async function fitAll() {
  if (switching) return;
  switching = true;
  $("survey-fit").disabled = true;
  $("survey-note").textContent = "fitting every gather…";
  const { ok, answer } = await callApi("POST", "/api/survey/fit", { shared: $("survey-fit-shared").checked });
  if (!ok) {
    logLine(`fit of every gather: ${answer.error}`, "refused");
    switching = false;
    $("survey-fit").disabled = false;
    drawList();
    return;
  }
  location.reload();
}

export async function buildSurvey() {
  const { ok, answer } = await callApi("GET", "/api/survey");
  if (!ok) return;  // one project, no survey
  const template = $("survey-template");
  template.before(template.content.cloneNode(true));
  $("profile-toggle").addEventListener("click", () => {
    $("profile").hidden = !$("profile").hidden;
    drawProfile();
  });
  $("survey-fit").addEventListener("click", fitAll);
  $("profile").addEventListener("click", (e) => {
    const box = $("profile").getBoundingClientRect();
    const name = gatherAtProfile((e.clientX - box.left) * ($("profile").width / box.width));
    if (name) switchTo(name);
  });
  update({ survey: answer });
  drawList();
  drawProfile();
}
