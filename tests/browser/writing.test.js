// Writing as a programmer writes, in a real browser: an article in Markdown with a C++ code
// block, its preview made by the server, the public page highlighted and intact in light and
// dark, the copy button. Each test has a browser context of its own and needs no other test
// before it (the steps that build on each other are one scenario).
// Screenshots: <build>/browser-screenshots/writing/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const path = require("node:path");
const site = require("./lib/site");

const user = "owner";
const password = crypto.randomBytes(18).toString("base64url");
const timezoneId = "Europe/Moscow";

// Code full of what HTML would take for markup, and a line far wider than any screen.
const code = [
  "template <typename T>",
  "T clamp(T v, T lo, T hi) { return v < lo ? lo : (hi < v ? hi : v); }  // a && b > c",
  'const char* end = "</script>";',
  "auto wide = " + "1 + ".repeat(60) + "1;",
].join("\n");

const markdown = [
  "Вступление: зачем **ограничивать** значения.",
  "",
  "[[toc]]",
  "",
  "## Ограничение значения",
  "",
  "```cpp",
  code,
  "```",
  "",
  "## Итог",
  "",
  "- [x] работает",
  "- [ ] ещё не всё",
].join("\n");

const title = "Шаблон clamp на C++";
const slug = "shablon-clamp-na-cpp";

let database;
let app;
let browser;

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_writing", { demo: true, user, password }));
});

after(() => site.stopSite({ browser, app, database }));

const url = (p) => app.origin + p;
const owner = (options = {}) => ({
  viewport: site.viewports.desktop,
  timezoneId,
  httpCredentials: { username: user, password, origin: app.origin },
  ...options,
});

async function shot(page, name) {
  await page.screenshot({ path: path.join(site.screenshotDir("writing"), name + ".png"), fullPage: true });
}

// The page has no accessibility violation in the light theme nor in the dark one.
async function accessibleInBothThemes(page, name) {
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    assert.deepEqual(await site.accessibilityViolations(page), [], `${name}, ${colorScheme}`);
    await shot(page, `${name}-${colorScheme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

const colour = (locator) => locator.evaluate((el) => getComputedStyle(el).color);

describe("writing an article", () => {
  test("Markdown with C++ code: the preview, then the public page, highlighted and intact", async () => {
    await site.withPage(browser, app.origin, owner({ permissions: ["clipboard-read", "clipboard-write"] }),
      async (page) => {
        await page.goto(url("/admin/article/add"));
        assert.equal(await page.getByRole("radio", { name: "Markdown" }).isChecked(), true,
          "a new article is written in Markdown");
        await page.getByLabel("Название", { exact: true }).fill(title);
        await page.getByLabel("Текст", { exact: true }).fill(markdown);
        await page.getByLabel("Картинка", { exact: true }).fill("/img/articles/page-cache.svg");
        await page.getByLabel("Опубликована").check();

        // The preview is the server's: highlighted, every character of the code kept.
        const frame = page.frameLocator("iframe[data-preview-frame]");
        await frame.locator("pre code .hl-keyword", { hasText: "template" }).first().waitFor();
        assert.equal(await frame.locator("pre code").textContent(), code + "\n");
        assert.equal(await frame.locator("nav.toc a").first().getAttribute("href"),
          "#ogranichenie-znacheniya");
        await page.getByText(/^\d+ слов[оа]? · 1 мин чтения$/).waitFor();
        await accessibleInBothThemes(page, "editor");

        await Promise.all([page.waitForURL(url("/admin")),
          page.getByRole("button", { name: "Сохранить" }).click()]);
        assert.equal(site.scalar(database, `SELECT s.format FROM article_source s JOIN article a
          ON a.id = s.article_id WHERE a.url = '${slug}'`), "markdown");

        // The public page: the HTML made at save time.
        await page.goto(url("/article/" + slug));
        const block = page.locator(".prose pre code");
        assert.equal(await block.textContent(), code + "\n");
        const keyword = block.locator(".hl-keyword", { hasText: "template" }).first();
        assert.equal(await colour(keyword), "rgb(207, 34, 46)");
        // The heading reads as its text alone: the anchor's sign is for the mouse.
        const heading = page.getByRole("heading", { name: "Ограничение значения", exact: true });
        assert.equal(await heading.getAttribute("id"), "ogranichenie-znacheniya");
        assert.equal(await heading.locator("a.heading-anchor").getAttribute("href"),
          "#ogranichenie-znacheniya");
        assert.deepEqual(await page.locator("nav.toc a").allInnerTexts(),
          ["Ограничение значения", "Итог"]);
        assert.equal(await page.locator(".post-reading").innerText(), "1 мин чтения");
        // The long line scrolls inside its block; the page does not scroll sideways.
        const pre = page.locator(".prose pre");
        assert.ok(await pre.evaluate((el) => el.scrollWidth > el.clientWidth));
        assert.equal(await site.overflowsHorizontally(page), false);

        await accessibleInBothThemes(page, "article");
        await page.emulateMedia({ colorScheme: "dark" });
        assert.equal(await colour(keyword), "rgb(255, 123, 114)");
        await page.emulateMedia({ colorScheme: "light" });

        // "Копировать" puts the code itself on the clipboard.
        const copy = page.getByRole("button", { name: "Копировать" });
        assert.equal(await copy.count(), 1);
        await copy.click();
        await page.getByRole("button", { name: "Скопировано" }).waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code + "\n");
      });
  });

  test("what was typed and not saved is offered back after a reload", async () => {
    await site.withPage(browser, app.origin, owner(), async (page) => {
      await page.goto(url("/admin/article/add"));
      const body = page.getByLabel("Текст", { exact: true });
      const typed = "Черновик, который не отправили.\n\n```go\nfunc main() {}\n```\n";
      await page.getByLabel("Название", { exact: true }).fill("Несохранённая статья");
      await body.fill(typed);
      await page.waitForFunction(() => localStorage.getItem("quorvale.draft:/admin/article/add"));
      await page.reload();
      assert.equal(await body.inputValue(), "", "the page itself starts empty");
      const restore = page.getByRole("button", { name: /^Восстановить текст от \d{1,2} [а-я]+ \d{4}, \d\d:\d\d$/ });
      await restore.click();
      assert.equal(await body.inputValue(), typed);
      assert.equal(await page.getByLabel("Название", { exact: true }).inputValue(), "Несохранённая статья");
      await page.frameLocator("iframe[data-preview-frame]").locator(".hl-keyword", { hasText: "func" }).waitFor();
      assert.deepEqual(await site.accessibilityViolations(page), []);

      // Thrown away, it is not offered again.
      await page.waitForFunction(() => localStorage.getItem("quorvale.draft:/admin/article/add"));
      await page.reload();
      await page.getByRole("button", { name: "Отбросить" }).click();
      assert.equal(await page.evaluate(() => localStorage.getItem("quorvale.draft:/admin/article/add")), null);
      await page.reload();
      assert.equal(await page.locator("[data-draft-offer]").isHidden(), true);
      assert.equal(await page.getByRole("button", { name: "Отбросить" }).count(), 0);
    });
  });

  test("Ctrl+S saves; each save keeps the version before it, which the form can take back", async () => {
    await site.withPage(browser, app.origin, owner(), async (page) => {
      const id = site.scalar(database, "SELECT id FROM article WHERE url = 'git-habits'");
      // Written before sources were kept: its text is its source.
      const before = site.scalar(database, `SELECT text FROM article WHERE id = ${id}`);
      const editPath = "/admin/article/edit/" + id;
      await page.goto(url(editPath));
      assert.equal(await page.getByRole("radio", { name: "HTML" }).isChecked(), true,
        "an article written before keeps HTML");
      const body = page.getByLabel("Текст", { exact: true });
      await body.fill("<p>Новый текст.</p>");
      await Promise.all([page.waitForURL(url(editPath)), page.keyboard.press("Control+s")]);
      await page.getByText("Изменения сохранены").waitFor();
      const source = () => site.scalar(database, `SELECT source FROM article_source WHERE article_id = ${id}`);
      assert.equal(source(), "<p>Новый текст.</p>");

      // The list holds the version the save replaced; loading it fills the form only.
      const versions = page.getByRole("region", { name: "Версии" }).getByRole("link");
      assert.equal(await versions.count(), 1);
      await Promise.all([page.waitForURL(/\?revision=\d+$/), versions.first().click()]);
      assert.equal(await body.inputValue(), before);
      await page.getByText(/^В форме версия от .* «Git: привычки, которые экономят время»/).waitFor();
      assert.equal(source(), "<p>Новый текст.</p>");
      assert.deepEqual(await site.accessibilityViolations(page), []);
      await shot(page, "editor-revision");

      await Promise.all([page.waitForURL(url("/admin")),
        page.getByRole("button", { name: "Сохранить" }).click()]);
      assert.equal(source(), before);
      assert.match(site.scalar(database, `SELECT text FROM article WHERE id = ${id}`),
        /<h2 id="smotret-chto-uhodit">Смотреть, что уходит<a class="heading-anchor"/);
      assert.equal(site.scalar(database, `SELECT count(*) FROM article_revision WHERE article_id = ${id}`), "2");
    });
  });

  test("without script the code is plain and the page still reads", async () => {
    await site.withPage(browser, app.origin, { javaScriptEnabled: false }, async (page) => {
      site.psql(database, ["-c", `INSERT INTO article (url, publish_time, title, text, is_active)
        VALUES ('plain-code', now() - interval '1 day', 'Код без скрипта',
        '<pre><code class="language-go"><span class="hl-keyword">package</span> main
</code></pre>', true)`]);
      await page.goto(url("/article/plain-code"));
      assert.equal(await page.locator(".prose pre code").textContent(), "package main\n");
      assert.equal(await page.getByRole("button", { name: "Копировать" }).count(), 0);
    });
  });
});
