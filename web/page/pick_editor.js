// Picking on the traces. With "edit picks" on, a click on the T-X plot sets the pick of the
// chosen phase code on the trace under it (the offset snapped to the trace; the time at the
// click or, with Alt held, at the onset the automatic picker finds within 10 ms), or moves
// the pick that trace already has; a click on the pick's own marker only selects it.
// Dragging up or down from it sets its uncertainty. Delete (the key or the button) removes
// the pick last touched. Picks of other codes are shown but stay where they are. Each edit
// is posted to raykite-web as an entry of the one history, beside the model's edits, which
// the history's undo and redo walk; the table shown is the one at the history's cursor.
// "save picks" replaces the picks file whole with it, after which raykite-web starts raykite
// again so that its own picture shows them. Picks the automatic picker made are marked
// automatic until an edit touches them.
"use strict";

import { callApi, $, logLine } from "./common.js";
import { state, announce, onAnnounced, slowness } from "./store.js";

const snapWindowS = 0.01;

let plot = null;
// The table shown, its number in the history, the pick last touched, the table the file
// holds (as JSON text, once known), and the edits posted and not yet answered.
const edit = { picks: null, id: null, file: "", touched: -1, saved: "", posting: 0, stations: null };
// The newest history heard of, to follow another page's edit that came while one was posted.
let heard = null;

function copy(picks) { return JSON.parse(JSON.stringify(picks)); }

function active() { return $("picks-edit").checked && edit.picks !== null; }

function code() { return Math.max(0, Math.round(Number($("pick-code").value) || 0)); }

function panel() { return state.view && state.view.state.panel; }

// The number of the trace nearest x in the panel, or null beyond it.
function traceIndex(x) {
  const p = panel();
  if (!p) return null;
  const k = p.trace_spacing_km ? Math.round((x - p.first_offset_km) / p.trace_spacing_km) : 0;
  return k < 0 || k >= p.ntr ? null : k;
}

// The offset of the trace nearest x, or null beyond the panel.
function traceOffset(x) {
  const p = panel();
  if (!p) return x;
  const k = traceIndex(x);
  return k === null ? null : p.first_offset_km + k * p.trace_spacing_km;
}

// The shot and receiver numbers of the trace at x, where the import kept them.
function stationsAt(x) {
  const k = traceIndex(x);
  const s = edit.stations && k !== null ? edit.stations[k] : null;
  return s ? { shot: s.shot, receiver: s.receiver } : { shot: null, receiver: null };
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

const km = (x) => `${Number(x.toFixed(4))} km`;
const seconds = (t) => `${Number(t.toFixed(5))} s`;

// The picks table, with its number in the history, is announced for the tests.
function publish() {
  announce("picking", { picks: edit.picks, id: edit.id, touched: edit.touched, saved: edit.saved,
                        posting: edit.posting });
  $("pick-delete").disabled = edit.touched < 0;
  $("picks-save").disabled = edit.picks === null || edit.posting > 0;
  if (plot) plot.redraw(false);
}

async function load() {
  const { ok, answer } = await callApi("GET", "/api/picks");
  if (!ok) { logLine(`picks: ${answer.error}`, "refused"); return false; }
  edit.picks = answer.picks;
  edit.id = answer.id;
  edit.file = answer.file;
  edit.stations = answer.stations;
  if (answer.saved) edit.saved = JSON.stringify(answer.picks);
  if (edit.touched >= edit.picks.length) edit.touched = -1;
  publish();
  return true;
}

// A history heard of: its picks are shown once no edit of this page is on its way.
function follow(history) {
  if (!heard || history.version >= heard.version) heard = history;
  if (edit.picks !== null && edit.posting === 0 && heard.picks !== edit.id) load();
}

// One edit: `change` alters the table shown (false: nothing to post); the table is posted
// as an entry of the history and replaced by the one the server keeps (the file's digits).
async function post(command, change) {
  const before = copy(edit.picks);
  if (change() === false) { publish(); return; }
  if (JSON.stringify(before) === JSON.stringify(edit.picks)) { publish(); return; }
  edit.posting += 1;
  publish();
  const { ok, answer } = await callApi("POST", "/api/picks/edit", { picks: edit.picks, command });
  edit.posting -= 1;
  if (!ok) {
    logLine(`${command}: ${answer.error}`, "refused");
    await load();
    return;
  }
  if (edit.posting === 0) {
    edit.picks = answer.picks;
    edit.id = answer.id;
  }
  publish();
  if (heard && heard.version > answer.version) follow(heard);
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

// The pick of the chosen code on the trace at x set to time t, or a new one; its index. A
// pick without stations takes the trace's, where known.
function setPick(x, t, automatic) {
  let index = edit.picks.findIndex((p) => p.code === code() && sameTrace(p.x_km, x));
  if (index < 0) {
    edit.picks.push({ x_km: x, t_s: t, uncertainty_s: defaultUncertainty(), code: code(),
                      ...stationsAt(x), automatic });
    index = edit.picks.length - 1;
  } else {
    const p = edit.picks[index];
    Object.assign(p, { t_s: t, automatic }, p.shot === null && p.receiver === null ? stationsAt(x) : {});
  }
  edit.touched = index;
  return index;
}

// The index of the pick of the chosen code whose marker is within 5 px of the pointer.
function markerAt(u, x, cy) {
  const s = slowness();
  return edit.picks.findIndex((p) => p.code === code() && sameTrace(p.x_km, x) &&
    Math.abs(u.valToPos(p.t_s - p.x_km * s, "y") - cy) <= 5);
}

// Mouse down on the plot while editing: set or move the pick of the chosen code on the
// trace under the pointer, or select it on its marker; a drag then sets its uncertainty.
// With Alt, the pick goes to the picker's onset near the click. Each gesture is one edit.
async function pointerDown(u, e) {
  if (!active() || e.shiftKey || e.button !== 0 || !u.over.contains(e.target)) return;
  // Caught on the way down, so that the plot's zoom box does not start; a field left
  // focused would keep the Delete key from the picks.
  e.stopPropagation();
  e.preventDefault();
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  const rect = u.over.getBoundingClientRect();
  const x = traceOffset(u.posToVal(e.clientX - rect.left, "x"));
  if (x === null) return;
  const cy = e.clientY - rect.top;
  const t = u.posToVal(cy, "y") + x * slowness();
  if (e.altKey) {
    const onset = await onsetNear(x, t);
    if (!onset) { logLine("snap: no onset within 10 ms of the click", "refused"); return; }
    post(`move pick at ${km(x)} to the onset at ${seconds(onset.t_s)}`, () => { setPick(x, onset.t_s, false); });
    return;
  }
  const startY = e.clientY;
  const before = copy(edit.picks);
  const on = markerAt(u, x, cy);
  const made = on < 0 && !edit.picks.some((p) => p.code === code() && sameTrace(p.x_km, x));
  const index = on >= 0 ? on : setPick(x, t, false);
  edit.touched = index;
  const moved = on < 0;
  let dragged = false;
  publish();
  const move = (m) => {
    if (Math.abs(m.clientY - startY) < 3) return;
    dragged = true;
    const now = u.over.getBoundingClientRect();
    const tm = u.posToVal(m.clientY - now.top, "y") + x * slowness();
    Object.assign(edit.picks[index], { uncertainty_s: Math.max(Math.abs(tm - edit.picks[index].t_s), 1e-6),
                                       automatic: false });
    publish();
  };
  const up = () => {
    document.removeEventListener("mousemove", move);
    document.removeEventListener("mouseup", up);
    const p = edit.picks[index];
    const what = made ? `set pick at ${km(p.x_km)}, ${seconds(p.t_s)}`
      : moved ? `move pick at ${km(p.x_km)} to ${seconds(p.t_s)}` : "";
    const command = [what, dragged ? `uncertainty ${seconds(p.uncertainty_s)} at ${km(p.x_km)}` : ""]
      .filter((c) => c).join(", ");
    // The table before the gesture is what the edit is measured from.
    const after = edit.picks;
    edit.picks = before;
    post(command, () => { edit.picks = after; return command !== ""; });
  };
  document.addEventListener("mousemove", move);
  document.addEventListener("mouseup", up);
}

function removeTouched() {
  if (!active() || edit.touched < 0) return;
  const gone = edit.picks[edit.touched];
  post(`delete pick at ${km(gone.x_km)}, ${seconds(gone.t_s)}`, () => {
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
    await post(`auto-pick: ${answer.onsets.length} picks of code ${code()}`, () => {
      // The chosen code's picks are replaced by the picker's; other codes stay.
      edit.picks = edit.picks.filter((p) => p.code !== code()).concat(answer.onsets.map((o) => (
        { x_km: o.x_km, t_s: o.t_s, uncertainty_s: o.uncertainty_s, code: code(),
          ...stationsAt(o.x_km), automatic: true })));
      edit.touched = -1;
    });
    logLine(`auto-pick: ${answer.onsets.length} picks of code ${code()}`, "command-line");
  } finally {
    $("picks-auto").disabled = false;
  }
}

// The table at the history's cursor replaced the file whole.
async function save() {
  $("picks-save").disabled = true;
  const { ok, answer } = await callApi("POST", "/api/picks", {});
  if (!ok) {
    logLine(`save picks: ${answer.error}`, "refused");
  } else {
    await load();
    const restart = answer.restart_s === null ? answer.note
      : `raykite started again in ${answer.restart_s.toFixed(2)} s`;
    logLine(`saved ${answer.picks} picks in ${answer.written}; ${restart}`, "command-line");
  }
  publish();
}

export function buildPicking() {
  // Another gather: its own picks file, read when editing is on.
  onAnnounced("project", async () => {
    Object.assign(edit, { picks: null, id: null, file: "", touched: -1, saved: "", posting: 0, stations: null });
    heard = null;
    if ($("picks-edit").checked) await load();
    publish();
  });
  $("picks-edit").addEventListener("change", async () => {
    if ($("picks-edit").checked && edit.picks === null && !(await load())) $("picks-edit").checked = false;
    publish();
  });
  $("pick-code").addEventListener("change", publish);
  $("pick-delete").addEventListener("click", removeTouched);
  $("picks-auto").addEventListener("click", autoPick);
  $("picks-save").addEventListener("click", save);
  document.addEventListener("keydown", (e) => {
    if (!active() || e.target.tagName === "INPUT" || e.target.tagName === "SELECT") return;
    if (e.key === "Delete" || e.key === "Backspace") { e.preventDefault(); removeTouched(); }
  });
  onAnnounced("history", follow);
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
