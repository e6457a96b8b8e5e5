// What every part of the page shares: the run's token, calls to the server, element lookup,
// the log pane.
"use strict";

export const token = document.querySelector('meta[name="raykite-token"]').content;
export const $ = (id) => document.getElementById(id);

// The picks of a view with their residuals; none when raykite shows no picks.
export function picksOf(view) {
  return view.misfit ? view.misfit.residuals : [];
}

// The rows of the misfit table: one per branch that matched a pick, then "all".
export function misfitRows(view) {
  const m = view.misfit;
  if (!m) return [];
  return [...m.branches.map((b) => ({ name: b.branch, picks: b.picks, mean_s: b.mean_s, rms_s: b.rms_s, chi2_per_pick: b.chi2_per_pick })),
          { name: "all", picks: m.matched, mean_s: m.mean_s, rms_s: m.rms_s, chi2_per_pick: m.chi2_per_pick }];
}

// A call to raykite's web server with the run's token; the reply's JSON, or its status text as
// the error when the reply carries none.
export async function callApi(method, path, body) {
  const reply = await fetch(path, {
    method,
    headers: { "Content-Type": "application/json", "X-Raykite-Token": token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await reply.json().catch(() => ({ error: reply.statusText }));
  return { ok: reply.ok, answer };
}

export function logLine(text, kind) {
  const line = document.createElement("div");
  if (kind) line.className = kind;
  line.textContent = text;
  $("log").append(line);
  $("log").scrollTop = $("log").scrollHeight;
}
