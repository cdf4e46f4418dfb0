// Values that platform/tmpl escaped, read back by Chromium: in scripts and event handlers the
// string the script sees is the value and no value runs code; URLs made from values keep a
// safe scheme and carry the value where the template put it; element text shows the value.
// The templates are rendered by this build's tmpl-render, beside BLOG_APP_BINARY.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const site = require("./lib/site");

// Every page defines pwn(): a value that gets to run code calls it.
const prelude = "<!DOCTYPE html><html><head><base href=\"http://example.test/\">" +
  "<script>window.pwned = false; window.pwn = () => { window.pwned = true; };</script>" +
  "</head><body>";

// Each case: a template where {{.X}} is the value, the value, and what the page must show.
//   sees: the string that the page's script stored in `seen` (after a click on #go, when
//         there is one) must be this (the value itself unless given)
//   url:  the element #a's href, resolved against http://example.test/, must have these
//         parts (protocol, pathname, search, searchParam q, hash)
//   text: the element #t's text (textContent, or value for a textarea or input) must be this
//   checked: whether #t has the attribute "checked"
//   parsed: the text content of #t's text read as HTML (a template's text)
//   json:   the member "n" of #t's text read as JSON
const run = "+pwn()+";
const cases = [
  // Attribute values are decoded before they are read as script or URL.
  { tmpl: "<button id=go onclick='seen = (&quot;{{.X}}&quot;)'>", value: run, sees: true },
  { tmpl: "<button id=go onclick=\"seen = (&#34;{{.X}}&#34;)\">", value: "\"" + run + "\"", sees: true },
  { tmpl: "<button id=go onclick=\"seen = (&#x22;{{.X}}&#X22;)\">", value: run, sees: true },
  { tmpl: "<button id=go onclick=\"seen = (&apos;{{.X}}&apos;)\">", value: "'" + run + "'", sees: true },
  { tmpl: "<button id=go onclick=\"seen = (&quot {{.X}}&quot).slice(1)\">", value: run, sees: true },
  { tmpl: "<a id=a href=\"&#47;{{.X}}\">", value: "x/y", url: { protocol: "http:", pathname: "/x/y" } },
  { tmpl: "<a id=a href=\"/s&quest;q={{.X}}\">", value: "x/y&z=1#h",
    url: { pathname: "/s", q: "x/y&z=1#h", hash: "" } },
  // A URL starts after blanks and control characters; a scheme put together from text and a
  // value stays a path.
  { tmpl: "<a id=a href=\" {{.X}}\">", value: "javascript:pwn()", url: { protocol: "http:" } },
  { tmpl: "<a id=a href=\"&#9;&#32;{{.X}}\">", value: "javascript:pwn()", url: { protocol: "http:" } },
  { tmpl: "<a id=a href=\"java{{.X}}\">", value: "script:pwn()",
    url: { protocol: "http:", pathname: "/javascript%3Apwn%28%29" } },
  { tmpl: "<a id=a href=\"{{.X.a}}{{.X.b}}\">", value: { a: "java", b: "script:pwn()" },
    url: { protocol: "http:" } },
  // A value cannot complete an end tag that the template began.
  { tmpl: "<textarea id=t><{{.X}}</textarea>", value: "/textarea ", text: "</textarea ", elements: 1 },
  { tmpl: "<title id=t></ti{{.X}}</title>", value: "tle x", text: "</title x", elements: 1 },
  { tmpl: "<script>seen = \"</scr{{.X}}\";</script>", value: "ipt x", sees: "</script x" },
  { tmpl: "<script>var s = \"</scriptx>\"; seen = {{.X}};</script>", value: run, sees: true },
  // JavaScript read as browsers read it: divisions, regular expressions, template literals,
  // comments.
  { tmpl: "<script>var x = {yield: 200}; seen = x.yield / 100 + {{.X}};</script>", value: run,
    sees: "2" + run },
  { tmpl: "<script>var v = {{.X}}; seen = /^{{.X}}$/.test(v) ? v : 'no match';</script>",
    value: "a.b*(c)/[d]\\\n$", sees: true },
  { tmpl: "<script>var v = {{.X}}; seen = v.replace(/[{{.X}}]/g, '') === '' ? v : 'left';</script>",
    value: "a-z/]\\^", sees: true },
  { tmpl: "<script>seen = `{{.X}}`;</script>", value: "${pwn()}`\\", sees: true },
  { tmpl: "<script>var b = 1; seen = `${b}{{.X}}`.slice(1);</script>", value: "${pwn()}", sees: true },
  { tmpl: "<script>\n--> it's\nseen = {{.X}};</script>", value: run, sees: true },
  { tmpl: "<script>// note\u2028seen = {{.X}};</script>", value: run, sees: true },
  // A <script> of a template type holds HTML text; JSON stays JSON.
  { tmpl: "<script id=t type=\"text/template\"><p>{{.X}}</p></script>", value: "<b>x</b>&",
    parsed: "<b>x</b>&" },
  { tmpl: "<script id=t type=\"application/ld+json\">{\"n\": {{.X}}}</script>",
    value: "</script><b>\"x\"", json: "</script><b>\"x\"" },
  // An unquoted value that comes out empty does not take the next attribute as its value.
  { tmpl: "<input id=t value={{.X}} checked>", value: "", text: "ZgotmplZ", checked: true },
];

let browser;
let dir;

before(async () => {
  browser = await site.launchBrowser();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "tmpl-escaping-"));
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

function tmplRender() {
  const app = process.env.BLOG_APP_BINARY;
  if (!app) throw new Error("BLOG_APP_BINARY is not set: run the browser tests through ctest");
  return path.join(path.dirname(app), "tmpl-render");
}

// The case's template rendered with {"X": value}.
// One folder per case: a template that fails to load stops the loading of its folder.
function render(c, i) {
  const folder = path.join(dir, `c${i}`);
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, "t.html"), c.tmpl);
  return execFileSync(tmplRender(), [folder, "t"], {
    input: JSON.stringify({ X: c.value }),
    encoding: "utf8",
    stdio: ["pipe", "pipe", "pipe"],
  });
}

// What is wrong with the page of case `c`, if anything.
async function check(page, c, i, errors) {
  let html;
  try {
    html = render(c, i);
  } catch (err) {
    return `not rendered (${String(err.stderr || err.message).trim()}): ${c.tmpl}`;
  }
  const where = `${c.tmpl} with ${JSON.stringify(c.value)}, rendered ${html}`;
  errors.length = 0;
  await page.setContent(prelude + html + "</body></html>");
  if (await page.$("#go")) await page.click("#go");
  const got = await page.evaluate(() => {
    const a = document.getElementById("a");
    const u = a && new URL(a.href);
    const t = document.getElementById("t");
    return {
      pwned: window.pwned,
      seen: window.seen,
      a: u && { protocol: u.protocol, pathname: u.pathname, search: u.search,
        q: u.searchParams.get("q"), hash: u.hash },
      text: t ? (t.tagName === "TEXTAREA" || t.tagName === "INPUT" ? t.value : t.textContent) : null,
      checked: t ? t.hasAttribute("checked") : null,
      parsed: t ? (() => {
        const tp = document.createElement("template");
        tp.innerHTML = t.textContent;
        return tp.content.textContent;
      })() : null,
      json: (() => {
        try {
          return t ? JSON.parse(t.textContent).n : null;
        } catch (err) {
          return "not JSON: " + err.message;
        }
      })(),
      elements: document.body.querySelectorAll("*").length,
    };
  });
  const wrong = [];
  if (errors.length > 0) wrong.push(`script errors ${JSON.stringify(errors)}`);
  if (got.pwned !== false) wrong.push("the value ran code");
  if (c.sees !== undefined) {
    const want = c.sees === true ? c.value : c.sees;
    if (got.seen !== want) wrong.push(`seen ${JSON.stringify(got.seen)}, want ${JSON.stringify(want)}`);
  }
  for (const [k, v] of Object.entries(c.url || {})) {
    if (!got.a) wrong.push("no #a");
    else if (got.a[k] !== v) wrong.push(`${k} ${JSON.stringify(got.a[k])}, want ${JSON.stringify(v)}`);
  }
  if (c.text !== undefined && got.text !== c.text) {
    wrong.push(`text ${JSON.stringify(got.text)}, want ${JSON.stringify(c.text)}`);
  }
  if (c.checked !== undefined && got.checked !== c.checked) wrong.push(`checked ${got.checked}`);
  for (const k of ["parsed", "json"]) {
    if (c[k] !== undefined && got[k] !== c[k]) {
      wrong.push(`${k} ${JSON.stringify(got[k])}, want ${JSON.stringify(c[k])}`);
    }
  }
  if (c.elements !== undefined && got.elements !== c.elements) {
    wrong.push(`${got.elements} elements, want ${c.elements}`);
  }
  return wrong.length > 0 ? `${wrong.join("; ")}: ${where}` : null;
}

test("escaped values read back in Chromium", async () => {
  const page = await browser.newPage();
  await page.route("**/*", (route) => route.abort());  // nothing here loads anything
  const errors = [];
  page.on("pageerror", (err) => errors.push(err.message));
  const failures = [];
  try {
    for (const [i, c] of cases.entries()) {
      const wrong = await check(page, c, i, errors);
      if (wrong) failures.push(wrong);
    }
  } finally {
    await page.close();
  }
  assert.deepEqual(failures, []);
});
