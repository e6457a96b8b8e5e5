// Downloads of what the page shows: the branches, the misfit and the residuals as CSV, the
// live model in raykite's text forms (written by the server), the T-X plot as PNG.
"use strict";

import { token, $, picksOf, misfitRows } from "./common.js";
import { txCanvas } from "./tx_plot.js";

let view = null;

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
  const s = view.state.reduction_slowness_s_per_km;
  const rows = [["branch", "kind", "layer", "x_km", "t_s", "reduced_t_s"]];
  for (const b of view.branches) {
    b.x_km.forEach((x, i) => rows.push([b.name, b.kind, b.layer, x, b.t_s[i], b.t_s[i] - x * s]));
  }
  return csv(rows);
}

function misfitCsv() {
  const rows = [["branch", "picks", "mean_s", "rms_s", "chi2_per_pick"]];
  for (const r of misfitRows(view)) rows.push([r.name, r.picks, r.mean_s, r.rms_s, r.chi2_per_pick]);
  return csv(rows);
}

function residualsCsv() {
  const rows = [["x_km", "t_s", "uncertainty_s", "code", "branch", "residual_s"]];
  for (const p of picksOf(view)) rows.push([p.x_km, p.t_s, p.unc_s, p.code, p.branch, p.residual_s]);
  return csv(rows);
}

async function modelText(format, name) {
  const reply = await fetch("/api/model?format=" + format, { headers: { "X-Raykite-Token": token } });
  if (reply.ok) download(name, await reply.blob());
}

const exports = [
  ["branches.csv", () => download("branches.csv", new Blob([branchesCsv()], { type: "text/csv" }))],
  ["misfit.csv", () => download("misfit.csv", new Blob([misfitCsv()], { type: "text/csv" }))],
  ["residuals.csv", () => download("residuals.csv", new Blob([residualsCsv()], { type: "text/csv" }))],
  ["model.nd", () => modelText("nd", "model.nd")],
  ["model.csv", () => modelText("csv", "model.csv")],
  ["model table", () => modelText("table", "model.txt")],
  ["plot.png", () => txCanvas() && txCanvas().toBlob((blob) => download("raykite-tx.png", blob), "image/png")],
];

export function buildExports() {
  for (const [label, action] of exports) {
    const b = document.createElement("button");
    b.textContent = label;
    b.dataset.export = label;
    b.addEventListener("click", () => view && action());
    $("exports").append(b);
  }
}

export function setExportView(newView) {
  view = newView;
}
