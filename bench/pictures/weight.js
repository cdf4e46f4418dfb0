// What a page weighs in Chromium at a phone's and a desktop's width: every response of its
// first load (nothing scrolled to), by kind, as the bytes that came over the wire.
//
//   node bench/pictures/weight.js ORIGIN PATH
//
// Uses tests/browser's playwright-core and Debian's chromium; prints one line per screen.
"use strict";

const path = require("node:path");
const { chromium } = require(path.join(__dirname, "../../tests/browser/node_modules/playwright-core"));

const screens = [
  { name: "phone, 390 px, 1x", viewport: { width: 390, height: 844 }, deviceScaleFactor: 1 },
  { name: "phone, 390 px, 3x", viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 },
  { name: "desktop, 1280 px, 1x", viewport: { width: 1280, height: 900 }, deviceScaleFactor: 1 },
];

function kindOf(type) {
  if (/^image\//.test(type)) return "pictures";
  if (/html/.test(type)) return "html";
  return "css/js";
}

async function weigh(browser, origin, page, screen) {
  const context = await browser.newContext({ viewport: screen.viewport, deviceScaleFactor: screen.deviceScaleFactor });
  const tab = await context.newPage();
  const responses = [];
  tab.on("response", (r) => responses.push(r));
  await tab.goto(origin + page, { waitUntil: "networkidle" });
  const total = { html: 0, "css/js": 0, pictures: 0 };
  let pictures = 0;
  for (const r of responses) {
    const sizes = await r.request().sizes();
    const kind = kindOf(r.headers()["content-type"] || "");
    total[kind] += sizes.responseBodySize + sizes.responseHeadersSize;
    if (kind === "pictures") pictures++;
  }
  await context.close();
  const kb = (n) => (n / 1024).toFixed(1) + " KB";
  const all = total.html + total["css/js"] + total.pictures;
  console.log(`weight ${page} on a ${screen.name}: ${kb(all)} in ${responses.length} requests ` +
    `(pictures ${kb(total.pictures)} in ${pictures}, html ${kb(total.html)}, css/js ${kb(total["css/js"])})`);
}

(async () => {
  const [origin, page = "/"] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.BLOG_CHROMIUM || "/usr/bin/chromium",
    args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"],
  });
  try {
    for (const screen of screens) await weigh(browser, origin, page, screen);
  } finally {
    await browser.close();
  }
})();
