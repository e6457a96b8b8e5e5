// The Fit button: the server fits the chosen layers and parameters of the live model to the
// session's picks on its own thread, the page shows the report (misfit before and after per
// branch, every change with its standard error, the commands that would be posted) and the
// values are posted only when the user accepts; refusing posts nothing.
"use strict";

import { callApi, $, logLine } from "./common.js";

let shown = null;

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

const ms = (s) => (s * 1000).toFixed(1);

function misfitRows(report) {
  const after = new Map(report.after.branches.map((b) => [b.branch, b]));
  const names = [...new Set([...report.before.branches.map((b) => b.branch), ...after.keys()])];
  const before = new Map(report.before.branches.map((b) => [b.branch, b]));
  const rows = names.map((n) => {
    const b = before.get(n), a = after.get(n);
    return [n, b ? b.picks : 0, b ? ms(b.rms_s) : "", a ? a.picks : 0, a ? ms(a.rms_s) : ""];
  });
  rows.push(["all", report.before.matched, ms(report.before.rms_s), report.after.matched, ms(report.after.rms_s)]);
  return rows;
}

function showReport(fit) {
  const r = fit.report;
  const box = $("fit-report");
  box.replaceChildren();
  const head = document.createElement("div");
  head.textContent = `${fit.picks} picks · ${r.rounds} rounds · ${fit.seconds.toFixed(2)} s · ${r.stop_reason}`;
  box.append(head);
  box.append(table("fit-misfit", ["branch", "picks", "rms ms", "picks after", "rms ms after"], misfitRows(r)));
  box.append(table("fit-changes", ["layer", "param", "start", "end", "change", "± std err", "unit"],
    r.parameters.map((p) => [p.layer, p.param, p.start.toFixed(4), p.end.toFixed(4),
      (p.change >= 0 ? "+" : "") + p.change.toFixed(4),
      p.scaled_standard_error.toFixed(4) + (p.at_bound ? " (at bound)" : ""), p.unit])));
  const posts = document.createElement("div");
  posts.className = "hint";
  posts.textContent = fit.commands.length ? "accepting posts: " + fit.commands.join("; ") : "nothing to post";
  box.append(posts);
  for (const miss of fit.misses) {
    const line = document.createElement("div");
    line.className = "hint";
    line.textContent = miss;
    box.append(line);
  }
}

function offer(fit) {
  shown = fit && fit.state === "done" ? fit.id : null;
  $("fit-accept").disabled = $("fit-refuse").disabled = shown === null;
}

async function follow(id) {
  for (;;) {
    const { ok, answer } = await callApi("GET", "/api/fit");
    if (!ok || answer.id !== id) {
      logLine(`fit: ${answer.error || "another fit took its place"}`, "refused");
      break;
    }
    if (answer.state !== "running") {
      window.raykite.fit.state = answer.state;
      window.raykite.fit.seconds = answer.seconds;
      if (answer.state === "done") {
        showReport(answer);
        window.raykite.fit.shownAt = Date.now();
        logLine(`fit ${id}: rms ${ms(answer.report.before.rms_s)} -> ${ms(answer.report.after.rms_s)} ms; accept to post`, "command-line");
      } else {
        $("fit-report").textContent = answer.error || answer.state;
        logLine(`fit ${id}: ${answer.error || answer.state}`, "refused");
      }
      offer(answer);
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  $("fit").disabled = false;
}

async function startFit() {
  const params = ["vt", "vb", "dz"].filter((p) => $("fit-" + p).checked).join(",");
  const body = { params };
  if ($("fit-layers").value.trim() !== "") body.layers = $("fit-layers").value.trim();
  offer(null);
  $("fit").disabled = true;
  $("fit-report").textContent = "fitting…";
  const { ok, answer } = await callApi("POST", "/api/fit", body);
  if (!ok) {
    $("fit-report").textContent = answer.error;
    logLine(`fit: ${answer.error}`, "refused");
    $("fit").disabled = false;
    return;
  }
  window.raykite.fit = { id: answer.id, state: "running", shownAt: 0, acceptedAt: 0, postedAt: 0 };
  follow(answer.id);
}

async function accept() {
  const id = shown;
  offer(null);
  window.raykite.fit.acceptedAt = Date.now();
  const { ok, answer } = await callApi("POST", "/api/fit/accept", { id });
  if (!ok) {
    logLine(`fit ${id}: ${answer.error}`, "refused");
    return;
  }
  window.raykite.fit.state = "accepted";
  window.raykite.fit.postedAt = Date.now();
  window.raykite.fit.postedSequence = answer.sequence;
  logLine(`fit ${id} posted: ${answer.posted.join("; ") || "nothing to post"}`, "command-line");
  for (const line of answer.refusal || []) logLine("  " + line, "refused");
  for (const line of answer.not_as_posted) logLine("  warning: " + line, "refused");
}

async function refuse() {
  const id = shown;
  offer(null);
  const { ok, answer } = await callApi("POST", "/api/fit/refuse", { id });
  window.raykite.fit.state = ok ? "refused" : window.raykite.fit.state;
  logLine(ok ? `fit ${id} refused; nothing posted` : `fit ${id}: ${answer.error}`, ok ? "command-line" : "refused");
  $("fit-report").replaceChildren();
}

export function buildFit() {
  // What tests and benchmarks read: the fit shown, how long the server fitted, when its report
// was shown and its values posted (ms since 1970) and the state raykite then wrote.
  window.raykite.fit = { id: 0, state: "none", shownAt: 0, acceptedAt: 0, postedAt: 0 };
  $("fit").addEventListener("click", startFit);
  $("fit-accept").addEventListener("click", accept);
  $("fit-refuse").addEventListener("click", refuse);
}
