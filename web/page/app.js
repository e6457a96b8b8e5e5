// The raykite page: the live view pushed by raykite-web into the page's one state store,
// drawn by the page's parts whenever it or the user's view settings change.
"use strict";

import { token, $ } from "./common.js";
import { state, update, subscribe, announce, settingsOf } from "./store.js";
import { loadCommands, logCommand } from "./commands.js";
import { drawTx, followWindow, redrawTx } from "./tx_plot.js";
import { buildExports } from "./exports.js";
import { drawModel } from "./model_panel.js";
import { drawMisfit } from "./misfit_panel.js";
import { buildHistory, drawHistory } from "./history_panel.js";
import { buildFit, fitNews, viewForFit } from "./fit_panel.js";
import { buildPhaseMap, drawPhaseMap } from "./phase_map_panel.js";
import { buildPicking } from "./pick_editor.js";
import { buildEnsemble, drawEnsembleModel, ensembleNews } from "./ensemble_panel.js";
import { buildSurvey } from "./survey_panel.js";

function drawAll() {
  const view = state.view;
  if (!view) return;
  const s = view.state;
  $("status").textContent = s.ended ? "raykite has ended" : `state ${s.sequence} · layer ${s.current_layer} of ${s.model.nl}`;
  $("view-error").textContent = view.error || "";
  $("status").classList.toggle("stale", s.ended);
  $("project").textContent = s.project_dir;
  drawModel(view);
  drawEnsembleModel();
  drawMisfit(view);
  drawHistory(view.history);
  drawPhaseMap(view);
  drawTx();
}

function received(view) {
  const before = state.view;
  if (!before || before.state.project_dir !== view.state.project_dir) {
    // Another gather of a survey: what the parts kept of the last one goes first.
    if (before) announce("project", view);
    // The view settings the user kept for this project.
    const kept = settingsOf(view);
    $("units").value = kept.units;
    $("vred").value = kept.vredKmps === null ? "" : String(kept.vredKmps);
    update({ view, selectedPick: null, ...kept });
  } else {
    update({ view });
  }
  if ($("image-clip").value === "") $("image-clip").value = view.state.clip > 0 ? Number(view.state.clip.toPrecision(4)) : 1;
  logCommand(view.state);
  viewForFit(view);
  announce("view", view);
}

function reductionTyped() {
  const text = $("vred").value.trim();
  let problem = "";
  let value = null;
  if (text !== "") {
    value = Number(text);
    if (!/^[+]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text) || !Number.isFinite(value)) {
      problem = `reduction: "${text}" is not a velocity in km/s`;
    } else if (value > 0 && value < 0.01) {
      problem = `reduction: ${text} km/s is below 0.01 km/s`;
    }
  }
  $("vred").classList.toggle("refused", problem !== "");
  $("vred-why").textContent = problem;
  if (!problem) update({ vredKmps: value });
}

async function start() {
  // The tests' and benchmarks' hooks, only when they ask for them.
  if (window.raykiteTestHooks) await import("./test_hooks.js");
  subscribe((changed) => {
    if (changed.has("view") || changed.has("units") || changed.has("vredKmps")) drawAll();
  });
  await loadCommands();
  buildExports();
  buildHistory();
  buildFit();
  buildPhaseMap();
  buildPicking();
  buildEnsemble();
  await buildSurvey(connect);
  for (const id of ["fan-toggle", "ghost-toggle", "curves-toggle", "picks-toggle"]) {
    $(id).addEventListener("change", () => state.view && drawTx());
  }
  for (const id of ["image-clip", "image-gain", "image-window", "image-n"]) {
    $(id).addEventListener("change", redrawTx);
  }
  $("units").addEventListener("change", () => update({ units: $("units").value }));
  $("vred").addEventListener("change", reductionTyped);
  $("view-reset").addEventListener("click", () => followWindow(true));
  window.addEventListener("resize", () => state.view && drawTx());
  connect();
}

// The event stream of the server; a survey's switch of gather closes it while raykite-web
// serves the next gather, and connects again.
let events = null;
function connect(on = true) {
  if (events) events.close();
  events = null;
  if (!on) return;
  events = new EventSource("/api/events?token=" + encodeURIComponent(token));
  events.addEventListener("view", (e) => received(JSON.parse(e.data)));
  events.addEventListener("fit", (e) => fitNews(JSON.parse(e.data)));
  events.addEventListener("ensemble", (e) => ensembleNews(JSON.parse(e.data)));
  events.addEventListener("history", (e) => drawHistory(JSON.parse(e.data)));
  events.onerror = () => $("status").classList.add("stale");
}

start();
