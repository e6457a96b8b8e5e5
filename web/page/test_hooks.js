// What the browser tests and benchmarks read, loaded only when they ask for it (their
// sessions set window.raykiteTestHooks before the page loads): the sequence of the state last
// drawn and when it was first drawn (ms since 1970, to compare with other processes' clocks),
// the ranges the T-X plot shows, the last view, the trace picture wanted and drawn, the plot
// itself, the Fit panel's fit with the times of its report, acceptance and posting, and the
// Ensemble panel's run (its progress, its report), the fan drawn and the density plot, a
// survey's switches of gather (with their times) and its fit of every gather, the pick
// editor's table and the history last drawn.
"use strict";

import { state, onAnnounced } from "./store.js";

const fresh = {
  drawnSequence: -1, drawnAt: 0, view: null, shown: null, ghosts: [],
  tracesWanted: "", tracesDrawn: "", txPlot: () => null,
  fit: { id: 0, state: "none", shownAt: 0, acceptedAt: 0, postedAt: 0 },
  selectedPick: null, picking: null, history: null,
  ensemble: { id: 0, state: "none", progress: [], status: null },
  fanCurves: 0, densityPlot: () => null, density: null,
  survey: { list: null, switches: [], fit: null, progress: [] },
};
// The object the session made before the page loaded, so that its waits can read it at once.
const hooks = Object.assign(window.raykite || {}, fresh);
window.raykite = hooks;

onAnnounced("view", () => { hooks.view = state.view; });
onAnnounced("drawn", (d) => {
  hooks.shown = d.shown;
  hooks.txPlot = d.plot;
  if (hooks.drawnSequence === d.sequence) return;
  hooks.drawnSequence = d.sequence;
  hooks.drawnAt = performance.timeOrigin + performance.now();
  hooks.ghosts = d.ghosts;
});
onAnnounced("traces", (d) => { hooks.tracesWanted = d.wanted; hooks.tracesDrawn = d.drawn; });
onAnnounced("fit-started", (d) => {
  hooks.fit = { id: d.id, state: "running", shownAt: 0, acceptedAt: 0, postedAt: 0 };
});
onAnnounced("fit-finished", (d) => {
  hooks.fit.id = d.id;
  hooks.fit.state = d.state;
  hooks.fit.seconds = d.seconds;
  if (d.state === "done") hooks.fit.shownAt = Date.now();
});
onAnnounced("fit-accepting", () => { hooks.fit.acceptedAt = Date.now(); });
onAnnounced("fit-posted", (d) => {
  hooks.fit.state = "accepted";
  hooks.fit.postedAt = Date.now();
  hooks.fit.postedSequence = d.sequence;
});
onAnnounced("fit-refused", () => { hooks.fit.state = "refused"; });
onAnnounced("pick-selected", (d) => { hooks.selectedPick = d; });
onAnnounced("picking", (d) => { hooks.picking = d; });
onAnnounced("history", (d) => { hooks.history = d; });
onAnnounced("ensemble-started", (d) => { hooks.ensemble = { id: d.id, state: "running", progress: [], status: null }; });
onAnnounced("ensemble-progress", (d) => { if (d.progress) hooks.ensemble.progress.push(d.progress); });
onAnnounced("ensemble-finished", (d) => { hooks.ensemble.state = d.state; hooks.ensemble.status = d; });
onAnnounced("fan", (d) => { hooks.fanCurves = d.curves; });
onAnnounced("survey", (d) => { hooks.survey.list = d; });
onAnnounced("gather-switched", (d) => { hooks.survey.switches.push(d); });
onAnnounced("survey-fit", (d) => { hooks.survey.fit = d; });
onAnnounced("survey-fit-progress", (d) => { hooks.survey.progress.push(d.progress); });
onAnnounced("ensemble-density", (d) => { hooks.densityPlot = d.plot; hooks.density = d.density; });
