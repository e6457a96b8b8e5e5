// How the browser tests and benchmarks start Debian's chromium: found on PATH, headless,
// without the background traffic a fresh profile would start.
"use strict";

const fs = require("fs");
const path = require("path");

function chromiumOnPath() {
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (_) { /* not here */ }
    }
  }
  return "";
}

function launchOptions() {
  return {
    executablePath: chromiumOnPath(),
    headless: true,
    args: ["--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--no-first-run", "--disable-gpu", "--disable-quic"],
  };
}

// The page loads its test hooks (window.raykite) only for a session that asks before it loads.
function withTestHooks(page) {
  return page.addInitScript(() => {
    window.raykiteTestHooks = true;
    window.raykite = { drawnSequence: -1 };
  });
}

module.exports = { chromiumOnPath, launchOptions, withTestHooks };
