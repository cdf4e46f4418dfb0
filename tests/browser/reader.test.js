// A reader's way through the demo blog (db/demo.sql) in pages of four articles: on a phone,
// from the main page to its second page, to an article there, to the next one and on to a
// related one; and every public page free of accessibility faults (axe-core: WCAG 2.x A and
// AA, best practices) in the light theme and the dark one. Each test has a browser context of
// its own and needs no other test before it.
// Screenshots: <build>/browser-screenshots/reader/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const site = require("./lib/site");

// The published articles of db/demo.sql, newest first: in pages of four, page 2 holds the
// fifth to the eighth.
const published = [
  "page-cache", "why-cpp-blog", "responsive-css", "asio-coroutines",
  "explain-analyze", "postgresql-indexes", "git-habits", "systemd-service",
  "linux-toolbox",
];
const pageSize = 4;

let database;
let app;
let browser;

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_reader", {
    demo: true, settings: { PAGE_SIZE: String(pageSize) } }));
});

after(() => site.stopSite({ browser, app, database }));

const shot = (page, name) => page.screenshot({
  path: path.join(site.screenshotDir("reader"), `${name}.png`), fullPage: true });

// Follows `link` and waits for the page it leads to; returns that page's path.
async function follow(page, link) {
  const href = await link.getAttribute("href");
  await Promise.all([page.waitForURL((url) => url.pathname + url.search === href), link.click()]);
  return href;
}

async function cardURLs(page) {
  return page.$$eval(".card-title a", (as) => as.map((a) => a.getAttribute("href")));
}

async function heading(page) {
  return page.locator("h1").evaluate((h) => h.lastChild.textContent.trim());
}

test("on a phone: the main page, its second page, an article, the next one, a related one",
  () => site.withPage(browser, app.origin, { viewport: site.viewports.phone }, async (page) => {
    await page.goto(app.origin + "/");
    assert.deepEqual(await cardURLs(page), published.slice(0, 4).map((u) => "/article/" + u));
    const pager = page.getByRole("navigation", { name: "Страницы списка" });
    assert.equal(await pager.locator("[aria-current=page]").innerText(), "1");

    assert.equal(await follow(page, pager.getByRole("link", { name: "Страница 2" })), "/?page=2");
    assert.deepEqual(await cardURLs(page), published.slice(4, 8).map((u) => "/article/" + u));
    assert.equal(await page.locator("link[rel=canonical]").getAttribute("href"), app.origin + "/?page=2");
    assert.equal(await page.locator("link[rel=prev]").getAttribute("href"), "/");
    assert.equal(await page.locator("link[rel=next]").getAttribute("href"), "/?page=3");
    assert.equal(await site.overflowsHorizontally(page), false, "page 2 is wider than the phone");
    await shot(page, "phone-page-2");

    // The first article of page 2, then the one published after it.
    const first = page.locator(".card-title a").first();
    const title = (await first.innerText()).trim();
    assert.equal(await follow(page, first), "/article/" + published[4]);
    assert.equal(await heading(page), title);
    const next = page.getByRole("navigation", { name: "Соседние статьи" }).locator("a[rel=next]");
    const previous = page.getByRole("navigation", { name: "Соседние статьи" }).locator("a[rel=prev]");
    assert.equal(await previous.getAttribute("href"), "/article/" + published[5]);
    const nextTitle = (await next.locator(".post-nav-title").innerText()).trim();
    assert.equal(await follow(page, next), "/article/" + published[3]);
    assert.equal(await heading(page), nextTitle);
    // Its own tags are links to their pages; the sidebar's newest leave it out.
    assert.ok(await page.locator(".post-tags a.tag").count() > 0, "the article's tags");
    const newest = await page.locator(".sidebar .mini").evaluateAll((as) => as.map((a) => a.getAttribute("href")));
    assert.ok(!newest.includes("/article/" + published[3]), `the sidebar lists the article itself: ${newest}`);
    assert.equal(await site.overflowsHorizontally(page), false, "the article is wider than the phone");
    await shot(page, "phone-article");

    const related = page.getByRole("region", { name: "Похожие статьи" }).locator("a.mini").first();
    const relatedTitle = (await related.locator(".mini-title").innerText()).trim();
    const to = await follow(page, related);
    assert.match(to, /^\/article\//);
    assert.notEqual(to, "/article/" + published[3]);
    assert.equal(await heading(page), relatedTitle);
    await shot(page, "phone-related");
  }));

// The contrast ratio of two CSS colours "rgb(r, g, b)" (WCAG 2.x).
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// What axe does not measure: the edge of the search field and the ring of the focused control
// against the header they stand on, at 3:1 at least (WCAG 1.4.11), in both themes.
for (const colorScheme of ["light", "dark"]) {
  test(`the search field's edge and the focus ring stand out in the ${colorScheme} theme`,
    () => site.withPage(browser, app.origin, { colorScheme }, async (page) => {
      await page.goto(app.origin + "/");
      const field = page.getByRole("searchbox", { name: "Поиск по статьям" });
      await field.focus();
      const colors = await field.evaluate((input) => {
        const header = getComputedStyle(input.closest(".site-header")).backgroundColor;
        const style = getComputedStyle(input);
        return { header, border: style.borderTopColor, outline: style.outlineColor,
                 outlineStyle: style.outlineStyle };
      });
      assert.notEqual(colors.outlineStyle, "none", "the focused field shows a ring");
      for (const part of ["border", "outline"]) {
        const ratio = contrast(colors[part], colors.header);
        assert.ok(ratio >= 3, `${part} ${colors[part]} on ${colors.header}: ${ratio.toFixed(2)}:1`);
      }
    }));
}

// Every kind of public page a reader can reach.
const pages = [
  { name: "main", path: "/" },
  { name: "main-page-2", path: "/?page=2" },
  { name: "article", path: "/article/asio-coroutines" },
  { name: "tag", path: "/tag/postgresql" },
  { name: "search", path: "/search?q=" + encodeURIComponent("индексы") },
  { name: "search-empty", path: "/search?q=" },
  { name: "not-found", path: "/article/no-such-article", status: 404 },
];

describe("no accessibility faults on any public page", { concurrency: 4 }, () => {
  for (const colorScheme of ["light", "dark"]) {
    for (const [width, viewport] of Object.entries(site.viewports)) {
      test(`${colorScheme} theme at ${width} width`,
        () => site.withPage(browser, app.origin, { viewport, colorScheme }, async (page, ctx) => {
          for (const { name, path: target, status = 200 } of pages) {
            if (status !== 200) ctx.expectStatus(new URL(app.origin + target).pathname, status);
            const response = await page.goto(app.origin + target);
            assert.equal(response.status(), status, target);
            assert.equal(await page.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches),
              colorScheme === "dark");
            assert.deepEqual(await site.accessibilityViolations(page), [],
              `${target} in the ${colorScheme} theme: accessibility violations`);
            if (width === "desktop") await shot(page, `${colorScheme}-${name}`);
          }
        }));
    }
  }
});
