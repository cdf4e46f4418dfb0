// What a reader sees of the demo blog (db/demo.sql) in a real browser, at a desktop and at a
// phone width: the main page, an article, tag pages and the missing-page answer. Every page
// must load without console errors, failed requests or requests to any other host. Each test
// has a browser context of its own and needs no other test before it.
// Screenshots: <build>/browser-screenshots/public/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const site = require("./lib/site");

// axe-core's source, run inside the page through the browser's protocol (so no request and no
// script tag that a content security policy would have to allow).
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// The published articles of db/demo.sql, newest first, with the date text of each. The draft
// "conference-notes" is newer than all of them and must show up nowhere.
const published = [
  { url: "page-cache", title: "Кэш страниц: просто и честно", date: "14 декабря 2026" },
  { url: "why-cpp-blog", title: "Почему я пишу свой блог на C++", date: "2 декабря 2026" },
  { url: "responsive-css", title: "Адаптивная вёрстка без фреймворков", date: "20 ноября 2026" },
  { url: "asio-coroutines", title: "Корутины Boost.Asio без боли", date: "8 ноября 2026" },
  { url: "explain-analyze", title: "EXPLAIN ANALYZE: читаем план запроса", date: "27 октября 2026" },
  { url: "postgresql-indexes", title: "Индексы в PostgreSQL: с чего начать", date: "15 октября 2026" },
  { url: "git-habits", title: "Git: привычки, которые экономят время", date: "1 октября 2026" },
  { url: "systemd-service", title: "Свой сервис в systemd за пять минут", date: "18 сентября 2026" },
  { url: "linux-toolbox", title: "Мой минимальный набор утилит Linux", date: "5 сентября 2026" },
];
const draftTitle = "Заметки с конференции";
// The site's title, as every page shows it: written out, not read from a page.
const siteTitle = "Кворвейл — заметки программиста";
const byUrl = Object.fromEntries(published.map((a) => [a.url, a]));
// Every demo tag is carried by at least one published article.
const usedTags = [
  ["cpp", "C++"], ["postgresql", "PostgreSQL"], ["linux", "Linux"], ["web", "Веб"],
  ["tools", "Инструменты"], ["notes", "Заметки"],
];

let database;
let app;
let browser;

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_public", { demo: true }));
});

after(() => site.stopSite({ browser, app, database }));

// The visible text of the cards' titles, dates and links, in page order.
async function cards(page) {
  return page.$$eval(".card", (els) => els.map((card) => ({
    title: card.querySelector(".card-title").innerText.trim(),
    date: card.querySelector(".card-date").innerText.trim(),
    href: card.querySelector(".card-title a").getAttribute("href"),
  })));
}

function expectCards(list, articles) {
  assert.deepEqual(list, articles.map((a) => ({
    title: a.title, date: a.date, href: "/article/" + a.url,
  })));
}

// The text of an element as written, with a line break for each <br> (the theme may change
// the letter case of a part with CSS, which innerText would report).
async function lines(locator) {
  return locator.evaluate((el) => {
    let out = "";
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeName === "BR") out += "\n";
        else if (child.nodeType === Node.TEXT_NODE) out += child.textContent;
        else walk(child);
      }
    };
    walk(el);
    return out.replace(/[ \t\r]*\n[ \t\r]*/g, "\n").trim();
  });
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

async function meta(page, name) {
  return page.$eval(`meta[name="${name}"]`, (m) => m.content).catch(() => null);
}

// Boxes of the elements matching `selector`, in page order.
async function boxes(page, selector) {
  return page.$$eval(selector, (els) => els.map((el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top + window.scrollY), w: Math.round(r.width) };
  }));
}

// Every accessibility rule of axe-core (WCAG 2.x A and AA, and best practices) holds.
async function expectAccessible(page, what) {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 5),
    }));
  });
  assert.deepEqual(violations, [], `${what}: accessibility violations`);
}

// What every public page carries: its own title, the search field and the site's feed first
// among the feeds it links (a tag page links its own as well).
async function expectFrame(page, title) {
  assert.equal(await page.title(), title);
  const field = page.getByRole("searchbox", { name: "Поиск по статьям" });
  assert.equal(await field.count(), 1, "one search field");
  assert.equal(await page.locator("form[role=search]").getAttribute("action"), "/search");
  assert.equal(await page.locator('link[rel=alternate][type="application/rss+xml"]').first().getAttribute("href"),
    "/rss.xml");
}

async function expectReadable(page, what) {
  assert.equal(await site.overflowsHorizontally(page), false, `${what}: wider than the window`);
  assert.deepEqual(await site.brokenImages(page), [], `${what}: broken pictures`);
  await expectAccessible(page, what);
}

// The tests only read, and each has its own browser context: a few run at once.
describe("public pages", { concurrency: 2 }, () => {
for (const [width, viewport] of Object.entries(site.viewports)) {
  describe(`public pages at ${width} width (${viewport.width}x${viewport.height})`, { concurrency: 3 }, () => {
    const shot = (page, name) => page.screenshot({
      path: path.join(site.screenshotDir("public"), `${width}-${name}.png`), fullPage: true });
    // `body(page, ctx)` on a page of a context of its own at this width.
    const onPage = (body) => site.withPage(browser, app.origin, { viewport }, body);

    test("the main page lists the published articles, newest first, in rows of three",
      () => onPage(async (page) => {
        const response = await page.goto(app.origin + "/");
        assert.equal(response.status(), 200);
        assert.equal((await page.locator(".brand").innerText()).trim(), siteTitle);
        await expectFrame(page, siteTitle);
        assert.equal((await page.locator("h1").innerText()).trim(), "Список статей");
        assert.equal(await meta(page, "description"),
          "Личный блог о программировании: C++, PostgreSQL, Linux");

        expectCards(await cards(page), published);
        assert.equal(await page.getByText(draftTitle).count(), 0, "the draft is not listed");
        // Nine cards make three full rows.
        assert.deepEqual(
          await page.$$eval(".cards-row", (rows) => rows.map((r) => r.querySelectorAll(".card").length)),
          [3, 3, 3]);

        const placed = await boxes(page, ".card");
        if (width === "desktop") {
          // Three side by side: the same top, left to right.
          for (let row = 0; row < 3; row++) {
            const [a, b, c] = placed.slice(row * 3, row * 3 + 3);
            assert.ok(a.y === b.y && b.y === c.y, `row ${row + 1} shares one top: ${JSON.stringify([a, b, c])}`);
            assert.ok(a.x < b.x && b.x < c.x, `row ${row + 1} runs left to right`);
          }
        } else {
          // One card under another, each as wide as the first.
          for (let i = 1; i < placed.length; i++) {
            assert.ok(placed[i].y > placed[i - 1].y, `card ${i + 1} is below card ${i}`);
            assert.equal(placed[i].w, placed[0].w, `card ${i + 1} is as wide as the first`);
          }
        }
        assert.match(await page.locator(".site-footer").innerText(),
          new RegExp(String(new Date().getFullYear())));
        await expectReadable(page, "main page");
        await shot(page, "main");
      }));

    test("an article page shows the article, the three newest articles and every tag in use",
      () => onPage(async (page) => {
        const article = byUrl["asio-coroutines"];
        await page.goto(app.origin + "/");
        await Promise.all([
          page.waitForURL("**/article/" + article.url),
          page.getByRole("link", { name: article.title, exact: true }).click(),
        ]);
        const title = page.locator("h1");
        assert.equal(await lines(title), "Статья\n" + article.title);
        assert.equal(await title.locator("br").count(), 1, "the title breaks the line with <br>");
        await expectFrame(page, article.title + " — " + siteTitle);
        assert.equal(await page.$eval('meta[property="og:title"]', (m) => m.content), article.title);
        assert.equal(await page.$eval('meta[property="og:type"]', (m) => m.content), "article");
        assert.equal(await page.$eval('link[rel=canonical]', (l) => l.href),
          app.origin + "/article/" + article.url);
        assert.equal(await meta(page, "description"),
          "Стековые корутины Boost.Asio на примере эхо-сервера и правила безопасной работы с ними.");
        assert.equal(await meta(page, "keywords"), "c++, boost, asio, корутины, асинхронность");
        assert.equal((await page.locator(".post-date").innerText()).trim(), article.date);
        // The body is the article's HTML, not its escaped text.
        assert.ok(await page.locator(".prose h2").count() > 0, "headings in the body");
        assert.ok(await page.locator(".prose pre code").count() > 0, "code in the body");
        assert.equal(await page.locator(".prose").getByText("<p>").count(), 0);
        const picture = page.locator(".post-picture img");
        await picture.evaluate((img) => img.decode());
        assert.ok(await picture.evaluate((img) => img.naturalWidth > 0), "the picture loads");

        const newest = page.locator(".widget", { hasText: "Новые статьи" });
        assert.deepEqual(
          (await newest.locator(".mini-title").allInnerTexts()).map((t) => t.trim()),
          published.slice(0, 3).map((a) => a.title));
        assert.deepEqual(
          (await newest.locator(".mini-date").allInnerTexts()).map((t) => t.trim()),
          published.slice(0, 3).map((a) => a.date));
        const tags = page.locator(".widget", { hasText: "Теги" }).locator("a");
        const shown = await tags.evaluateAll((as) => as.map((a) => [a.getAttribute("href"), a.innerText.trim()]));
        assert.deepEqual(shown.slice().sort(),
          usedTags.map(([url, name]) => ["/tag/" + url, name]).sort());

        const [post] = await boxes(page, ".post");
        const [aside] = await boxes(page, ".sidebar");
        if (width === "desktop") {
          assert.ok(aside.x >= post.x + post.w, "the sidebar stands right of the article");
        } else {
          assert.ok(aside.y > post.y, "the sidebar follows the article");
          assert.ok(aside.w > viewport.width / 2, "the sidebar takes the width of the screen");
        }
        await expectReadable(page, "article page");
        await shot(page, "article");
      }));

    const tagPages = [
      { url: "postgresql", name: "PostgreSQL", articles: ["explain-analyze", "postgresql-indexes"] },
      // The draft carries this tag as well and stays out.
      { url: "notes", name: "Заметки", articles: ["why-cpp-blog"] },
    ];
    for (const tag of tagPages) {
      test(`the tag page of ${tag.name} lists its published articles`, () => onPage(async (page) => {
        // Reached the way a reader does: from the sidebar of an article.
        await page.goto(app.origin + "/article/page-cache");
        await Promise.all([
          page.waitForURL("**/tag/" + tag.url),
          // The theme writes a "#" before each tag's name.
          page.locator(".sidebar").getByRole("link", { name: new RegExp(`^#?\\s*${escapeRegExp(tag.name)}$`) })
            .click(),
        ]);
        const title = page.locator("h1");
        assert.equal(await lines(title), "Тег\n" + tag.name);
        assert.equal(await title.locator("br").count(), 1);
        await expectFrame(page, tag.name + " — " + siteTitle);
        assert.equal(await meta(page, "description"), "статьи с тегом " + tag.name);
        assert.equal(await meta(page, "keywords"), "программирование, статьи, блог, " + tag.name);
        assert.equal(await page.locator(`link[rel=alternate][href="/tag/${tag.url}/rss.xml"]`).count(), 1,
          "the tag's own feed is linked");
        expectCards(await cards(page), tag.articles.map((url) => byUrl[url]));
        assert.equal(await page.getByText(draftTitle).count(), 0, "the draft is not listed");
        await expectReadable(page, "tag page " + tag.url);
        await shot(page, "tag-" + tag.url);
      }));
    }

    const missing = [
      { path: "/article/no-such-article", why: "no article has the address" },
      { path: "/article/conference-notes", why: "the article is not published" },
      { path: "/tag/no-such-tag", why: "no tag has the address" },
      { path: "/no/such/page", why: "no route serves the path" },
    ];
    for (const { path: target, why } of missing) {
      test(`${target} answers 404 with the error page (${why})`, () => onPage(async (page, ctx) => {
        ctx.expectStatus(target, 404);
        const response = await page.goto(app.origin + target);
        assert.equal(response.status(), 404);
        assert.equal((await page.locator("h1").innerText()).trim(), "Страница не найдена");
        assert.equal((await page.locator(".error-code").innerText()).trim(), "404");
        await page.getByText("Запрашиваемая вами страница не найдена", { exact: true }).waitFor();
        await expectFrame(page, "Страница не найдена — " + siteTitle);
        await expectReadable(page, "error page " + target);
        if (target === missing[0].path) await shot(page, "not-found");
        await Promise.all([
          page.waitForURL(app.origin + "/"),
          page.getByRole("link", { name: "На главную" }).click(),
        ]);
      }));
    }

    test("the search field finds articles in Russian and marks the words found", () => onPage(async (page) => {
      await page.goto(app.origin + "/");
      const field = page.getByRole("searchbox", { name: "Поиск по статьям" });
      await field.fill("индексов");
      await Promise.all([page.waitForURL("**/search?q=*"), field.press("Enter")]);
      await expectFrame(page, "Поиск: индексов — " + siteTitle);
      assert.equal(await field.inputValue(), "индексов", "the field keeps the query");
      const found = await page.$$eval(".search-title a", (as) => as.map((a) => a.getAttribute("href")));
      assert.ok(found.includes("/article/postgresql-indexes"), `found: ${found}`);
      assert.ok(!found.includes("/article/conference-notes"), "the draft is not found");
      assert.ok(await page.locator(".search-fragment mark").count() > 0, "the words are marked");
      await expectReadable(page, "search page");
      await shot(page, "search");

      // An empty query shows the page with a message, not an error.
      await page.goto(app.origin + "/search?q=");
      await page.getByText("Введите слова, которые нужно найти.").waitFor();
      await expectReadable(page, "empty search");
    }));

    test("the back-to-top button stays out of the keyboard's way until it is shown", () => onPage(async (page) => {
      await page.goto(app.origin + "/article/page-cache");
      const button = page.locator(".to-top");
      assert.equal(await button.isVisible(), false);
      // Tabbing through the whole page never lands on the hidden button.
      const focusable = await page.$$eval("a[href], button, input, [tabindex]", (els) =>
        els.filter((el) => el.tabIndex >= 0 && el.offsetParent !== null).map((el) => el.className));
      assert.ok(!focusable.includes("to-top"), "the hidden button takes no focus");
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await button.waitFor({ state: "visible" });
      if (width !== "desktop") {
        // On a phone it sits at the end of the page, over no text.
        assert.equal(await button.evaluate((b) => getComputedStyle(b).position), "static");
      }
    }));
  });
}
});
