// Picking on the traces. With "edit picks" on, a click on the T-X plot sets the pick of the
// chosen phase code on the trace under it (the offset snapped to the trace; the time at the
// click or, with Alt held, at the onset the automatic picker finds within 10 ms), or moves
// the pick that trace already has; dragging up or down from it sets its uncertainty. Delete
// (the key or the button) removes the pick last touched. Picks of other codes are shown but
// stay where they are. Each edit is one step of the picks' own history, which undo and redo
// walk exactly; "save picks" replaces the picks file whole, after which raykite-web starts
// raykite again so that its own picture shows them. Picks the automatic picker made are
// marked automatic until an edit touches them.
"use strict";

import { callApi, $, logLine } from "./common.js";
import { state, announce, onAnnounced, slowness } from "./store.js";

const snapWindowS = 0.01;

let plot = null;
const edit = { picks: null, file: "", past: [], future: [], touched: -1, saved: "" };

function copy(picks) { return JSON.parse(JSON.stringify(picks)); }

function active() { return $("picks-edit").checked && edit.picks !== null; }

function code() { return Math.max(0, Math.round(Number($("pick-code").value) || 0)); }

function panel() { return state.view && state.view.state.panel; }

// The offset of the trace nearest x, or null beyond the panel.
function traceOffset(x) {
  const p = panel();
  if (!p) return x;
  const k = p.trace_spacing_km ? Math.round((x - p.first_offset_km) / p.trace_spacing_km) : 0;
  if (k < 0 || k >= p.ntr) return null;
  return p.first_offset_km + k * p.trace_spacing_km;
}

function sameTrace(a, b) {
  const p = panel();
  const half = p && p.trace_spacing_km ? Math.abs(p.trace_spacing_km) / 2 : 1e-6;
  return Math.abs(a - b) < half;
}

function defaultUncertainty() {
  const p = panel();
  return p ? Math.max(2 * p.dt_s, 0.001) : 0.01;
}

// The picks table, with the undo and redo offered, is announced for the tests.
function publish() {
  announce("picking", { picks: edit.picks, undo: edit.past.length, redo: edit.future.length,
                        touched: edit.touched, saved: edit.saved, reloaded: !!edit.reloaded });
  $("picks-undo").disabled = edit.past.length === 0;
  $("picks-redo").disabled = edit.future.length === 0;
  $("pick-delete").disabled = edit.touched < 0;
  $("picks-save").disabled = edit.picks === null;
  if (plot) plot.redraw(false);
}

// One step of the history: the table before it is kept whole, so undo gives it back exactly.
function step(change) {
  const before = copy(edit.picks);
  if (change() === false) return;
  edit.past.push({ picks: before, touched: edit.touched });
  edit.future = [];
  publish();
}

function walk(from, to) {
  if (from.length === 0) return;
  to.push({ picks: copy(edit.picks), touched: edit.touched });
  const back = from.pop();
  edit.picks = back.picks;
  edit.touched = back.touched;
  publish();
}

async function onsetNear(x, t) {
  const { ok, answer } = await callApi("POST", "/api/autopick", { x_km: x, t_s: t, half_s: snapWindowS });
  if (!ok) { logLine(`snap: ${answer.error}`, "refused"); return null; }
  return answer.onsets.length ? answer.onsets[0] : null;
}

function drawEdited(u) {
  const ctx = u.ctx;
  const d = devicePixelRatio;
  const s = slowness();
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  edit.picks.forEach((p, i) => {
    const mine = p.code === code();
    const colour = !mine ? "#999" : p.automatic ? "#e07b00" : "#c00000";
    const cx = u.valToPos(p.x_km, "x", true);
    const y = (t) => u.valToPos(t - p.x_km * s, "y", true);
    ctx.strokeStyle = ctx.fillStyle = colour;
    ctx.lineWidth = 1.5 * d;
    ctx.beginPath();
    ctx.moveTo(cx, y(p.t_s - p.uncertainty_s)); ctx.lineTo(cx, y(p.t_s + p.uncertainty_s));
    for (const t of [p.t_s - p.uncertainty_s, p.t_s + p.uncertainty_s]) {
      ctx.moveTo(cx - 3 * d, y(t)); ctx.lineTo(cx + 3 * d, y(t));
    }
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(cx, y(p.t_s), (i === edit.touched ? 5 : 3.5) * d, 0, 2 * Math.PI);
    ctx.fill();
  });
  ctx.restore();
}

// Mouse down on the plot while editing: set or move the pick of the chosen code on the
// trace under the pointer; a drag then sets its uncertainty.
function setPick(x, t, automatic) {
  let index = edit.picks.findIndex((p) => p.code === code() && sameTrace(p.x_km, x));
  if (index < 0) {
    edit.picks.push({ x_km: x, t_s: t, uncertainty_s: defaultUncertainty(), code: code(),
                      shot: null, receiver: null, automatic });
    index = edit.picks.length - 1;
  } else {
    Object.assign(edit.picks[index], { t_s: t, automatic });
  }
  edit.touched = index;
  return index;
}

// Mouse down on the plot while editing: set or move the pick of the chosen code on the
// trace under the pointer; a drag then sets its uncertainty. With Alt, the pick goes to the
// picker's onset near the click, in one step.
async function pointerDown(u, e) {
  if (!active() || e.shiftKey || e.button !== 0 || !u.over.contains(e.target)) return;
  // Caught on the way down, so that the plot's zoom box does not start.
  e.stopPropagation();
  e.preventDefault();
  const rect = u.over.getBoundingClientRect();
  const x = traceOffset(u.posToVal(e.clientX - rect.left, "x"));
  if (x === null) return;
  const t = u.posToVal(e.clientY - rect.top, "y") + x * slowness();
  if (e.altKey) {
    const onset = await onsetNear(x, t);
    if (!onset) { logLine("snap: no onset within 10 ms of the click", "refused"); return; }
    step(() => { setPick(x, onset.t_s, false); });
    return;
  }
  const startY = e.clientY;
  const before = { picks: copy(edit.picks), touched: edit.touched };
  const index = setPick(x, t, false);
  publish();
  const move = (m) => {
    if (Math.abs(m.clientY - startY) < 3) return;
    const now = u.over.getBoundingClientRect();
    const tm = u.posToVal(m.clientY - now.top, "y") + x * slowness();
    edit.picks[index].uncertainty_s = Math.max(Math.abs(tm - edit.picks[index].t_s), 1e-6);
    publish();
  };
  const up = () => {
    document.removeEventListener("mousemove", move);
    document.removeEventListener("mouseup", up);
    edit.past.push(before);
    edit.future = [];
    publish();
  };
  document.addEventListener("mousemove", move);
  document.addEventListener("mouseup", up);
}

function removeTouched() {
  if (!active() || edit.touched < 0) return;
  step(() => {
    edit.picks.splice(edit.touched, 1);
    edit.touched = -1;
  });
}

async function autoPick() {
  if (edit.picks === null) return;
  $("picks-auto").disabled = true;
  try {
    const { ok, answer } = await callApi("POST", "/api/autopick", {});
    if (!ok) { logLine(`auto-pick: ${answer.error}`, "refused"); return; }
    step(() => {
      // The chosen code's picks are replaced by the picker's; other codes stay.
      edit.picks = edit.picks.filter((p) => p.code !== code()).concat(answer.onsets.map((o) => (
        { x_km: o.x_km, t_s: o.t_s, uncertainty_s: o.uncertainty_s, code: code(),
          shot: null, receiver: null, automatic: true })));
      edit.touched = -1;
    });
    logLine(`auto-pick: ${answer.onsets.length} picks of code ${code()}`, "command-line");
  } finally {
    $("picks-auto").disabled = false;
  }
}

async function save() {
  $("picks-save").disabled = true;
  edit.reloaded = false;
  const { ok, answer } = await callApi("POST", "/api/picks", { picks: edit.picks });
  if (!ok) {
    logLine(`save picks: ${answer.error}`, "refused");
  } else {
    // The page shows the file as written (its numbers to 8 digits) from now on; the
    // history stays, so that an edit saved can still be taken back.
    const { ok: read, answer: written } = await callApi("GET", "/api/picks");
    if (read) edit.picks = written.picks;
    edit.reloaded = read;
    edit.saved = JSON.stringify(edit.picks);
    const restart = answer.restart_s === null ? answer.note
      : `raykite started again in ${answer.restart_s.toFixed(2)} s`;
    logLine(`saved ${answer.picks} picks in ${answer.written}; ${restart}`, "command-line");
  }
  publish();
}

async function load() {
  const { ok, answer } = await callApi("GET", "/api/picks");
  if (!ok) { logLine(`picks: ${answer.error}`, "refused"); $("picks-edit").checked = false; return; }
  edit.picks = answer.picks;
  edit.file = answer.file;
  edit.saved = JSON.stringify(edit.picks);
  edit.past = [];
  edit.future = [];
  edit.touched = -1;
  publish();
}

export function buildPicking() {
  // Another gather: its own picks file, read when editing is on.
  onAnnounced("project", async () => {
    Object.assign(edit, { picks: null, file: "", past: [], future: [], touched: -1, saved: "" });
    if ($("picks-edit").checked) await load();
    publish();
  });
  $("picks-edit").addEventListener("change", async () => {
    if ($("picks-edit").checked && edit.picks === null) await load();
    publish();
  });
  $("pick-code").addEventListener("change", publish);
  $("picks-undo").addEventListener("click", () => walk(edit.past, edit.future));
  $("picks-redo").addEventListener("click", () => walk(edit.future, edit.past));
  $("pick-delete").addEventListener("click", removeTouched);
  $("picks-auto").addEventListener("click", autoPick);
  $("picks-save").addEventListener("click", save);
  document.addEventListener("keydown", (e) => {
    if (!active() || e.target.tagName === "INPUT" || e.target.tagName === "SELECT") return;
    if (e.key === "Delete" || e.key === "Backspace") { e.preventDefault(); removeTouched(); }
  });
  publish();
}

// The plot's layer of edited picks: drawn instead of the view's picks while editing.
export const pickLayer = {
  active,
  draw: drawEdited,
  attach(u) {
    plot = u;
    u.root.addEventListener("mousedown", (e) => pointerDown(u, e), true);
  },
};
