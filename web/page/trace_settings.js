// The trace picture's settings as typed: clip, gain, AGC window and t^n exponent, each
// checked by the rules the server applies; a refused one is said beside its field and no
// picture is asked for until it is mended.
"use strict";

import { $ } from "./common.js";

const number = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

function say(id, problem) {
  $(id).classList.toggle("refused", problem !== "");
  $(id + "-why").textContent = problem;
}

// { clip, gain, window, n } to ask for, or null while a field is refused.
export function checkedTraceSettings(view) {
  const clipText = $("image-clip").value.trim();
  const gain = $("image-gain").value;
  const windowText = $("image-window").value.trim();
  const nText = $("image-n").value.trim();
  let ok = true;
  let clipProblem = "";
  if (!number.test(clipText)) clipProblem = `clip: "${clipText}" is not a number`;
  else if (!(Number(clipText) > 0)) clipProblem = `clip: ${clipText} is not above 0`;
  say("image-clip", clipProblem);
  ok = ok && !clipProblem;

  let windowProblem = "";
  if (gain === "agc") {
    const dt = view.state.panel ? view.state.panel.dt_s : 0;
    if (!number.test(windowText)) windowProblem = `window: "${windowText}" is not a number of seconds`;
    else if (!(Number(windowText) >= 2 * dt)) {
      windowProblem = `window: ${windowText} s is shorter than two sample intervals (${Number((2 * dt).toPrecision(6))} s)`;
    }
  }
  say("image-window", windowProblem);
  ok = ok && !windowProblem;

  let nProblem = "";
  if (gain === "tpow" && (!number.test(nText) || !Number.isFinite(Number(nText)))) {
    nProblem = `n: "${nText}" is not a number`;
  }
  say("image-n", nProblem);
  ok = ok && !nProblem;
  if (!ok) return null;
  return { clip: Number(clipText), gain, window: gain === "agc" ? windowText : "0.5", n: gain === "tpow" ? nText : "2" };
}
