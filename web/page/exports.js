// Downloads of what the page shows: the curves (the analysis's complete branches, and the
// points raykite's own sweep gives for the live model, computed by the server), the misfit
// and the residuals as CSV, the live model in raykite's text forms (written by the server),
// the T-X plot as PNG and SVG (drawn by the server as the figure for print is, with the
// previous model's curves when the page shows them).
"use strict";

import { token, $, picksOf, misfitRows, logLine } from "./common.js";
import { shownRanges, shownGhosts } from "./tx_plot.js";
import { state, slowness } from "./store.js";
import { units } from "./units.js";
import { checkedTraceSettings } from "./trace_settings.js";

function download(name, blob) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function csv(rows) {
  return rows.map((row) => row.map((v) => (v === null || v === undefined ? "" : String(v))).join(",")).join("\n") + "\n";
}

function branchesCsv() {
  const view = state.view;
  const s = slowness();
  const rows = [["branch", "kind", "layer", "x_km", "t_s", "reduced_t_s"]];
  for (const b of view.branches) {
    b.x_km.forEach((x, i) => rows.push([b.name, b.kind, b.layer, x, b.t_s[i], b.t_s[i] - x * s]));
  }
  return csv(rows);
}

function misfitCsv() {
  const view = state.view;
  const rows = [["branch", "picks", "mean_s", "rms_s", "chi2_per_pick"]];
  for (const r of misfitRows(view)) rows.push([r.name, r.picks, r.mean_s, r.rms_s, r.chi2_per_pick]);
  return csv(rows);
}

function residualsCsv() {
  const view = state.view;
  const rows = [["x_km", "t_s", "uncertainty_s", "code", "branch", "residual_s"]];
  for (const p of picksOf(view)) rows.push([p.x_km, p.t_s, p.unc_s, p.code, p.branch, p.residual_s]);
  return csv(rows);
}

async function fromServer(path, name, body) {
  const reply = body === undefined
    ? await fetch(path, { headers: { "X-Raykite-Token": token } })
    : await fetch(path, { method: "POST", headers: { "X-Raykite-Token": token, "Content-Type": "application/json" },
                          body: JSON.stringify(body) });
  if (reply.ok) {
    download(name, await reply.blob());
  } else {
    const answer = await reply.json().catch(() => ({ error: reply.statusText }));
    logLine(`${name}: ${answer.error}`, "refused");
  }
}

// The figure for print, drawn by the server for the plot's present ranges, reduction and
// units, with the traces as the page shows them.
function figureQuery(size = $("figure-size").value) {
  const { x, y } = shownRanges();
  const q = { token, xmin: x[0], xmax: x[1], top: y[0], bottom: y[1], slowness: slowness(),
              units: units().offset, size };
  const traces = state.view.state.panel && $("curves-toggle") ? checkedTraceSettings(state.view) : null;
  if (traces) Object.assign(q, traces);
  return new URLSearchParams(q);
}

// The previous model's branches, when the page shows them.
const plotBody = () => ({ previous: shownGhosts().map(({ name, kind, colour, x_km, t_s }) => ({ name, kind, colour, x_km, t_s })),
                          curves: $("curves-toggle").checked, picks: $("picks-toggle").checked });

const modelText = (format, name) => fromServer("/api/model?format=" + format, name);

const exports = [
  ["branches.csv", () => download("branches.csv", new Blob([branchesCsv()], { type: "text/csv" }))],
  ["raykite points.csv", () => fromServer("/api/points.csv", "raykite-points.csv")],
  ["misfit.csv", () => download("misfit.csv", new Blob([misfitCsv()], { type: "text/csv" }))],
  ["residuals.csv", () => download("residuals.csv", new Blob([residualsCsv()], { type: "text/csv" }))],
  ["model.nd", () => modelText("nd", "model.nd")],
  ["model.csv", () => modelText("csv", "model.csv")],
  ["model table", () => modelText("table", "model.txt")],
  ["plot.png", () => fromServer("/api/plot.png?" + figureQuery("plot"), "raykite-tx.png", plotBody())],
  ["plot.svg", () => fromServer("/api/plot.svg?" + figureQuery("plot"), "raykite-tx.svg", plotBody())],
  ["figure.svg", () => fromServer("/api/figure.svg?" + figureQuery(), "figure.svg")],
  ["figure.pdf", () => fromServer("/api/figure.pdf?" + figureQuery(), "figure.pdf")],
];

export function buildExports() {
  for (const [label, action] of exports) {
    const b = document.createElement("button");
    b.textContent = label;
    b.dataset.export = label;
    b.addEventListener("click", () => state.view && action());
    $("exports").append(b);
  }
  const size = document.createElement("select");
  size.id = "figure-size";
  size.title = "the figure's size: a journal column (89 mm) or page (180 mm)";
  for (const [value, text] of [["column", "column 89 mm"], ["page", "page 180 mm"]]) {
    const o = document.createElement("option");
    o.value = value;
    o.textContent = text;
    size.append(o);
  }
  $("exports").append(size);
}
