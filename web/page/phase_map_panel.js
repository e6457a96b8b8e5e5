// The project's phase map in the page: a row per phase code of the picks (or of the map),
// each with its branches, "nearest" or "first"; checked against the branch names before it
// is set, a refusal said beside the table; the server writes the project's file and the view
// that follows shows the new matching.
"use strict";

import { callApi, $, logLine } from "./common.js";

const branchName = /^(direct|(turn|refl|head)-([1-9]|1\d|2[0-4]))$/;

let shownKey = "";

// The problem with a choice as typed, "" when it reads.
export function choiceProblem(code, text) {
  const t = text.trim();
  if (t === "nearest" || t === "first") return "";
  if (t === "") return `code ${code}: give branch names, nearest or first`;
  for (const item of t.split(",")) {
    const name = item.trim();
    if (!branchName.test(name)) return `code ${code}: "${name}" is no branch name (direct, turn-N, refl-N, head-N) nor nearest or first`;
  }
  return "";
}

export function drawPhaseMap(view) {
  const body = $("phase-map").tBodies[0];
  const codes = view.phase_map ? view.phase_map.codes : [];
  const key = JSON.stringify(codes);
  if (key === shownKey) return; // keep what the user is typing
  shownKey = key;
  body.replaceChildren();
  for (const c of codes) {
    const row = body.insertRow();
    row.dataset.code = c.code;
    row.insertCell().textContent = c.code;
    row.insertCell().textContent = c.picks;
    const input = document.createElement("input");
    input.value = c.choice;
    input.size = 22;
    input.id = "phase-" + c.code;
    input.setAttribute("list", "branch-names");
    input.addEventListener("input", () => input.classList.remove("refused"));
    row.insertCell().append(input);
  }
  $("phase-why").textContent = view.phase_map && view.phase_map.error ? view.phase_map.error : "";
  let names = $("branch-names");
  if (!names) {
    names = document.createElement("datalist");
    names.id = "branch-names";
    document.body.append(names);
  }
  names.replaceChildren(...["nearest", "first", ...view.branches.map((b) => b.name)].map((n) => {
    const o = document.createElement("option");
    o.value = n;
    return o;
  }));
}

async function send(codes) {
  const { ok, answer } = await callApi("POST", "/api/phase-map", { codes });
  if (!ok) {
    $("phase-why").textContent = answer.error;
    logLine(`phase map: ${answer.error}`, "refused");
    return;
  }
  const text = Object.entries(answer.codes).map(([c, b]) => `${c}=${b}`).join(" ");
  logLine(`phase map set: ${text || "none (every pick takes the nearest branch)"}`, "command-line");
}

function setFromTable() {
  const codes = {};
  let problem = "";
  for (const row of $("phase-map").tBodies[0].rows) {
    const input = row.querySelector("input");
    const p = choiceProblem(row.dataset.code, input.value);
    input.classList.toggle("refused", p !== "");
    if (p && !problem) problem = p;
    codes[row.dataset.code] = input.value.trim();
  }
  $("phase-why").textContent = problem ? problem + " (nothing was set)" : "";
  if (!problem) send(codes);
}

export function buildPhaseMap() {
  $("phase-set").addEventListener("click", setFromTable);
  $("phase-clear").addEventListener("click", () => send({}));
}
