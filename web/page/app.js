// The raykite page: the live view pushed by raykite-web, drawn with uPlot, and the commands
// of raykite's command table as controls.
"use strict";

const token = document.querySelector('meta[name="raykite-token"]').content;
const $ = (id) => document.getElementById(id);

// What tests and benchmarks read: the sequence of the state last drawn, when it was first
// drawn (ms since 1970, to compare with other processes' clocks), and the last view.
window.raykite = { drawnSequence: -1, drawnAt: 0, view: null };

let commands = [];
let view = null;        // the last view from the server
let shownWindow = null; // raykite's window the T-X plot last followed
let loggedCommand = null;

// ---------- commands ----------

function checkValue(command, text) {
  const typed = text.trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(typed)) {
    return `${command.name}: "${text}" is not a number`;
  }
  const value = Number(typed);
  const rule = command.rule;
  const unit = command.unit ? " " + command.unit : "";
  if (rule.whole && !Number.isInteger(value)) {
    return `${command.name}: ${typed} is not a whole number${unit}`;
  }
  if (!(value >= rule.min && value <= rule.max)) {
    return `${command.name}: ${typed}${unit} is outside ${rule.min} to ${rule.max}${unit}, the range of its field`;
  }
  return "";
}

function showRefusal(message) {
  $("refusal").textContent = message;
  if (message) logLine(message + " (refused in the page, nothing posted)", "refused");
}

async function post(name, value) {
  const body = value === undefined ? { name } : { name, value };
  showRefusal("");
  try {
    const reply = await fetch("/api/command", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Raykite-Token": token },
      body: JSON.stringify(body),
    });
    if (!reply.ok) {
      const answer = await reply.json().catch(() => ({ error: reply.statusText }));
      $("refusal").textContent = answer.error;
      logLine(answer.error, "refused");
    }
  } catch (error) {
    logLine(`${name}: ${error}`, "refused");
  }
}

function commandNamed(name) {
  return commands.find((c) => c.name === name);
}

function postChecked(command, input) {
  const problem = checkValue(command, input.value);
  input.classList.toggle("refused", problem !== "");
  if (problem) {
    showRefusal(problem);
    return;
  }
  post(command.name, input.value.trim());
}

function button(command, label) {
  const b = document.createElement("button");
  b.textContent = label || command.name;
  b.title = command.summary;
  b.dataset.command = command.name;
  b.addEventListener("click", () => post(command.name));
  return b;
}

function buildControls() {
  const values = $("value-commands");
  for (const command of commands) {
    if (command.rule) {
      const row = document.createElement("div");
      row.className = "command";
      row.title = command.summary;
      const label = document.createElement("label");
      label.textContent = command.name;
      const input = document.createElement("input");
      input.id = "value-" + command.name;
      input.inputMode = "decimal";
      label.htmlFor = input.id;
      input.addEventListener("keydown", (e) => { if (e.key === "Enter") postChecked(command, input); });
      const unit = document.createElement("span");
      unit.textContent = command.unit;
      const set = document.createElement("button");
      set.textContent = "set";
      set.dataset.command = command.name;
      set.addEventListener("click", () => postChecked(command, input));
      row.append(label, input, unit, set);
      values.append(row);
    } else if (/^(pan|zoom|redraw)/.test(command.name)) {
      $("window-commands").append(button(command));
    } else if (/^(save|quit)/.test(command.name)) {
      $("file-commands").append(button(command));
    } else {
      $("step-commands").append(button(command));
    }
  }
}

// ---------- the log pane ----------

function logLine(text, kind) {
  const line = document.createElement("div");
  if (kind) line.className = kind;
  line.textContent = text;
  $("log").append(line);
  $("log").scrollTop = $("log").scrollHeight;
}

function logCommand(state) {
  const c = state.last_command;
  if (!c) return;
  const key = `${c.number} ${c.taken_unix_s}`;
  if (key === loggedCommand) return;
  loggedCommand = key;
  logLine(`> ${c.name || c.number}${c.refused ? "  (refused)" : ""}`, c.refused ? "command-line refused" : "command-line");
  for (const line of c.lines) logLine(line);
}

// ---------- the T-X plot ----------

let tx = null;
let traceImage = { key: "", image: null, pending: "" };

function slowness() { return view ? view.state.reduction_slowness_s_per_km : 0; }

function reduced(xs, ts) {
  const s = slowness();
  return ts.map((t, i) => t - xs[i] * s);
}

function txData() {
  const data = [null];
  for (const c of view.branches) data.push([c.x_km, reduced(c.x_km, c.t_s)]);
  return data;
}

// Turning waves solid, reflections dashed, head waves dotted: one hue per layer.
function dashOf(branch) {
  return branch.kind === "reflected" ? [7, 4] : branch.kind === "head" ? [2, 3] : [];
}

function txSeries() {
  const series = [{}];
  for (const c of view.branches) {
    series.push({ label: c.name, stroke: c.colour, width: 2, points: { show: false }, dash: dashOf(c),
                  facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] });
  }
  return series;
}

// Blue early, red late, full colour at the pick's uncertainty or 25 ms, whichever is less;
// gray for a pick no branch reaches.
function residualColour(r, uncertainty) {
  if (r === null) return "#888";
  const limit = Math.min(uncertainty || 0.025, 0.025);
  const f = Math.max(-1, Math.min(1, r / limit));
  const strong = Math.round(60 + 150 * Math.abs(f));
  const weak = Math.round(200 - 150 * Math.abs(f));
  return f >= 0 ? `rgb(${strong + 40},${weak},${weak})` : `rgb(${weak},${weak},${strong + 40})`;
}

function drawPicks(u) {
  if (!view) return;
  const ctx = u.ctx;
  const s = slowness();
  const d = devicePixelRatio;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  for (const p of view.picks) {
    const cx = u.valToPos(p.x_km, "x", true);
    const cy = u.valToPos(p.t_s - p.x_km * s, "y", true);
    const colour = residualColour(p.residual_s, p.uncertainty_s);
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 1.5 * d;
    if (p.uncertainty_s) {
      const y0 = u.valToPos(p.t_s - p.uncertainty_s - p.x_km * s, "y", true);
      const y1 = u.valToPos(p.t_s + p.uncertainty_s - p.x_km * s, "y", true);
      ctx.beginPath();
      ctx.moveTo(cx, y0); ctx.lineTo(cx, y1);
      ctx.moveTo(cx - 3 * d, y0); ctx.lineTo(cx + 3 * d, y0);
      ctx.moveTo(cx - 3 * d, y1); ctx.lineTo(cx + 3 * d, y1);
      ctx.stroke();
    }
    ctx.beginPath();
    ctx.arc(cx, cy, 3.5 * d, 0, 2 * Math.PI);
    ctx.fill();
    ctx.strokeStyle = "#000";
    ctx.lineWidth = 0.8 * d;
    ctx.stroke();
  }
  ctx.restore();
}

// Dots for series drawn as points only: uPlot draws the axes, this the points.
function drawDots(u) {
  const ctx = u.ctx;
  const d = devicePixelRatio;
  ctx.save();
  u.series.forEach((series, i) => {
    if (i === 0 || !u.data[i]) return;
    const [xs, ys] = u.data[i];
    ctx.fillStyle = series.raykiteColour;
    xs.forEach((x, k) => {
      ctx.beginPath();
      ctx.arc(u.valToPos(x, "x", true), u.valToPos(ys[k], "y", true), 3.5 * d, 0, 2 * Math.PI);
      ctx.fill();
    });
  });
  ctx.restore();
}

function imageRequest(u) {
  if (!view || !view.state.panel) return "";
  const clip = Number($("image-clip").value) || view.state.clip || 1;
  const q = new URLSearchParams({
    token, xmin: u.scales.x.min, xmax: u.scales.x.max,
    top: u.scales.y.max, bottom: u.scales.y.min, // reduced time grows downwards
    w: Math.round(u.bbox.width), h: Math.round(u.bbox.height), clip,
    gain: $("image-gain").value, window: $("image-window").value, n: $("image-n").value,
  });
  return "/api/traces.png?" + q;
}

function drawTraces(u) {
  const wanted = imageRequest(u);
  if (wanted && traceImage.key === wanted) {
    u.ctx.drawImage(traceImage.image, u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  } else if (wanted && wanted !== traceImage.pending) {
    traceImage.pending = wanted;
    const image = new Image();
    image.onload = () => {
      if (traceImage.pending !== wanted) return;
      traceImage = { key: wanted, image, pending: "" };
      u.redraw(false);
    };
    image.onerror = () => { if (traceImage.pending === wanted) traceImage.pending = ""; };
    image.src = wanted;
  }
}

function wheelZoomAndPan(u) {
  u.over.addEventListener("wheel", (e) => {
    e.preventDefault();
    const factor = e.deltaY < 0 ? 0.8 : 1.25;
    const x = u.posToVal(e.offsetX, "x");
    const y = u.posToVal(e.offsetY, "y");
    const sx = u.scales.x, sy = u.scales.y;
    u.batch(() => {
      u.setScale("x", { min: x - (x - sx.min) * factor, max: x + (sx.max - x) * factor });
      u.setScale("y", { min: y - (y - sy.min) * factor, max: y + (sy.max - y) * factor });
    });
  }, { passive: false });
  u.over.addEventListener("mousedown", (e) => {
    if (!e.shiftKey) return;
    e.stopPropagation();
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, sx: { ...u.scales.x }, sy: { ...u.scales.y } };
    const move = (m) => {
      const dx = (m.clientX - start.x) / u.over.clientWidth * (start.sx.max - start.sx.min);
      const dy = (m.clientY - start.y) / u.over.clientHeight * (start.sy.max - start.sy.min);
      u.batch(() => {
        u.setScale("x", { min: start.sx.min - dx, max: start.sx.max - dx });
        u.setScale("y", { min: start.sy.min - dy, max: start.sy.max - dy });
      });
    };
    const up = () => { document.removeEventListener("mousemove", move); document.removeEventListener("mouseup", up); };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  }, true);
  u.over.addEventListener("dblclick", (e) => { e.stopPropagation(); followWindow(true); }, true);
}

function reducedLabel() {
  const v = view.state.vred_kmps;
  return v ? `reduced time t − x/${v.toFixed(2)} km/s (s)` : "time (s)";
}

function makeTxPlot() {
  const box = $("tx-plot");
  const opts = {
    mode: 2,
    width: Math.max(600, box.clientWidth),
    height: 460,
    legend: { show: false },
    cursor: { drag: { x: true, y: true, uni: 20 }, points: { show: false } },
    scales: { x: { time: false, auto: false }, y: { auto: false, dir: -1 } },
    axes: [{ label: "offset (km)" }, { label: reducedLabel() }],
    series: txSeries(),
    hooks: {
      drawClear: [drawTraces],
      draw: [drawPicks, () => {
        // The first drawing of each state.
        if (window.raykite.drawnSequence === view.state.sequence) return;
        window.raykite.drawnSequence = view.state.sequence;
        window.raykite.drawnAt = performance.timeOrigin + performance.now();
      }],
      ready: [wheelZoomAndPan],
    },
  };
  tx = new uPlot(opts, txData(), box);
}

function followWindow(always) {
  const w = view.state.window;
  const key = JSON.stringify(w) + slowness();
  if (!always && key === shownWindow) return;
  shownWindow = key;
  tx.batch(() => {
    tx.setScale("x", { min: w.xmin_km, max: w.xmax_km });
    tx.setScale("y", { min: w.tmin_s, max: w.tmax_s });
  });
}

function drawLegend() {
  const legend = $("legend");
  legend.replaceChildren();
  for (const c of view.branches) {
    const item = document.createElement("span");
    item.className = "legend-item";
    item.dataset.branch = c.name;
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.borderTop = `3px ${c.kind === "reflected" ? "dashed" : c.kind === "head" ? "dotted" : "solid"} ${c.colour}`;
    item.append(swatch, document.createTextNode(c.name));
    legend.append(item);
  }
}

function drawTx() {
  const names = view.branches.map((c) => c.name).join(" ");
  if (!tx || tx.raykiteNames !== names || tx.raykiteLabel !== reducedLabel()) {
    if (tx) tx.destroy();
    shownWindow = null;
    makeTxPlot();
    tx.raykiteNames = names;
    tx.raykiteLabel = reducedLabel();
  } else {
    tx.setData(txData(), false);
  }
  followWindow(false);
  tx.redraw(false);
  drawLegend();
}

// ---------- the velocity-depth panel ----------

let vz = null;

function layerTops() {
  const tops = [0];
  for (const l of view.state.model.layers) tops.push(tops[tops.length - 1] + l.dz_km);
  return tops;
}

function vzData() {
  const layers = view.state.model.layers;
  const tops = layerTops();
  const v = [], z = [];
  layers.forEach((l, i) => { v.push(l.vt_kmps, l.vb_kmps); z.push(tops[i], tops[i + 1]); });
  const c = view.state.current_layer - 1;
  const current = layers[c] ? [[layers[c].vt_kmps, layers[c].vb_kmps], [tops[c], tops[c + 1]]] : [[], []];
  return [null, [v, z], current];
}

function makeVzPlot() {
  const box = $("vz-plot");
  vz = new uPlot({
    mode: 2, width: 340, height: 260, legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { show: false } },
    scales: { x: { time: false }, y: { dir: -1 } },
    axes: [{ label: "velocity (km/s)" }, { label: "depth (km)" }],
    series: [{}, { label: "model", stroke: "#23344a", width: 1.5, points: { show: false },
                   facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] },
             { label: "current layer", stroke: "#e6a100", width: 5, points: { show: false },
               facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] }],
  }, vzData(), box);
  vz.over.addEventListener("click", (e) => {
    const depth = vz.posToVal(e.offsetY, "y");
    const tops = layerTops();
    for (let i = 1; i < tops.length; i++) {
      if (depth >= tops[i - 1] && depth < tops[i]) { post("layer", String(i)); return; }
    }
  });
}

function drawModel() {
  if (!vz) makeVzPlot(); else vz.setData(vzData());
  const body = $("layers").tBodies[0];
  body.replaceChildren();
  view.state.model.layers.forEach((l, i) => {
    const row = body.insertRow();
    row.dataset.layer = i + 1;
    if (i + 1 === view.state.current_layer) row.className = "current";
    for (const text of [i + 1, (l.vt_kmps * 1000).toFixed(1), (l.vb_kmps * 1000).toFixed(1), (l.dz_km * 1000).toFixed(1)]) {
      row.insertCell().textContent = text;
    }
    row.addEventListener("click", () => post("layer", String(i + 1)));
  });
}

// ---------- misfit ----------

let residualPlot = null;

function drawMisfit() {
  const body = $("misfit").tBodies[0];
  body.replaceChildren();
  const m = view.misfit;
  if (!m) return;
  for (const row of [...m.branches, m.overall]) {
    const tr = body.insertRow();
    tr.dataset.branch = row.name;
    for (const text of [row.name, row.count, (row.mean_s * 1000).toFixed(1), (row.rms_s * 1000).toFixed(1)]) {
      tr.insertCell().textContent = text;
    }
  }
  const byCurve = new Map(view.branches.map((c) => [c.name, [[], []]]));
  for (const p of view.picks) {
    if (p.residual_s === null || !byCurve.has(p.branch)) continue;
    byCurve.get(p.branch)[0].push(p.x_km);
    byCurve.get(p.branch)[1].push(p.residual_s * 1000);
  }
  const data = [null, ...[...byCurve.values()]];
  const names = [...byCurve.keys()].join(" ");
  if (!residualPlot || residualPlot.raykiteNames !== names) {
    if (residualPlot) residualPlot.destroy();
    residualPlot = new uPlot({
      mode: 2, width: 420, height: 200, legend: { show: false },
      cursor: { points: { show: false } },
      scales: { x: { time: false } },
      axes: [{ label: "offset (km)" }, { label: "residual (ms)" }],
      series: [{}, ...view.branches.map((c) => ({ label: c.name, raykiteColour: c.colour,
        paths: () => null, points: { show: false },
        facets: [{ scale: "x", auto: true }, { scale: "y", auto: true }] }))],
      hooks: { draw: [drawDots] },
    }, data, $("residual-plot"));
    residualPlot.raykiteNames = names;
  } else {
    residualPlot.setData(data);
  }
}

// ---------- the live view ----------

function show(newView) {
  view = newView;
  window.raykite.view = view;
  const s = view.state;
  $("status").textContent = s.ended ? "raykite has ended" : `state ${s.sequence} · layer ${s.current_layer} of ${s.model.nl}`;
  $("view-error").textContent = view.error || "";
  $("status").classList.toggle("stale", s.ended);
  $("project").textContent = s.project_dir;
  if ($("image-clip").value === "") $("image-clip").value = s.clip > 0 ? Number(s.clip.toPrecision(4)) : 1;
  drawModel();
  drawMisfit();
  logCommand(s);
  drawTx();
}

async function start() {
  commands = await (await fetch("/api/commands", { headers: { "X-Raykite-Token": token } })).json();
  buildControls();
  for (const id of ["image-clip", "image-gain", "image-window", "image-n"]) {
    $(id).addEventListener("change", () => tx && tx.redraw(false));
  }
  $("view-reset").addEventListener("click", () => followWindow(true));
  const events = new EventSource("/api/events?token=" + encodeURIComponent(token));
  events.addEventListener("view", (e) => show(JSON.parse(e.data)));
  events.onerror = () => $("status").classList.add("stale");
}

start();
