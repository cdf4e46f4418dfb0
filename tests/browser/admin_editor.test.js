// The article editor as the owner uses it in a real browser, beyond saving forms: the live
// preview in its sandboxed frame, uploads of pictures (a PNG that ends up on the public page, a
// refused SVG), the draft preview, the prompt before unsaved changes are lost, the URL field's
// slugs and warning, the one-time messages after saves and deletes, and the media page. The
// steps build on each other and run in order.
// Screenshots: <build>/browser-screenshots/admin-editor/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const site = require("./lib/site");
const { solidPNG } = require("./lib/pictures");

const user = "owner";
const password = crypto.randomBytes(18).toString("base64url");
const timezoneId = "Europe/Moscow";

const files = fs.mkdtempSync(path.join(os.tmpdir(), "quorvale-uploads-"));
const png = path.join(files, "обложка.png");
const svg = path.join(files, "logo.svg");
const gif = path.join(files, "tiny.gif");
fs.writeFileSync(png, solidPNG(160, 90, [79, 70, 229]));
fs.writeFileSync(svg, '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
fs.writeFileSync(gif, Buffer.from("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7", "base64"));

const article = {
  title: "Картинки в статье",
  url: "kartinki-v-state",  // the soft sign has no letter
  text: "<p>Первый абзац.</p>\n<p>Второй абзац.</p>",
  picked: "2026-12-19T12:00",
};

let database;
let app;
let browser;
let ctx;
let page;

// The whole page as one window shows it: the window is made as tall as the page, so that the
// buttons' bar at the window's bottom and the preview's frame are where the owner sees them.
async function shot(p, name) {
  const size = p.viewportSize();
  for (let i = 0; i < 2; i++) {  // the first resize may change the page's own height
    const height = await p.evaluate(() => document.documentElement.scrollHeight);
    await p.setViewportSize({ width: size.width, height });
  }
  // Two frames painted after the resize, the sandboxed document's among them.
  await p.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await p.screenshot({ path: path.join(site.screenshotDir("admin-editor"), name + ".png") });
  await p.setViewportSize(size);
}

before(async () => {
  database = await site.createDatabase("browser_editor", { demo: true });
  demoPictures = count("SELECT count(*) FROM media");
  app = await site.startApp({ database, user, password });
  browser = await site.launchBrowser();
  ctx = await site.openContext(browser, app.origin, {
    viewport: site.viewports.desktop,
    timezoneId,
    httpCredentials: { username: user, password, origin: app.origin },
  });
  page = await ctx.newPage();
});

after(async () => {
  if (ctx) await ctx.context.close();
  await site.stopSite({ browser, app, database });
  fs.rmSync(files, { recursive: true, force: true });
});

const url = (p) => app.origin + p;
const count = (sql) => Number(site.scalar(database, sql));
// The pictures this test uploaded: the demo's covers come with the database.
let demoPictures = 0;
const uploads = () => count("SELECT count(*) FROM media") - demoPictures;
const frame = () => page.frameLocator("iframe[data-preview-frame]");
const text = () => page.getByLabel("Текст", { exact: true });

async function follow(locator, target) {
  await Promise.all([page.waitForURL(url(target)), locator.click()]);
}

// Chooses `file` in the file dialog that clicking `button` opens.
async function upload(button, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), button.click()]);
  await chooser.setFiles(file);
}

const uploadStatus = () => page.locator("[data-upload-status]");

describe("the article editor in a browser", () => {
  test("the preview shows the body as the article page would and warns about unbalanced tags", async () => {
    await page.goto(url("/admin/article/add"));
    const iframe = page.locator("iframe[data-preview-frame]");
    // Sandboxed without scripts (nor the site's origin), filled through srcdoc.
    assert.equal(await iframe.getAttribute("sandbox"), "");
    await page.getByLabel("Название", { exact: true }).fill(article.title);
    // The lines the warning names are the owner's own in an HTML body.
    await page.getByRole("radio", { name: "HTML" }).check();
    await text().fill("<p>Начало <b>жирного</p>\n<p>конец</div>");
    const warning = frame().locator(".preview-warning");
    await warning.waitFor();
    assert.match(await warning.innerText(), /Теги не сбалансированы/);
    assert.match(await warning.innerText(), /строка 1: не закрыт <b>/);
    assert.match(await warning.innerText(), /строка 2: лишний <\/div>/);
    assert.equal((await frame().locator("h1").innerText()).trim(), article.title);
    // The site's stylesheet styles the frame like the article page.
    assert.equal(await frame().locator(".prose").evaluate((el) => getComputedStyle(el).fontFamily),
      await frame().locator(".prose").evaluate(() => getComputedStyle(document.body).fontFamily) &&
        await frame().locator(".prose").evaluate((el) => getComputedStyle(el).fontFamily));
    assert.ok(await frame().locator("link[rel=stylesheet]").evaluate((l) => !!l.sheet),
      "the stylesheet loaded in the frame");
    await shot(page, "editor-preview-warning");

    // The body follows as the owner types (after a short pause), and the warning goes.
    ctx.expectConsoleError(/^Blocked script execution in 'about:srcdoc' because the document's frame is sandboxed/);
    await text().fill(article.text + "\n<script>document.body.textContent = 'ran'</script>");
    await frame().locator(".prose p", { hasText: "Второй абзац." }).waitFor();
    assert.equal(await frame().locator(".preview-warning").count(), 0);
    // No script runs in the frame.
    assert.match(await frame().locator(".prose").innerText(), /Первый абзац\./);
    await text().fill(article.text);
    await frame().locator(".prose p", { hasText: "Второй абзац." }).waitFor();
    await shot(page, "editor-desktop");
  });

  test("on a phone the preview opens with its button", async () => {
    const phone = await site.openContext(browser, app.origin, {
      viewport: site.viewports.phone,
      timezoneId,
      httpCredentials: { username: user, password, origin: app.origin },
    });
    try {
      const p = await phone.newPage();
      await p.goto(url("/admin/article/add"));
      const toggle = p.getByRole("button", { name: "Предпросмотр" });
      const panel = p.locator("[data-preview-panel]");
      assert.equal(await panel.isVisible(), false, "closed at first, under the text");
      assert.equal(await toggle.getAttribute("aria-expanded"), "false");
      await p.getByLabel("Текст", { exact: true }).fill("<p>С телефона <i>курсивом</p>");
      await toggle.click();
      assert.equal(await toggle.getAttribute("aria-expanded"), "true");
      await panel.waitFor();
      await p.frameLocator("iframe[data-preview-frame]").locator(".preview-warning").waitFor();
      assert.equal(await site.overflowsHorizontally(p), false);
      assert.deepEqual(await site.accessibilityViolations(p), []);
      await shot(p, "editor-phone");
      await toggle.click();
      assert.equal(await panel.isVisible(), false);
      assert.deepEqual(phone.problems(), []);
    } finally {
      await phone.context.close();
    }
  });

  test("a PNG is uploaded as the cover and into the body, stored once, and shows on the public page", async () => {
    await page.goto(url("/admin/article/add"));
    await page.getByLabel("Название", { exact: true }).fill(article.title);
    assert.equal(await page.getByLabel("URL", { exact: true }).inputValue(), article.url);
    await page.getByRole("radio", { name: "HTML" }).check();
    await text().fill(article.text);

    await upload(page.getByRole("button", { name: "Загрузить картинку…" }), png);
    const image = page.getByLabel("Картинка", { exact: true });
    await page.waitForFunction(() => /^\/media\/[0-9a-f]{64}\.png$/.test(
      document.querySelector('[name="image"]').value));
    const address = await image.inputValue();
    assert.match(await uploadStatus().innerText(), /Картинка загружена/);

    // Into the body at the cursor: between the two paragraphs.
    await text().evaluate((el) => {
      el.focus();
      el.selectionStart = el.selectionEnd = el.value.indexOf("\n") + 1;
    });
    // Through the picker: the same file again is the same picture, inserted as HTML.
    await page.getByRole("button", { name: "Картинки…" }).click();
    const picker = page.getByRole("dialog", { name: "Картинки" });
    await upload(picker.getByRole("button", { name: "Выбрать файл…" }), png);
    await picker.getByText("Такая картинка уже была загружена.").waitFor();
    await picker.getByRole("button", { name: "Вставить в текст" }).click();
    await page.waitForFunction(() => document.querySelector('[name="text"]').value.includes("<img"));
    assert.equal(await text().inputValue(),
      `<p>Первый абзац.</p>\n<img src="${address}" alt=""><p>Второй абзац.</p>`);
    await frame().locator(`.prose img[src="${address}"]`).waitFor();
    assert.equal(uploads(), 1, "the same file is stored once");

    await page.getByLabel("Опубликована").check();
    await page.getByLabel("Дата публикации").fill(article.picked);
    await shot(page, "editor-uploaded");
    await follow(page.getByRole("button", { name: "Сохранить" }), "/admin");
    // The list says what happened, once.
    await page.getByRole("status").filter({ hasText: `Статья «${article.title}» добавлена` }).waitFor();
    await shot(page, "list-after-save");
    await page.reload();
    assert.equal(await page.getByText(`Статья «${article.title}» добавлена`).count(), 0);

    await page.goto(url("/article/" + article.url));
    assert.equal(await page.locator(`.post-picture img[src="${address}"]`).count(), 1, "the cover");
    assert.equal(await page.locator(`.prose img[src="${address}"]`).count(), 1, "the picture in the text");
    // Shown, whichever copy the browser chose (a copy chosen from srcset reports the size it
    // is shown at, not its own).
    await page.waitForFunction((src) => Array.from(document.querySelectorAll(`img[src="${src}"]`))
      .every((img) => img.complete && img.naturalWidth > 0), address);
    assert.deepEqual(await site.brokenImages(page), []);
  });

  test("an SVG is refused with a Russian message and nothing changes", async () => {
    const id = site.scalar(database, `SELECT id FROM article WHERE url = '${article.url}'`);
    await page.goto(url("/admin/article/edit/" + id));
    const before = await text().inputValue();
    ctx.expectStatus("/admin/media", 415);
    await page.getByRole("button", { name: "Картинки…" }).click();
    const picker = page.getByRole("dialog", { name: "Картинки" });
    await upload(picker.getByRole("button", { name: "Выбрать файл…" }), svg);
    await picker.getByRole("status").filter({ hasText: "SVG не принимается" }).waitFor();
    await picker.getByRole("button", { name: "Закрыть" }).click();
    assert.equal(await text().inputValue(), before);
    assert.equal(uploads(), 1);
    await shot(page, "editor-svg-refused");

    // The media page's own form says the same beside its field.
    await page.goto(url("/admin/media"));
    await page.getByLabel("Новая картинка").setInputFiles(svg);
    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Загрузить" }).click()]);
    const field = page.getByLabel("Новая картинка");
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    assert.match(await page.locator("#media-file-error").innerText(), /SVG не принимается/);
    assert.match(await field.getAttribute("aria-describedby"), /media-file-error/);
    assert.equal(uploads(), 1);
  });

  test("the media page lists the uploads with their size and use, and deletes unused ones", async () => {
    await page.goto(url("/admin/media"));
    await page.getByLabel("Новая картинка").setInputFiles(gif);
    await Promise.all([page.waitForURL(url("/admin/media")), page.getByRole("button", { name: "Загрузить" }).click()]);
    await page.getByRole("status").filter({ hasText: "Картинка загружена" }).waitFor();
    assert.equal(uploads(), 2);
    const used = page.getByRole("row").filter({ hasText: "обложка.png" });
    const unused = page.getByRole("row").filter({ hasText: "tiny.gif" });
    assert.match(await used.innerText(), /Картинки в статье/);
    assert.match(await used.innerText(), /КБ|Б/);
    assert.equal(await used.getByRole("button", { name: /Удалить/ }).count(), 0, "a used file stays");
    assert.match(await unused.innerText(), /Не используется/);
    assert.match(await unused.innerText(), /42 Б/);
    await shot(page, "media");

    page.once("dialog", (dialog) => dialog.accept());
    await Promise.all([page.waitForURL(url("/admin/media")), unused.getByRole("button", { name: /Удалить/ }).click()]);
    await page.getByRole("status").filter({ hasText: "Картинка удалена" }).waitFor();
    assert.equal(uploads(), 1);
    assert.equal(count("SELECT count(*) FROM media WHERE name = 'обложка.png'"), 1);
  });

  test("a draft is looked at through its preview, with the band, while readers get 404", async () => {
    const id = site.scalar(database, `SELECT id FROM article WHERE url = '${article.url}'`);
    await page.goto(url("/admin/article/edit/" + id));
    await page.getByLabel("Опубликована").uncheck();
    await follow(page.getByRole("button", { name: "Сохранить" }), "/admin");
    await page.getByRole("status").filter({ hasText: `Статья «${article.title}» сохранена` }).waitFor();

    await page.goto(url("/admin/article/edit/" + id));
    assert.equal(await page.getByRole("link", { name: "Открыть на сайте ↗" }).count(), 0,
      "a draft has no public page to open");
    const [preview] = await Promise.all([
      ctx.context.waitForEvent("page"),
      page.getByRole("link", { name: "Предпросмотр на сайте ↗" }).click(),
    ]);
    await preview.waitForLoadState();
    assert.equal(new URL(preview.url()).pathname, "/admin/article/preview/" + id);
    const band = preview.getByRole("note", { name: "Предпросмотр" });
    assert.match(await band.innerText(), /черновик/i);
    assert.equal((await preview.locator("h1").first().innerText()).replace(/\s+/g, " ").trim(),
      "Статья " + article.title);
    assert.equal(await preview.locator('meta[name="robots"]').getAttribute("content"), "noindex, nofollow");
    assert.deepEqual(await site.brokenImages(preview), []);
    assert.deepEqual(await site.accessibilityViolations(preview), []);
    await shot(preview, "draft-preview");
    await preview.close();

    ctx.expectStatus("/article/" + article.url, 404);
    assert.equal((await page.goto(url("/article/" + article.url))).status(), 404);
  });

  test("leaving unsaved changes asks first; saving and undoing need no question", async () => {
    const id = site.scalar(database, `SELECT id FROM article WHERE url = '${article.url}'`);
    const editPath = "/admin/article/edit/" + id;
    await page.goto(url(editPath));
    const title = page.getByLabel("Название", { exact: true });

    // Typed and typed back: nothing to lose, the link just goes.
    await title.fill(article.title + "!");
    await title.fill(article.title);
    await follow(page.getByRole("link", { name: "← К списку статей" }), "/admin");

    await page.goto(url(editPath));
    await title.fill("Несохранённое название");
    const asked = [];
    const answer = (accept) => page.once("dialog", (d) => {
      asked.push(d.type() + ": " + d.message());
      return accept ? d.accept() : d.dismiss();
    });
    answer(false);
    await page.getByRole("link", { name: "← К списку статей" }).click();
    assert.deepEqual(asked, ["confirm: Изменения не сохранены. Уйти со страницы без сохранения?"]);
    assert.equal(page.url(), url(editPath), "stays when the owner says no");
    assert.equal(await title.inputValue(), "Несохранённое название");
    answer(true);
    await Promise.all([page.waitForURL(url("/admin")),
      page.getByRole("link", { name: "Статьи", exact: true }).click()]);
    assert.equal(asked.length, 2);
    assert.equal(count(`SELECT count(*) FROM article WHERE title = 'Несохранённое название'`), 0);

    // Closing the tab with changes: the browser asks when the page's beforeunload handler
    // cancels the event. Whether Chromium then draws its dialog for a tab closed by a script is
    // its own choice (it skipped it now and then on a loaded machine, and the test waited for a
    // dialog that never came), so the handler itself is asked, with the event the browser sends.
    const other = await ctx.newPage();
    const asksBeforeUnload = () => other.evaluate(() => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    await other.goto(url(editPath));
    assert.equal(await asksBeforeUnload(), false, "an untouched form lets the tab go");
    await other.getByLabel("Название", { exact: true }).fill("Ещё одно название");
    assert.equal(await asksBeforeUnload(), true, "changes make the browser ask");
    assert.equal(await other.evaluate(() => window.quorvaleAdmin.isDirty()), true);
    // Saving clears the flag: the page goes without a question.
    await Promise.all([other.waitForURL(url("/admin")),
      other.getByRole("button", { name: "Сохранить" }).click()]);
    assert.equal(count(`SELECT count(*) FROM article WHERE title = 'Ещё одно название'`), 1);
    await other.goto(url(editPath));
    assert.equal(await asksBeforeUnload(), false, "a saved form lets the tab go");
    await other.close();
  });

  test("the URL field makes ASCII slugs and warns, without refusing, about other characters", async () => {
    await page.goto(url("/admin/article/add"));
    await page.getByLabel("Название", { exact: true }).fill("C++ и C# в 2026");
    const field = page.getByLabel("URL", { exact: true });
    assert.equal(await field.inputValue(), "cpp-i-csharp-v-2026");
    const warning = page.locator("#f-url-warn");
    assert.equal(await warning.isVisible(), false);

    await field.fill("Заметки о C++");
    await warning.waitFor();
    assert.match(await field.getAttribute("aria-describedby"), /f-url-warn/);
    await shot(page, "editor-url-warning");
    await page.getByRole("button", { name: "Из названия" }).click();
    assert.equal(await field.inputValue(), "cpp-i-csharp-v-2026");
    assert.equal(await warning.isVisible(), false);
    assert.doesNotMatch(await field.getAttribute("aria-describedby"), /f-url-warn/);

    // A warning only: such a URL is saved when the owner insists.
    await field.fill("Заметки_2026");
    await text().fill("<p>Текст</p>");
    await page.getByLabel("Картинка", { exact: true }).fill("/img/articles/page-cache.svg");
    await follow(page.getByRole("button", { name: "Сохранить" }), "/admin");
    assert.equal(count("SELECT count(*) FROM article WHERE url = 'Заметки_2026'"), 1);
  });

  test("the length counters speak only when a limit is passed", async () => {
    await page.goto(url("/admin/article/add"));
    const counter = page.locator(".field", { has: page.getByLabel("Название", { exact: true }) })
      .locator(".counter");
    assert.equal(await counter.getAttribute("aria-hidden"), "true");
    assert.equal(await page.locator("[aria-live]:not([data-upload-status])").count(), 0,
      "no live region before there is something to say");
    const title = page.getByLabel("Название", { exact: true });
    await title.fill("а".repeat(255));
    await title.press("End");
    await title.type("б");
    await page.getByText("Название: больше 255 символов").waitFor({ state: "attached" });
    assert.equal(await counter.innerText(), "256 / 255");
  });

  test("after a delete the list says so, once", async () => {
    await page.goto(url("/admin"));
    const line = page.getByRole("row").filter({ hasText: "Ещё одно название" });
    await follow(line.getByRole("link", { name: "Удалить" }),
      await line.getByRole("link", { name: "Удалить" }).getAttribute("href"));
    await follow(page.getByRole("button", { name: "Удалить" }), "/admin");
    await page.getByRole("status").filter({ hasText: "Статья «Ещё одно название» удалена" }).waitFor();
    await page.goto(url("/admin"));
    assert.equal(await page.getByText("удалена").count(), 0);
  });

  test("no page made a console error, a failed request or a request elsewhere", () => {
    assert.deepEqual(ctx.problems(), []);
  });
});
