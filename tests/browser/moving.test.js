// The page "Импорт и экспорт" in a real browser, as the owner uses it: a WordPress export and
// a folder of Markdown files uploaded, the export downloaded, and that archive restored into
// a second, empty blog; a restore into a blog that is not empty is refused and changes nothing.
// Screenshots: <build>/browser-screenshots/moving/.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const site = require("./lib/site");

const user = "owner";
const password = crypto.randomBytes(18).toString("base64url");
const fixtures = path.join(__dirname, "..", "moving", "fixtures");

let browser;
const blogs = [];  // { database, app }

async function startBlog(prefix) {
  const database = await site.createDatabase(prefix);
  const app = await site.startApp({ database, user, password });
  const blog = { database, app };
  blogs.push(blog);
  return blog;
}

before(async () => {
  browser = await site.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const { database, app } of blogs) await site.stopApp(app, database);
});

function asOwner(blog, body) {
  return site.withPage(browser, blog.app.origin, {
    viewport: site.viewports.desktop,
    httpCredentials: { username: user, password, origin: blog.app.origin },
  }, body);
}

// Chooses `files` in the form's file field and submits that form; the page that answers.
async function importWith(page, form, files) {
  const panel = page.locator(`form[action="/admin/moving/${form}"]`);
  await panel.locator("input[type=file]").setInputFiles(files);
  await Promise.all([page.waitForEvent("load"), panel.locator("button[type=submit]").click()]);
  return (await page.locator("[data-moving-result], [data-moving-error]").first().innerText()).trim();
}

const count = (blog, table) => Number(site.scalar(blog.database, "SELECT count(*) FROM " + table));

test("imports, the export's download and its restore through the page", async () => {
  const first = await startBlog("browser_moving");
  const archive = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "moving-")), "blog.tar.gz");
  await asOwner(first, async (page, ctx) => {
    await page.goto(first.app.origin + "/admin");
    await Promise.all([page.waitForURL(first.app.origin + "/admin/moving"),
      page.getByRole("link", { name: "Импорт и экспорт" }).click()]);
    assert.equal((await page.locator("h1").innerText()).trim(), "Импорт и экспорт");

    const wordpress = await importWith(page, "wordpress", path.join(fixtures, "small.wxr"));
    assert.match(wordpress, /^Статей создано: 5, обновлено: 0, без изменений: 0, пропущено: 2;/);
    assert.match(wordpress, /Шорткоды оставлены текстом: \[gallery\] — 1/);
    assert.equal(count(first, "article"), 5);
    assert.deepEqual(await site.accessibilityViolations(page), [], "the page with a summary");
    await page.screenshot({ path: path.join(site.screenshotDir("moving"), "wordpress.png"),
      fullPage: true });

    const markdown = await importWith(page, "markdown", path.join(fixtures, "markdown"));
    assert.match(markdown, /^Статей создано: 5,/);
    assert.match(markdown, /broken\.md: front matter: no closing ---/);
    assert.equal(count(first, "article"), 10);

    // A restore into this blog, which is not empty: refused, nothing changed.
    const download = page.waitForEvent("download");
    await page.locator("[data-moving-export]").click();
    const file = await download;
    assert.match(file.suggestedFilename(), /^quorvale-\d{4}-\d{2}-\d{2}\.tar\.gz$/);
    await file.saveAs(archive);
    ctx.expectStatus("/admin/moving/archive", 422);
    const refused = await importWith(page, "archive", archive);
    assert.match(refused, /^Ничего не изменено: the blog is not empty/);
    assert.deepEqual(await site.accessibilityViolations(page), [], "the page with a refusal");
    assert.equal(count(first, "article"), 10);
  });
  const names = execFileSync("tar", ["tzf", archive], { encoding: "utf8" }).trim().split("\n");
  assert.equal(names[0], "blog.json");
  // blog.json and the two pictures both imports stored, each with its WebP copy and share image.
  assert.equal(names.length, 7);

  const second = await startBlog("browser_moving_fresh");
  await asOwner(second, async (page) => {
    await page.goto(second.app.origin + "/admin/moving");
    const restored = await importWith(page, "archive", archive);
    assert.match(restored, /^Статей создано: 10, .*тегов создано: 7; картинок сохранено: 2/);
  });
  assert.equal(site.scalar(second.database, "SELECT string_agg(url, ',' ORDER BY id) FROM article"),
    site.scalar(first.database, "SELECT string_agg(url, ',' ORDER BY id) FROM article"));
  // The restored blog's page shows the imported article.
  const response = await fetch(second.app.origin + "/article/privet-mir");
  assert.equal(response.status, 200);
  assert.match(await response.text(), /Привет, мир/);
});
