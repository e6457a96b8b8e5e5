// What every part of the page shares: the run's token, element lookup, the log pane.
"use strict";

export const token = document.querySelector('meta[name="raykite-token"]').content;
export const $ = (id) => document.getElementById(id);

export function logLine(text, kind) {
  const line = document.createElement("div");
  if (kind) line.className = kind;
  line.textContent = text;
  $("log").append(line);
  $("log").scrollTop = $("log").scrollHeight;
}
