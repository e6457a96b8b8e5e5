// Downloads of what the page shows: the curves (the analysis's complete branches, and the
// points raykite's own sweep gives for the live model, computed by the server), the misfit
// and the residuals as CSV, the live model in raykite's text forms (written by the server),
// the T-X plot as PNG and SVG.
"use strict";

import { token, $, picksOf, misfitRows, logLine } from "./common.js";
import { txCanvas, reducedAxisName, shownRanges } from "./tx_plot.js";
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

// The T-X plot as SVG: the branches and the picks in the ranges the plot shows, with a
// frame and its ranges and axis names (the trace picture stays out).
function plotSvg() {
  const view = state.view;
  const { x, y } = shownRanges();
  const s = slowness();
  const W = 900, H = 520, L = 70, T = 20, R = 20, B = 50;
  const px = (v) => (L + (v - x[0]) / (x[1] - x[0]) * (W - L - R)).toFixed(2);
  const py = (v) => (T + (v - y[0]) / (y[1] - y[0]) * (H - T - B)).toFixed(2); // time grows down
  const esc = (t) => String(t).replace(/&/g, "&amp;").replace(/</g, "&lt;");
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}" font-family="sans-serif" font-size="12">`,
    `<clipPath id="frame"><rect x="${L}" y="${T}" width="${W - L - R}" height="${H - T - B}"/></clipPath>`,
    `<rect x="${L}" y="${T}" width="${W - L - R}" height="${H - T - B}" fill="none" stroke="#000"/>`,
    `<g clip-path="url(#frame)">`,
  ];
  for (const b of view.branches) {
    const points = b.x_km.map((xv, i) => `${px(xv)},${py(b.t_s[i] - xv * s)}`).join(" ");
    const dash = b.kind === "reflected" ? ` stroke-dasharray="7 4"` : b.kind === "head" ? ` stroke-dasharray="2 3"` : "";
    parts.push(`<polyline class="branch" data-branch="${esc(b.name)}" points="${points}" fill="none" stroke="${b.colour}" stroke-width="1.5"${dash}/>`);
  }
  for (const p of picksOf(view)) {
    parts.push(`<circle class="pick" cx="${px(p.x_km)}" cy="${py(p.t_s - p.x_km * s)}" r="3" fill="none" stroke="#000"/>`);
  }
  parts.push("</g>");
  parts.push(`<text x="${L}" y="${H - 30}">${x[0].toFixed(2)}</text><text x="${W - R}" y="${H - 30}" text-anchor="end">${x[1].toFixed(2)}</text>`);
  parts.push(`<text x="${(L + W - R) / 2}" y="${H - 10}" text-anchor="middle">offset (km)</text>`);
  parts.push(`<text x="${L - 6}" y="${T + 10}" text-anchor="end">${y[0].toFixed(2)}</text><text x="${L - 6}" y="${H - B}" text-anchor="end">${y[1].toFixed(2)}</text>`);
  parts.push(`<text transform="translate(16 ${(T + H - B) / 2}) rotate(-90)" text-anchor="middle">${esc(reducedAxisName(view))}</text>`);
  parts.push("</svg>");
  return parts.join("\n") + "\n";
}

async function fromServer(path, name) {
  const reply = await fetch(path, { headers: { "X-Raykite-Token": token } });
  if (reply.ok) {
    download(name, await reply.blob());
  } else {
    const answer = await reply.json().catch(() => ({ error: reply.statusText }));
    logLine(`${name}: ${answer.error}`, "refused");
  }
}

// The figure for print, drawn by the server for the plot's present ranges, reduction and
// units, with the traces as the page shows them.
function figureQuery() {
  const { x, y } = shownRanges();
  const q = { token, xmin: x[0], xmax: x[1], top: y[0], bottom: y[1], slowness: slowness(),
              units: units().offset, size: $("figure-size").value };
  const traces = state.view.state.panel && $("curves-toggle") ? checkedTraceSettings(state.view) : null;
  if (traces) Object.assign(q, traces);
  return new URLSearchParams(q);
}

const modelText = (format, name) => fromServer("/api/model?format=" + format, name);

const exports = [
  ["branches.csv", () => download("branches.csv", new Blob([branchesCsv()], { type: "text/csv" }))],
  ["raykite points.csv", () => fromServer("/api/points.csv", "raykite-points.csv")],
  ["misfit.csv", () => download("misfit.csv", new Blob([misfitCsv()], { type: "text/csv" }))],
  ["residuals.csv", () => download("residuals.csv", new Blob([residualsCsv()], { type: "text/csv" }))],
  ["model.nd", () => modelText("nd", "model.nd")],
  ["model.csv", () => modelText("csv", "model.csv")],
  ["model table", () => modelText("table", "model.txt")],
  ["plot.png", () => txCanvas() && txCanvas().toBlob((blob) => download("raykite-tx.png", blob), "image/png")],
  ["plot.svg", () => download("raykite-tx.svg", new Blob([plotSvg()], { type: "image/svg+xml" }))],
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
