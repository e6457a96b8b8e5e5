// The page's one state: the live view raykite-web pushed, the survey's gathers when it serves one, the user's view settings (units,
// reduction velocity, kept per project), the pick the pointer is over and the one selected,
// the Fit panel's fit and the Ensemble panel's run. The parts read it with `state` and change it only by `update`,
// which tells every listener which fields changed; what the parts draw is announced with
// `announce` for whoever listens (the tests' hooks among them).
"use strict";

export const state = {
  view: null,
  units: "auto",        // "auto", "km" (km and s) or "m" (m and ms)
  vredKmps: null,       // the page's reduction velocity; null: raykite's, 0: none
  selectedPick: null,   // index into the view's residuals
  fit: { id: 0, state: "none", report: null, stale: false },
  ensemble: { id: 0, state: "none" },
  survey: null,         // the survey's gathers when raykite-web serves one, and the current
};

const listeners = [];
const announced = new EventTarget();

// Calls `listener(changed)` after every update, `changed` the set of field names.
export function subscribe(listener) {
  listeners.push(listener);
}

export function update(changes) {
  Object.assign(state, changes);
  const changed = new Set(Object.keys(changes));
  if (changed.has("units") || changed.has("vredKmps")) saveSettings();
  for (const listener of listeners) listener(changed);
}

export function announce(name, detail) {
  announced.dispatchEvent(new CustomEvent(name, { detail }));
}

export function onAnnounced(name, handler) {
  announced.addEventListener(name, (e) => handler(e.detail));
}

// The settings kept for the project the view is of.
function settingsKey() {
  return state.view ? "raykite-view:" + state.view.state.project_dir : "";
}

function saveSettings() {
  const key = settingsKey();
  if (key) localStorage.setItem(key, JSON.stringify({ units: state.units, vredKmps: state.vredKmps }));
}

// The project's kept settings, when the view is of a project other than the one shown.
export function settingsOf(view) {
  try {
    const kept = JSON.parse(localStorage.getItem("raykite-view:" + view.state.project_dir) || "{}");
    return { units: kept.units || "auto", vredKmps: typeof kept.vredKmps === "number" ? kept.vredKmps : null };
  } catch (_) {
    return { units: "auto", vredKmps: null };
  }
}

// The reduction slowness of the page's axis, s/km.
export function slowness() {
  if (!state.view) return 0;
  if (state.vredKmps === null) return state.view.state.reduction_slowness_s_per_km;
  return state.vredKmps > 0 ? 1 / state.vredKmps : 0;
}

// The reduction velocity the page's axis uses, km/s (0: none).
export function reductionKmps() {
  if (state.vredKmps !== null) return state.vredKmps;
  return state.view ? state.view.state.vred_kmps : 0;
}
