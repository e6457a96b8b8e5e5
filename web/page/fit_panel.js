// The Fit button: the server fits the chosen layers and parameters of the live model to the
// session's picks (matched by the project's phase map) on its own thread and tells the page
// through its event stream; the page shows the report (misfit before and after per branch,
// every change with its standard error, the commands that would be posted) and posts the
// values only when the user accepts. Accept is offered only when there is something to
// post; a report whose start model is no longer raykite's (an edit or an undo came after)
// is marked stale and cannot be accepted.
"use strict";

import { callApi, $, logLine } from "./common.js";
import { state, update, announce, onAnnounced } from "./store.js";
import { msText } from "./units.js";
import { correlationGrid, heatMap } from "./fit_tradeoffs.js";

let waitingFor = 0;   // the fit this page started and waits for
let shownModel = "";  // the model the report shown was fitted from

function cells(row, texts, header) {
  for (const text of texts) {
    const cell = document.createElement(header ? "th" : "td");
    cell.textContent = text;
    row.append(cell);
  }
}

function table(id, headers, rows) {
  const t = document.createElement("table");
  t.id = id;
  cells(t.createTHead().insertRow(), headers, true);
  const body = t.createTBody();
  for (const r of rows) cells(body.insertRow(), r, false);
  return t;
}

function misfitRows(report) {
  const after = new Map(report.after.branches.map((b) => [b.branch, b]));
  const names = [...new Set([...report.before.branches.map((b) => b.branch), ...after.keys()])];
  const before = new Map(report.before.branches.map((b) => [b.branch, b]));
  const rows = names.map((n) => {
    const b = before.get(n), a = after.get(n);
    return [n, b ? b.picks : 0, b ? msText(b.rms_s) : "", a ? a.picks : 0, a ? msText(a.rms_s) : ""];
  });
  rows.push(["all", report.before.matched, msText(report.before.rms_s), report.after.matched, msText(report.after.rms_s)]);
  return rows;
}

const signed = (v) => (v >= 0 ? "+" : "") + v.toFixed(4);

function showReport(fit) {
  const r = fit.report;
  const box = $("fit-report");
  box.replaceChildren();
  box.classList.remove("stale");
  const head = document.createElement("div");
  head.textContent = `${fit.picks} picks · ${r.rounds} rounds · ${fit.seconds.toFixed(2)} s · ${r.stop_reason}`;
  box.append(head);
  const scroll = document.createElement("div");
  scroll.className = "fit-tables";
  scroll.append(table("fit-misfit", ["branch", "picks", "rms ms", "after", "rms ms"], misfitRows(r)));
  const atBound = r.parameters.some((p) => p.at_bound);
  scroll.append(table("fit-changes", ["layer", "", "start", "end", "change", "± err", "unit"],
    r.parameters.map((p) => [p.layer, p.param, p.start.toFixed(4), p.end.toFixed(4), signed(p.change),
      p.scaled_standard_error.toFixed(4) + (p.at_bound ? "*" : ""), p.unit])));
  box.append(scroll);
  if (atBound) {
    const note = document.createElement("div");
    note.className = "hint";
    note.textContent = "* at its bound: the error is not a measure of the fit";
    box.append(note);
  }
  if (r.parameters.length > 1) box.append(correlationGrid(r, box.clientWidth || 340));
  if (r.chi2_map) box.append(heatMap(r.chi2_map, box.clientWidth || 340));
  const resolution = document.createElement("div");
  resolution.className = "hint";
  resolution.id = "fit-resolution";
  resolution.textContent = "resolution: " + r.parameters.map((p) => `${p.layer}.${p.param} ${p.resolution.toFixed(2)}`).join(", ");
  box.append(resolution);
  offerPair(r);
  const posts = document.createElement("div");
  posts.className = "hint";
  posts.id = "fit-posts";
  posts.textContent = fit.commands.length ? "accepting posts: " + fit.commands.join("; ")
    : "the fit changes nothing raykite's fields hold: nothing to post";
  box.append(posts);
  for (const miss of fit.misses) {
    const line = document.createElement("div");
    line.className = "hint";
    line.textContent = miss;
    box.append(line);
  }
}

// The pair of the chi2 map: the fitted (not held) values of the last report; a choice is kept
// while the new report still fits both.
function offerPair(report) {
  const names = report.parameters.filter((p) => !p.held).map((p) => `${p.layer}.${p.param}`);
  for (const id of ["fit-map-x", "fit-map-y"]) {
    const select = $(id);
    const kept = select.value;
    select.replaceChildren(new Option("—", ""), ...names.map((n) => new Option(n, n)));
    select.value = names.includes(kept) ? kept : "";
  }
}

// The constraint entries, one a line, and the map of the chosen pair.
function constraintTexts() {
  const texts = $("fit-constraints").value.split("\n").map((t) => t.trim()).filter((t) => t !== "");
  const x = $("fit-map-x").value, y = $("fit-map-y").value;
  if (x && y && x !== y) texts.push(`map=${x},${y}`);
  return texts;
}

const modelKey = (view) => JSON.stringify(view.state.model);

// Accept only a finished fit of raykite's present model that posts something.
function offer() {
  const fit = state.fit;
  const fresh = fit.state === "done" && !fit.stale;
  $("fit-accept").disabled = !(fresh && fit.report && fit.report.commands.length > 0);
  $("fit-refuse").disabled = fit.state !== "done";
}

// The fit's status from the event stream.
export function fitNews(status) {
  if (status.id !== waitingFor || status.state === "running" || status.state === "none") return;
  waitingFor = 0;
  $("fit").disabled = false;
  announce("fit-finished", status);
  if (status.state === "done") {
    shownModel = state.view ? modelKey(state.view) : "";
    update({ fit: { id: status.id, state: "done", report: status, stale: false } });
    showReport(status);
    logLine(`fit ${status.id}: rms ${msText(status.report.before.rms_s)} -> ${msText(status.report.after.rms_s)} ms; ` +
            (status.commands.length ? "accept to post" : "nothing to post"), "command-line");
  } else {
    update({ fit: { id: status.id, state: status.state, report: null, stale: false } });
    $("fit-report").textContent = status.error || status.state;
    logLine(`fit ${status.id}: ${status.error || status.state}`, "refused");
  }
  offer();
}

// A new view: a report of another model than raykite's now is stale.
export function viewForFit(view) {
  const fit = state.fit;
  if (fit.state !== "done" || fit.stale || modelKey(view) === shownModel) return;
  update({ fit: { ...fit, stale: true } });
  $("fit-report").classList.add("stale");
  const note = document.createElement("div");
  note.className = "why";
  note.textContent = "stale: raykite's model changed since this fit; fit again";
  $("fit-report").prepend(note);
  offer();
}

function layersProblem(text) {
  if (text === "") return "";
  const n = state.view ? state.view.state.model.nl : 0;
  for (const item of text.split(",")) {
    const t = item.trim();
    if (!/^\d+$/.test(t)) return `layers: "${t}" is not a layer number`;
    if (Number(t) < 1 || Number(t) > n) return `layers: ${t} is not one of the ${n} layers`;
  }
  return "";
}

async function startFit() {
  const params = ["vt", "vb", "dz"].filter((p) => $("fit-" + p).checked).join(",");
  const layers = $("fit-layers").value.trim();
  let problem = layersProblem(layers);
  if (!problem && !params) problem = "choose at least one of vt, vb, dz";
  $("fit-layers").classList.toggle("refused", problem !== "");
  $("fit-layers-why").textContent = problem;
  $("fit-constraints").classList.remove("refused");
  $("fit-constraints-why").textContent = "";
  if (problem) return;
  const body = { params };
  if (layers !== "") body.layers = layers;
  const constraints = constraintTexts();
  if (constraints.length) body.constraints = constraints;
  update({ fit: { id: 0, state: "running", report: null, stale: false } });
  offer();
  $("fit").disabled = true;
  $("fit-report").classList.remove("stale");
  $("fit-report").textContent = "fitting…";
  const { ok, answer } = await callApi("POST", "/api/fit", body);
  if (!ok) {
    // The server's refusal line; with constraints given it is shown beside their field.
    if (constraints.length) {
      $("fit-constraints").classList.add("refused");
      $("fit-constraints-why").textContent = answer.error;
      $("fit-report").textContent = "";
    } else {
      $("fit-report").textContent = answer.error;
    }
    logLine(`fit: ${answer.error}`, "refused");
    $("fit").disabled = false;
    update({ fit: { id: 0, state: "none", report: null, stale: false } });
    return;
  }
  waitingFor = answer.id;
  announce("fit-started", { id: answer.id });
  // The news may have come before the reply.
  const { answer: now } = await callApi("GET", "/api/fit");
  if (now && now.id === answer.id) fitNews(now);
}

async function accept() {
  const id = state.fit.id;
  update({ fit: { ...state.fit, state: "accepting" } });
  offer();
  announce("fit-accepting", { id });
  const { ok, answer } = await callApi("POST", "/api/fit/accept", { id });
  if (!ok) {
    logLine(`fit ${id}: ${answer.error}`, "refused");
    return;
  }
  update({ fit: { ...state.fit, state: "accepted" } });
  shownModel = "";
  announce("fit-posted", { id, sequence: answer.sequence });
  logLine(`fit ${id} posted: ${answer.posted.join("; ") || "nothing to post"}`, "command-line");
  for (const line of answer.refusal || []) logLine("  " + line, "refused");
  for (const line of answer.not_as_posted) logLine("  warning: " + line, "refused");
  $("fit-report").replaceChildren();
}

async function refuse() {
  const id = state.fit.id;
  const { ok, answer } = await callApi("POST", "/api/fit/refuse", { id });
  if (ok) {
    update({ fit: { id, state: "refused", report: null, stale: false } });
    announce("fit-refused", { id });
  }
  logLine(ok ? `fit ${id} refused; nothing posted` : `fit ${id}: ${answer.error}`, ok ? "command-line" : "refused");
  $("fit-report").replaceChildren();
  offer();
}

export function buildFit() {
  // Another gather: its fits are its own.
  onAnnounced("project", () => {
    waitingFor = 0;
    shownModel = "";
    update({ fit: { id: 0, state: "none", report: null, stale: false } });
    $("fit").disabled = false;
    $("fit-report").replaceChildren();
    offer();
  });
  $("fit").addEventListener("click", startFit);
  $("fit-accept").addEventListener("click", accept);
  $("fit-refuse").addEventListener("click", refuse);
}
