// The page's units: metres and milliseconds for a view whose offsets stay under about 2 km
// and whose times span under about 1 s (or as the user chose), km and s otherwise; one
// formatter for axes, readout, tables and inputs. Values inside the page stay in km and s.
"use strict";

import { state } from "./store.js";

function viewExtent(view) {
  const w = view.state.window;
  let x = Math.max(Math.abs(w.xmin_km), Math.abs(w.xmax_km));
  for (const p of view.misfit ? view.misfit.residuals : []) x = Math.max(x, Math.abs(p.x_km));
  return { x_km: x, t_s: Math.abs(w.tmax_s - w.tmin_s) };
}

// { offset: "m"|"km", time: "ms"|"s" } for the present view and choice.
export function units() {
  if (state.units === "m") return { offset: "m", time: "ms" };
  if (state.units === "km" || !state.view) return { offset: "km", time: "s" };
  const e = viewExtent(state.view);
  return { offset: e.x_km < 2 ? "m" : "km", time: e.t_s < 1 && e.x_km < 2 ? "ms" : "s" };
}

export const offsetFactor = () => (units().offset === "m" ? 1000 : 1);
export const timeFactor = () => (units().time === "ms" ? 1000 : 1);

// A number with the digits its step needs: `step` in the same unit as `value`.
export function withDigits(value, step) {
  let digits = 0;
  while (digits < 6 && step > 0) {
    const scaled = step * 10 ** digits;
    if (Math.abs(scaled - Math.round(scaled)) < 1e-6 * Math.max(1, scaled)) break;
    digits++;
  }
  return value.toFixed(digits);
}

// Offsets to the centimetre in m, to the metre in km; times to 10 µs in ms, 0.1 ms in s.
export function offsetText(x_km) {
  return units().offset === "m" ? `${(x_km * 1000).toFixed(2)} m` : `${x_km.toFixed(3)} km`;
}

export function timeText(t_s) {
  return units().time === "ms" ? `${(t_s * 1000).toFixed(2)} ms` : `${t_s.toFixed(4)} s`;
}

// Tick labels of an axis in km (or s) shown in the page's unit, with the digits the ticks'
// spacing needs.
export function tickLabels(factor) {
  return (u, splits) => {
    if (!splits) return [];
    const step = splits.length > 1 ? Math.abs(splits[1] - splits[0]) * factor() : 1;
    return splits.map((v) => withDigits(v * factor(), step));
  };
}

// Misfits are in ms always, with two decimals: picks are uncertain by 0.5 ms and more.
export const msText = (s) => (s === null || s === undefined ? "" : (s * 1000).toFixed(2));
