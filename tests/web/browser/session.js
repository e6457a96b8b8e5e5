// What the browser sessions share: a failed check ends the session with its reason; a
// session opens the page in headless Chromium, waits for its first curves, runs its steps,
// fails on any error the page raised and prints one line "ok" or what failed.
"use strict";

const fs = require("fs");
const path = require("path");
const { chromium } = require(path.join(__dirname, "../../../web/node_modules/playwright-core"));
const { launchOptions, withTestHooks } = require("./chromium_options.js");

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// The file a download button gives, as bytes or as text.
async function downloadedBytes(page, label) {
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.click(`button[data-export="${label}"]`),
  ]);
  return fs.readFileSync(await download.path());
}

async function downloadedText(page, label) {
  return (await downloadedBytes(page, label)).toString("utf8");
}

// Runs `steps(page)` on the page at `address`; `beforeLoad(page)` is called before it loads.
function runSession(name, address, steps, beforeLoad = () => {}) {
  (async () => {
    const browser = await chromium.launch(launchOptions());
    try {
      const page = await browser.newPage({ viewport: { width: 1300, height: 1000 }, acceptDownloads: true });
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.stack || e.message));
      await withTestHooks(page);
      beforeLoad(page);
      await page.goto(address);
      await page.waitForFunction(() => window.raykite.drawnSequence >= 0, null, { timeout: 15000 });
      await steps(page);
      check(errors.length === 0, `errors on the page: ${errors}`);
      console.log("ok");
    } finally {
      await browser.close();
    }
  })().catch((error) => {
    console.log(`${name} failed: ${error.message}`);
    process.exit(1);
  });
}

module.exports = { check, downloadedBytes, downloadedText, runSession };
