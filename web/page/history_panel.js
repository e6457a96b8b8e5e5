// The history of models raykite held (every front end's edits), with undo and redo run by
// the server: it posts the commands that give back the earlier model and reports whether
// raykite then holds exactly that model.
"use strict";

import { callApi, $, logLine } from "./common.js";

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
  $("undo").addEventListener("click", () => restore("undo"));
  $("redo").addEventListener("click", () => restore("redo"));
}

export function drawHistory(view) {
  const h = view.history;
  const list = $("history");
  list.replaceChildren();
  h.entries.forEach((e, i) => {
    const item = document.createElement("li");
    item.dataset.sequence = e.sequence;
    item.textContent = i === 0 ? `state ${e.sequence}: start` :
      `state ${e.sequence}: ${e.command || "?"} (layer ${e.layers.join(", ")})`;
    if (i === h.cursor) item.className = "current";
    list.append(item);
  });
  shown = h;
  offerButtons();
}
