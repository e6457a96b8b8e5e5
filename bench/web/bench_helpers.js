// What the page benchmarks share: the clock, a pause, the figures of a set of times, and
// raykite-web started in a project with the address it prints.
"use strict";

const path = require("path");
const { spawn } = require("child_process");

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const q = (f) => v[Math.min(v.length - 1, Math.floor(f * v.length))];
  return `median ${q(0.5).toFixed(1)} ms, p90 ${q(0.9).toFixed(1)} ms, min ${v[0].toFixed(1)} ms, max ${v[v.length - 1].toFixed(1)} ms (n=${v.length})`;
}

// raykite-web started in `project` (with `args`, a survey's say).
async function startServer(build, project, env, args = []) {
  const web = spawn(path.join(build, "tools/raykite-web"), args, { cwd: project, env });
  let out = "";
  web.stdout.on("data", (d) => { out += d; });
  web.stderr.on("data", (d) => { out += d; });
  for (let i = 0; i < 200 && !/open (\S+)/.test(out); i++) await sleep(50);
  const address = (out.match(/open (\S+)/) || [])[1];
  if (!address) throw new Error("raykite-web printed no address: " + out);
  return { web, address };
}

module.exports = { now, sleep, stats, startServer };
