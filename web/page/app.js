// The raykite page: the live view pushed by raykite-web, drawn by the page's parts.
"use strict";

import { token, $ } from "./common.js";
import { loadCommands, logCommand } from "./commands.js";
import { drawTx, followWindow, redrawTx, showGhosts } from "./tx_plot.js";
import { buildExports, setExportView } from "./exports.js";
import { drawModel } from "./model_panel.js";
import { drawMisfit } from "./misfit_panel.js";
import { buildHistory, drawHistory } from "./history_panel.js";
import { buildFit } from "./fit_panel.js";
import { buildPicking, setPickingView } from "./pick_editor.js";

// What tests and benchmarks read: the sequence of the state last drawn, when it was first
// drawn (ms since 1970, to compare with other processes' clocks), the ranges the T-X plot
// shows, and the last view.
window.raykite = { drawnSequence: -1, drawnAt: 0, view: null };

function show(view) {
  window.raykite.view = view;
  const s = view.state;
  $("status").textContent = s.ended ? "raykite has ended" : `state ${s.sequence} · layer ${s.current_layer} of ${s.model.nl}`;
  $("view-error").textContent = view.error || "";
  $("status").classList.toggle("stale", s.ended);
  $("project").textContent = s.project_dir;
  if ($("image-clip").value === "") $("image-clip").value = s.clip > 0 ? Number(s.clip.toPrecision(4)) : 1;
  drawModel(view);
  drawMisfit(view);
  drawHistory(view);
  logCommand(s);
  setPickingView(view);
  drawTx(view);
  setExportView(view);
}

async function start() {
  await loadCommands();
  buildExports();
  buildHistory();
  buildFit();
  buildPicking();
  for (const id of ["ghost-toggle", "curves-toggle", "picks-toggle"]) $(id).addEventListener("change", showGhosts);
  for (const id of ["image-clip", "image-gain", "image-window", "image-n"]) {
    $(id).addEventListener("change", redrawTx);
  }
  $("view-reset").addEventListener("click", () => followWindow(true));
  const events = new EventSource("/api/events?token=" + encodeURIComponent(token));
  events.addEventListener("view", (e) => show(JSON.parse(e.data)));
  events.onerror = () => $("status").classList.add("stale");
}

start();
