// The history of models raykite held (every front end's edits) and of the page's pick edits,
// with undo and redo run by the server: for a model it posts the commands that give back the
// earlier model and reports whether raykite then holds exactly that model; for a pick edit
// it takes the picks table back (the pick editor follows).
"use strict";

import { callApi, $, logLine } from "./common.js";
import { announce, onAnnounced } from "./store.js";

let busy = false;
// The history last drawn: the view that follows an undo may arrive before its reply, so the
// buttons are set again from it once the reply is in.
let shown = null;

function offerButtons() {
  if (busy || !shown) return;
  $("undo").disabled = shown.cursor === 0;
  $("redo").disabled = shown.cursor + 1 >= shown.entries.length;
}

async function restore(direction) {
  if (busy) return;
  busy = true;
  $("undo").disabled = $("redo").disabled = true;
  try {
    const { ok, answer } = await callApi("POST", "/api/" + direction, {});
    if (!ok) {
      logLine(`${direction}: ${answer.error}`, "refused");
    } else if (answer.kind === "picks") {
      logLine(`${direction}: ${answer.command}`, "command-line");
    } else if (answer.exact) {
      logLine(`${direction}: raykite holds the model of state ${answer.sequence} exactly`, "command-line");
    } else {
      logLine(`${direction}: not exactly the model of state ${answer.sequence}`, "refused");
      for (const line of [...answer.inexact, ...answer.differences]) logLine("  " + line, "refused");
    }
  } finally {
    busy = false;
    offerButtons();
  }
}

export function buildHistory() {
  // Another gather of a survey: its own history, numbered afresh.
  onAnnounced("project", () => { shown = null; });
  $("undo").addEventListener("click", () => restore("undo"));
  $("redo").addEventListener("click", () => restore("redo"));
}

// A history from a view or from the server's news of it; an older one than shown is passed
// over (a view made before a pick edit may arrive after it).
export function drawHistory(h) {
  if (shown && h.version < shown.version) return;
  const list = $("history");
  list.replaceChildren();
  h.entries.forEach((e, i) => {
    const item = document.createElement("li");
    item.dataset.sequence = e.sequence;
    item.textContent = i === 0 ? `state ${e.sequence}: start` :
      e.kind === "picks" ? `picks: ${e.command}` :
      `state ${e.sequence}: ${e.command || "?"} (layer ${e.layers.join(", ")})`;
    if (i === h.cursor) item.className = "current";
    list.append(item);
  });
  shown = h;
  offerButtons();
  announce("history", h);
}
