// Shared pieces of the browser tests: a database of their own, the real server binary run
// from a site folder the way an owner runs it, and Debian's chromium driven by playwright-core.
//
// Settings come from the environment:
//   BLOG_APP_BINARY        build/<preset>/bin/app (CTest passes it)
//   BLOG_SOURCE_DIR        the repository (web/, internal/templates, db/demo.sql)
//   BLOG_SCREENSHOT_DIR    where the screenshots go (under the build directory)
//   BLOG_TEST_PG_HOST, BLOG_TEST_PG_PORT, BLOG_TEST_PG_USER, BLOG_TEST_PG_PASSWORD,
//   BLOG_TEST_PG_TEMPLATE  the throwaway PostgreSQL that scripts/test starts
//   BLOG_CHROMIUM          optional: the browser to use instead of the chromium on PATH
"use strict";

const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

// playwright-core 1.61 runs on Node 18 (Debian 12's own) and later; older ones fail inside it
// with a message that does not say what to install.
const nodeMajor = Number(process.versions.node.split(".")[0]);
if (nodeMajor < 18) {
  throw new Error("the browser tests need Node.js 18 or later, found " + process.version +
    " (scripts/setup installs Debian's nodejs)");
}

let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (err) {
  throw new Error(
    "playwright-core is not installed in tests/browser: run ./scripts/test, " +
      "or npm ci --prefix tests/browser (" + err.message + ")");
}

function need(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(name + " is not set: run the browser tests through ./scripts/test (ctest)");
  }
  return value;
}

const sourceDir = () => need("BLOG_SOURCE_DIR");

function screenshotDir(group) {
  const dir = path.join(need("BLOG_SCREENSHOT_DIR"), group);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// --- PostgreSQL ------------------------------------------------------------------------------

function pg() {
  return {
    host: need("BLOG_TEST_PG_HOST"),
    port: need("BLOG_TEST_PG_PORT"),
    user: need("BLOG_TEST_PG_USER"),
    password: process.env.BLOG_TEST_PG_PASSWORD || "",
    template: need("BLOG_TEST_PG_TEMPLATE"),
  };
}

// Runs psql with ON_ERROR_STOP; `args` are the remaining psql arguments. Returns its output.
function psql(database, args) {
  const c = pg();
  return execFileSync(
    "psql",
    ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", c.host, "-p", c.port, "-U", c.user, "-d", database,
      ...args],
    { env: { ...process.env, PGPASSWORD: c.password }, encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"] });
}

// One value (or one row of values joined by "|") from a query.
function scalar(database, sql) {
  return psql(database, ["-A", "-t", "-c", sql]).trim();
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A new database copied from the schema template, with db/demo.sql loaded when `demo` is set.
async function createDatabase(prefix, { demo = false } = {}) {
  const c = pg();
  const name = prefix + "_" + process.pid + "_" + crypto.randomBytes(3).toString("hex");
  // Other tests copy the same template at the same moment, which PostgreSQL refuses while
  // another session is connected to it: try again for a while.
  for (let attempt = 0; ; attempt++) {
    try {
      psql("postgres", ["-c", `CREATE DATABASE ${name} TEMPLATE ${c.template}`]);
      break;
    } catch (err) {
      if (attempt >= 100 || !/being accessed by other users/.test(String(err.stderr))) {
        throw new Error("CREATE DATABASE " + name + ": " + (err.stderr || err.message));
      }
      await sleep(100);
    }
  }
  if (demo) {
    try {
      psql(name, ["-f", path.join(sourceDir(), "db", "demo.sql")]);
    } catch (err) {
      dropDatabase(name);
      throw new Error("loading db/demo.sql: " + (err.stderr || err.message));
    }
  }
  return name;
}

function dropDatabase(name) {
  try {
    psql("postgres", ["-c", `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`]);
  } catch (err) {
    // The whole cluster is thrown away after the run; a leftover database harms nothing.
  }
}

// --- The server ------------------------------------------------------------------------------

// The port on which the process `pid` listens, or 0 while it listens on none: read from its
// descriptors and the kernel's table of TCP sockets, so it is the server's own socket, never
// another process's that happens to answer on some port.
function listeningPort(pid) {
  const sockets = new Set();
  let fds;
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch (err) {
    return 0;  // gone already; the caller sees its exit
  }
  for (const fd of fds) {
    try {
      const link = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      const m = /^socket:\[(\d+)\]$/.exec(link);
      if (m) sockets.add(m[1]);
    } catch (err) {
      // closed meanwhile
    }
  }
  if (sockets.size === 0) return 0;
  let table;
  try {
    table = fs.readFileSync(`/proc/${pid}/net/tcp`, "utf8");
  } catch (err) {
    return 0;
  }
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
  for (const line of table.split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 10 || f[3] !== "0A") continue;  // 0A: LISTEN
    if (sockets.has(f[9])) return parseInt(f[1].split(":")[1], 16);
  }
  return 0;
}

// Starts bin/app from root/cmd/app with root/.env, root/web and root/internal/templates
// (copies of the repository's), against `database`, with `settings` (key: value) on top of
// the test's own. The server listens on 127.0.0.1 on a port the system picks when it binds
// (APP_PORT empty), so no other process can take the port between its choice and the bind;
// the port is read back from the process itself. Resolves once it listens. `stop()` kills the
// process and removes the folder.
async function startApp({ database, user = "", password = "", settings: extra = {} }) {
  const binary = need("BLOG_APP_BINARY");
  if (!fs.existsSync(binary)) throw new Error("no server binary at " + binary + " (build it first)");
  const c = pg();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "quorvale-browser-"));
  fs.mkdirSync(path.join(root, "cmd", "app"), { recursive: true });
  fs.cpSync(path.join(sourceDir(), "web"), path.join(root, "web"), { recursive: true });
  fs.cpSync(path.join(sourceDir(), "internal", "templates"),
    path.join(root, "internal", "templates"), { recursive: true });

  const settings = {
    APP_PORT: "",
    APP_HOST: "127.0.0.1",
    DB_HOST: c.host,
    DB_PORT: c.port,
    DB_NAME: database,
    DB_USER: c.user,
    DB_PASSWORD: c.password,
    DB_MAX_OPEN_CONNS: "8",
    DB_MAX_IDLE_CONNS: "4",
    DB_MAX_CONN_LIFETIME: "300",
    DB_MAX_IDLE_CONN_LIFETIME: "60",
    BASIC_AUTH_USER: user,
    BASIC_AUTH_PASSWORD: password,
    JWT_SECRET_KEY: crypto.randomBytes(16).toString("hex"),
    STATIC_VERSION: "1",
    // With an errors address and no SMTP server an internal error is written to standard
    // error (not mailed), where `stderr()` shows it.
    ERRORS_EMAIL: "errors@example.test",
    ...extra,
  };
  fs.writeFileSync(path.join(root, ".env"),
    Object.entries(settings).map(([k, v]) => `${k}='${v}'\n`).join(""), { mode: 0o600 });

  const stderrPath = path.join(root, "stderr.txt");
  const stderrFd = fs.openSync(stderrPath, "w");
  // The settings file alone must configure the server: no variable of ours may override it.
  const env = { ...process.env };
  for (const key of Object.keys(settings)) delete env[key];
  const child = spawn(binary, [], {
    cwd: path.join(root, "cmd", "app"),
    env,
    stdio: ["ignore", "ignore", stderrFd],
  });
  fs.closeSync(stderrFd);
  let exited = null;
  const exit = new Promise((resolve) => child.once("exit", (code, signal) => {
    exited = { code, signal };
    resolve();
  }));
  const stderr = () => fs.readFileSync(stderrPath, "utf8");

  const app = {
    port: 0,
    origin: "",
    root,
    stderr,
    async stop() {
      if (!exited) {
        child.kill("SIGKILL");
        await exit;
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };

  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (exited) {
      const text = stderr();
      await app.stop();
      throw new Error(`the server exited (${JSON.stringify(exited)}) before listening: ${text}`);
    }
    const port = listeningPort(child.pid);
    if (port > 0) {
      app.port = port;
      app.origin = `http://127.0.0.1:${port}`;
      return app;
    }
    await sleep(25);
  }
  const text = stderr();
  await app.stop();
  throw new Error("the server did not listen within 20 s: " + text);
}

// --- The browser -----------------------------------------------------------------------------

function findChromium() {
  if (process.env.BLOG_CHROMIUM) return process.env.BLOG_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (err) {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH (scripts/setup installs Debian's chromium)");
}

// Debian's chromium, headless. Playwright adds --no-sandbox on its own; the other switches
// keep the browser from calling home, which a test must never do.
function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

const viewports = {
  desktop: { width: 1280, height: 900 },
  phone: { width: 390, height: 844 },
};

// A browser context whose pages may talk to `origin` only: every request elsewhere is
// aborted and recorded. The returned `problems()` lists what went wrong on its pages:
// console errors (but those announced with `expectConsoleError(pattern)`), uncaught script
// errors, failed requests, answers of 400 and above that were not announced with
// `expectStatus(path, status)`, and requests to other hosts.
async function openContext(browser, origin, options = {}) {
  const context = await browser.newContext({ locale: "ru-RU", ...options });
  const found = [];
  const expected = new Map();  // URL path -> status
  const expectedConsole = [];  // patterns of console errors a test causes on purpose

  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + "/") || url === origin) return route.continue();
    if (url.startsWith("data:") || url.startsWith("blob:")) return route.continue();
    found.push("request to another host: " + url);
    return route.abort("blockedbyclient");
  });

  function pathOf(url) {
    try {
      return new URL(url).pathname;
    } catch (err) {
      return url;
    }
  }

  const watch = (page) => {
    page.on("console", (msg) => {
      if (msg.type() !== "error") return;
      const where = msg.location() && msg.location().url;
      if (/ERR_BLOCKED_BY_CLIENT/.test(msg.text())) return;  // the request is recorded above
      if (expectedConsole.some((pattern) => pattern.test(msg.text()))) return;
      // Chromium reports every error status as a console error too; announced ones are fine.
      if (where && expected.has(pathOf(where)) && /status of \d+/.test(msg.text())) return;
      found.push(`console error on ${page.url()}: ${msg.text()}` + (where ? ` (${where})` : ""));
    });
    page.on("pageerror", (err) => found.push(`script error on ${page.url()}: ${err.message}`));
    page.on("requestfailed", (req) => {
      const failure = req.failure();
      if (failure && /blocked_?by_?client/i.test(failure.errorText)) return;  // recorded above
      // Loads still running when the page is left are cancelled: that is no fault.
      if (failure && failure.errorText === "net::ERR_ABORTED") return;
      found.push(`request failed: ${req.method()} ${req.url()}: ${failure && failure.errorText}`);
    });
    page.on("response", (res) => {
      const status = res.status();
      if (status < 400) return;
      if (expected.get(pathOf(res.url())) === status) return;
      found.push(`status ${status} for ${res.request().method()} ${res.url()}`);
    });
  };
  context.on("page", watch);

  return {
    context,
    problems: () => found.slice(),
    expectStatus(urlPath, status) {
      expected.set(urlPath, status);
    },
    // A console error matching `pattern` is what the test means to cause.
    expectConsoleError(pattern) {
      expectedConsole.push(pattern);
    },
    async newPage() {
      return context.newPage();  // watched through the "page" event
    },
  };
}

// Runs `body(page, ctx)` on a new page in a browser context of its own (`options` as for
// openContext), then checks that none of the context's pages made a console error, a failed
// request or a request elsewhere, and closes the context. A test that uses it shares no
// browser state with any other test.
async function withPage(browser, origin, options, body) {
  const ctx = await openContext(browser, origin, options);
  try {
    const page = await ctx.newPage();
    await body(page, ctx);
    assert.deepEqual(ctx.problems(), [], "console errors, failed requests or requests elsewhere");
  } finally {
    await ctx.context.close();
  }
}

// Everything about a page's pictures that a reader would notice: pictures that finished
// loading without an image (a broken picture icon).
async function brokenImages(page) {
  return page.$$eval("img", (imgs) =>
    imgs.filter((img) => img.complete && img.getAttribute("src") && img.naturalWidth === 0)
      .map((img) => img.getAttribute("src")));
}

// axe-core's source, run inside a page through the browser's protocol (so no request and no
// script tag that a content security policy would have to allow).
let axeSource = null;

// Every violation of axe-core's rules (WCAG 2.x A and AA, and best practices) on the page, as
// {id, impact, nodes} with at most five node selectors each. Frames are not entered: a
// sandboxed frame runs no script, so axe could not answer from inside it.
async function accessibilityViolations(page) {
  if (!axeSource) axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"], iframes: false });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 5),
    }));
  });
}

// True when the page is wider than the window (a horizontal scroll bar on a phone).
async function overflowsHorizontally(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

// Stops `app`, first printing what it wrote to standard error (internal errors among it help to
// read a failure), and drops `database`. Either may be undefined: a `before` that failed midway
// leaves the rest to clean.
async function stopApp(app, database) {
  if (app) {
    const logged = app.stderr();
    if (logged.trim()) console.error("server's standard error:\n" + logged);
    await app.stop();
  }
  if (database) dropDatabase(database);
}

// What most suites run against: a database of their own named after `prefix` (db/demo.sql
// loaded when `demo` is set), the server started on it with `user`, `password` and `settings`
// as for startApp, and a browser. Resolves to { database, app, browser }; a step that fails
// undoes the steps before it, so the suite's `after` has nothing left to clean.
async function startSite(prefix, { demo = false, user = "", password = "", settings = {} } = {}) {
  const database = await createDatabase(prefix, { demo });
  let app;
  try {
    app = await startApp({ database, user, password, settings });
    return { database, app, browser: await launchBrowser() };
  } catch (err) {
    await stopApp(app, database);
    throw err;
  }
}

// Undoes startSite: closes the browser, then stops the server and drops the database as
// stopApp does. Each may be undefined (a `before` that failed).
async function stopSite({ browser, app, database }) {
  if (browser) await browser.close();
  await stopApp(app, database);
}

module.exports = {
  accessibilityViolations,
  brokenImages,
  createDatabase,
  dropDatabase,
  launchBrowser,
  openContext,
  overflowsHorizontally,
  psql,
  scalar,
  screenshotDir,
  startApp,
  startSite,
  stopApp,
  stopSite,
  viewports,
  withPage,
};
