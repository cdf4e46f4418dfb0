// The administration area in a real browser, as the owner uses it with Basic credentials:
// forms refused with Russian messages, every page at a phone's width, and one scenario whose
// steps build on each other: a tag and an article are created, seen on the public pages,
// edited ("apply", then "save") and deleted again. Each test has a browser context of its own
// and needs no other test before it; what one writes, no other one reads.
// Screenshots: <build>/browser-screenshots/admin/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const path = require("node:path");
const site = require("./lib/site");

const user = "owner";
const password = crypto.randomBytes(18).toString("base64url");

// The browser runs at Moscow time, so the picked date posts with the offset +03:00.
const timezoneId = "Europe/Moscow";
const tag = { name: "Браузер", url: "brauzer" };  // the URL the form makes from the name
const article = {
  title: "Проверка в браузере",
  url: "proverka-v-brauzere",
  preview: "Статья, которую написал браузер.",
  text: "<p>Первый абзац статьи из браузера.</p>\n<h2>Раздел</h2>\n<p>Второй абзац.</p>",
  image: "/img/articles/page-cache.svg",
  picked: "2026-12-20T15:45",                // what the owner sets in the date picker
  posted: "2026-12-20T15:45:00+03:00",       // what the hidden field must post
  date: "20 декабря 2026",                   // the date text on the pages
  edited: "Проверка в браузере: правка",
  editedPreview: "Анонс после правки.",
};

let database;
let app;
let browser;

const shot = (page, name) => page.screenshot({
  path: path.join(site.screenshotDir("admin"), name + ".png"), fullPage: true });

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_admin", { demo: true, user, password }));
});

// `body(page, ctx)` on a page of a context of its own, logged in as the owner.
function asOwner(body, viewport = site.viewports.desktop) {
  return site.withPage(browser, app.origin, {
    viewport,
    timezoneId,
    httpCredentials: { username: user, password, origin: app.origin },
  }, body);
}

after(() => site.stopSite({ browser, app, database }));

const url = (p) => app.origin + p;
const count = (sql) => Number(site.scalar(database, sql));

// Clicks a control that leaves the page and waits for the page it leads to.
async function follow(page, locator, target) {
  await Promise.all([page.waitForURL(url(target)), locator.click()]);
}

// Clicks a submit button of a form that answers with a page at the same address.
async function submitInPlace(page, locator) {
  await Promise.all([page.waitForEvent("load"), locator.click()]);
}

// The message shown under the field with this label, or null when there is none.
async function fieldError(page, label) {
  const field = page.locator(".field", { has: page.getByText(label, { exact: true }) });
  const error = field.locator(".field-error");
  return (await error.count()) ? (await error.innerText()).trim() : null;
}

async function allFieldErrors(page) {
  return (await page.locator(".field-error").allInnerTexts()).map((t) => t.trim());
}

const row = (page, text) => page.getByRole("row").filter({ hasText: text });

async function h1(page) {
  return (await page.locator("h1").first().innerText()).trim();
}

// The visible title of an <h1> whose two parts are joined by <br> ("Статья<br>…").
async function titleLines(page) {
  return page.locator("h1").first().evaluate((el) =>
    Array.from(el.childNodes).map((n) => (n.nodeName === "BR" ? "\n" : n.textContent)).join("").trim());
}

// The tests run at once: none reads what another one writes (the counts they check are of
// rows that only they could have made).
describe("administration in a browser with Basic credentials", { concurrency: true }, () => {
  test("without the right credentials the area answers 401 and stays closed", async () => {
    // Chromium gives up on a refused login with a network error and shows no page, so the
    // answers are read with the context's own HTTP client instead.
    const stranger = await browser.newContext();
    try {
      for (const headers of [{}, { Authorization: "Basic " + Buffer.from(`${user}:wrong`).toString("base64") }]) {
        const response = await stranger.request.get(url("/admin"), { headers });
        assert.equal(response.status(), 401);
        assert.equal(await response.text(), "Unauthorized");
        assert.match(response.headers()["www-authenticate"] || "", /^basic realm=Restricted$/i);
      }
    } finally {
      await stranger.close();
    }
  });

  test("every administration page fits the screen and passes axe-core, on a desktop and a phone", async () => {
    const id = site.scalar(database, "SELECT id FROM article WHERE url = 'page-cache'");
    const tagId = site.scalar(database, "SELECT id FROM tag WHERE url = 'cpp'");
    // A picture, so that the media page lists a row.
    site.psql(database, ["-c", "INSERT INTO media (hash, type, size, bytes) SELECT '" +
      "a".repeat(64) + "', 'image/gif', octet_length(b), b FROM (SELECT decode(" +
      "'R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64') AS b) AS gif"]);
    const pages = [
      ["article-list", "/admin"],
      ["article-add", "/admin/article/add"],
      ["article-add-messages", "/admin/article/add", async (p) => {
        // The editor with every message: the form posted empty.
        await p.getByLabel("Дата публикации").fill("");
        await Promise.all([p.waitForEvent("load"), p.getByRole("button", { name: "Сохранить" }).click()]);
        await p.getByRole("alert").filter({ hasText: "Статья не сохранена" }).waitFor();
      }],
      ["article-edit", "/admin/article/edit/" + id],
      ["article-delete", "/admin/article/delete/" + id],
      ["tag-list", "/admin/tag"],
      ["tag-add-messages", "/admin/tag/add", async (p) => {
        await Promise.all([p.waitForEvent("load"), p.getByRole("button", { name: "Сохранить" }).click()]);
        await p.getByRole("alert").filter({ hasText: "Тег не сохранён" }).waitFor();
      }],
      ["tag-edit", "/admin/tag/edit/" + tagId],
      ["tag-delete", "/admin/tag/delete/" + tagId],
      ["media", "/admin/media"],
      ["moving", "/admin/moving"],
      ["metrics", "/metrics"],
    ];
    for (const [width, viewport] of Object.entries(site.viewports)) {
      const c = await site.openContext(browser, app.origin, {
        viewport,
        timezoneId,
        httpCredentials: { username: user, password, origin: app.origin },
      });
      try {
        const p = await c.newPage();
        for (const [name, target, prepare] of pages) {
          const response = await p.goto(url(target));
          assert.equal(response.status(), 200, target);
          if (prepare) await prepare(p);
          assert.equal(await site.overflowsHorizontally(p), false, `${width} ${name}: wider than the window`);
          assert.deepEqual(await site.accessibilityViolations(p), [], `${width} ${name}: accessibility`);
          if (width === "phone") {
            await p.screenshot({ path: path.join(site.screenshotDir("admin"), `phone-${name}.png`),
              fullPage: true });
          }
        }
        assert.deepEqual(c.problems(), []);
      } finally {
        await c.context.close();
      }
    }
    site.psql(database, ["-c", "DELETE FROM media"]);
  });

  test("the tag form refuses empty fields and a taken URL in Russian", () => asOwner(async (page) => {
    await page.goto(url("/admin/tag/add"));
    await submitInPlace(page, page.getByRole("button", { name: "Сохранить" }));
    assert.equal(page.url(), url("/admin/tag/add"));
    assert.equal(await fieldError(page, "Тег"), "Тег обязательное поле");
    assert.equal(await fieldError(page, "URL"), "URL обязательное поле");
    await shot(page, "tag-add-empty");

    // "cpp" is a tag of the demo blog.
    await page.getByLabel("Тег", { exact: true }).fill("Другой тег");
    await page.getByLabel("URL", { exact: true }).fill("cpp");
    await submitInPlace(page, page.getByRole("button", { name: "Сохранить" }));
    assert.deepEqual(await allFieldErrors(page), ["Тег с данным URL уже существует"]);
    assert.equal(await fieldError(page, "URL"), "Тег с данным URL уже существует");
    // The form keeps what was typed.
    assert.equal(await page.getByLabel("Тег", { exact: true }).inputValue(), "Другой тег");
    assert.equal(await page.getByLabel("URL", { exact: true }).inputValue(), "cpp");
    assert.equal(count("SELECT count(*) FROM tag WHERE url IN ('', 'cpp') OR tag = 'Другой тег'"), 1,
      "nothing is stored");
  }));

  test("an empty article form gets the Russian messages beside its fields", () => asOwner(async (page) => {
    await page.goto(url("/admin/article/add"));
    await page.getByLabel("Дата публикации").fill("");
    await submitInPlace(page, page.getByRole("button", { name: "Сохранить" }));
    assert.equal(page.url(), url("/admin/article/add"));
    await page.getByRole("alert").filter({ hasText: "Статья не сохранена" }).waitFor();
    const expected = [
      ["Название", "Название обязательное поле"],
      ["URL", "URL обязательное поле"],
      ["Текст", "Текст обязательное поле"],
      ["Картинка", "Картинка должен быть URI"],
      ["Дата публикации", "Дата публикации обязательное поле"],
    ];
    for (const [label, message] of expected) {
      assert.equal(await fieldError(page, label), message, `the message under "${label}"`);
    }
    assert.equal((await allFieldErrors(page)).length, expected.length, "no other messages");
    await shot(page, "article-add-empty");

    // A URL that another article has is refused as well ("page-cache" is a demo article).
    await page.getByLabel("Название", { exact: true }).fill("Ещё одна статья");
    await page.getByLabel("URL", { exact: true }).fill("page-cache");
    await page.getByLabel("Текст", { exact: true }).fill("<p>Текст</p>");
    await page.getByLabel("Картинка", { exact: true }).fill(article.image);
    await page.getByLabel("Дата публикации").fill(article.picked);
    await submitInPlace(page, page.getByRole("button", { name: "Сохранить" }));
    assert.deepEqual(await allFieldErrors(page), ["Статья с данным URL уже существует"]);
    assert.equal(await fieldError(page, "URL"), "Статья с данным URL уже существует");
    assert.equal(count("SELECT count(*) FROM article WHERE url IN ('', 'page-cache') OR title = 'Ещё одна статья'"),
      1, "nothing is stored");
  }));

  // One scenario: each step needs what the one before it made.
  test("a tag and an article are created, shown on the public pages, edited and deleted",
    () => asOwner(async (page, ctx) => {
      // The public pages are built now and kept in the page cache; the changes below must
      // still show up on them.
      await page.goto(url("/"));
      await page.goto(url("/article/page-cache"));
      await createTag(page);
      await createArticle(page);
      await expectNewArticleInPublic(page);
      await editArticle(page);
      await deleteArticleThenTag(page, ctx);
    }));
});

async function createTag(page) {
  const response = await page.goto(url("/admin/tag"));
  assert.equal(response.status(), 200);
  assert.equal(await h1(page), "Теги");
  await shot(page, "tag-list");
  await follow(page, page.getByRole("link", { name: "+ Новый тег" }), "/admin/tag/add");
  assert.equal(await h1(page), "Добавление тега");
  await page.getByLabel("Тег", { exact: true }).fill(tag.name);
  // While the URL is empty it follows the name, in Latin letters.
  assert.equal(await page.getByLabel("URL", { exact: true }).inputValue(), tag.url);
  await shot(page, "tag-add");
  await follow(page, page.getByRole("button", { name: "Сохранить" }), "/admin/tag");
  await row(page, tag.name).waitFor();
  assert.match(await row(page, tag.name).innerText(), new RegExp(tag.url));
  assert.equal(count(`SELECT count(*) FROM tag WHERE url = '${tag.url}' AND tag = '${tag.name}'`), 1);
}

async function createArticle(page) {
  await page.goto(url("/admin"));
  assert.equal(await h1(page), "Статьи");
  await shot(page, "article-list");
  await follow(page, page.getByRole("link", { name: "+ Новая статья" }), "/admin/article/add");
  assert.equal(await h1(page), "Добавление статьи");
  assert.equal(await page.getByRole("button", { name: "Применить" }).count(), 0,
    "adding offers no apply button");
  // A new article's picker starts at the current time.
  const start = await page.getByLabel("Дата публикации").inputValue();
  assert.match(start, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/);

  await page.getByLabel("Название", { exact: true }).fill(article.title);
  assert.equal(await page.getByLabel("URL", { exact: true }).inputValue(), article.url);
  await page.getByLabel("Анонс", { exact: true }).fill(article.preview);
  await page.getByLabel("Текст", { exact: true }).fill(article.text);
  await page.getByLabel("Картинка", { exact: true }).fill(article.image);
  await page.getByLabel("Опубликована").check();
  await page.getByLabel("Дата публикации").fill(article.picked);
  await page.getByRole("checkbox", { name: tag.name, exact: true }).check();
  assert.equal(await page.locator('input[name="publish_time"]').inputValue(), article.posted,
    "the picker writes RFC 3339 text with the browser's offset");
  await shot(page, "article-add");

  await follow(page, page.getByRole("button", { name: "Сохранить" }), "/admin");
  const line = row(page, article.title);
  await line.waitFor();
  assert.match(await line.innerText(), new RegExp(article.date));
  // The list tells published articles from drafts.
  assert.match(await line.innerText(), /Опубликована/);
  assert.match(await row(page, "Заметки с конференции").innerText(), /Черновик/);
  assert.equal(site.scalar(database,
    `SELECT publish_time = '${article.posted}', is_active FROM article WHERE url = '${article.url}'`),
  "t|t");
  assert.equal(count(`SELECT count(*) FROM article_tag at JOIN article a ON a.id = at.article_id
    JOIN tag t ON t.id = at.tag_id WHERE a.url = '${article.url}' AND t.url = '${tag.url}'`), 1);
}

// The new article is on the main page, on its tag page and on its own page.
async function expectNewArticleInPublic(page) {
  await page.goto(url("/"));
  const first = page.locator(".card").first();
  assert.equal((await first.locator(".card-title").innerText()).trim(), article.title);
  assert.equal((await first.locator(".card-date").innerText()).trim(), article.date);

  await page.goto(url("/tag/" + tag.url));
  assert.equal(await titleLines(page), "Тег\n" + tag.name);
  assert.deepEqual((await page.locator(".card-title").allInnerTexts()).map((t) => t.trim()),
    [article.title]);

  await follow(page, page.locator(".card-title").getByRole("link", { name: article.title }),
    "/article/" + article.url);
  assert.equal(await titleLines(page), "Статья\n" + article.title);
  assert.equal((await page.locator(".post-date").innerText()).trim(), article.date);
  await page.locator(".prose h2", { hasText: "Раздел" }).waitFor();
  assert.match(await page.locator(".prose").innerText(), /Первый абзац статьи из браузера\./);
  // The newest article: its own sidebar lists the newest ones after it, not itself.
  const sidebar = page.locator(".sidebar");
  assert.equal(await sidebar.locator(".mini-title").count(), 3);
  assert.equal(await sidebar.locator(".mini-title", { hasText: article.title }).count(), 0);
  assert.ok(await sidebar.getByRole("link", { name: new RegExp(tag.name) }).count() === 1,
    "the new tag is among the tags in use");
}

// The editor applies a change and stays, then saves and returns to the list.
async function editArticle(page) {
  await page.goto(url("/admin"));
  const id = (await row(page, article.title).getByRole("link", { name: "Изменить" }).getAttribute("href"))
    .split("/").pop();
  const editPath = "/admin/article/edit/" + id;
  await follow(page, row(page, article.title).getByRole("link", { name: article.title }), editPath);
  assert.equal(await h1(page), "Редактирование статьи");
  // The stored values are in the form, the date in the picker at the browser's time.
  assert.equal(await page.getByLabel("Название", { exact: true }).inputValue(), article.title);
  assert.equal(await page.getByLabel("URL", { exact: true }).inputValue(), article.url);
  assert.equal(await page.getByLabel("Текст", { exact: true }).inputValue(), article.text);
  assert.equal(await page.getByLabel("Картинка", { exact: true }).inputValue(), article.image);
  assert.ok(await page.getByLabel("Опубликована").isChecked());
  assert.ok(await page.getByRole("checkbox", { name: tag.name, exact: true }).isChecked());
  assert.equal(await page.getByLabel("Дата публикации").inputValue(), article.picked);
  await shot(page, "article-edit");

  await page.getByLabel("Название", { exact: true }).fill(article.edited);
  await submitInPlace(page, page.getByRole("button", { name: "Применить" }));
  assert.equal(page.url(), url(editPath));
  await page.getByRole("status").filter({ hasText: "Изменения сохранены" }).waitFor();
  assert.deepEqual(await allFieldErrors(page), []);
  assert.equal(await page.getByLabel("Название", { exact: true }).inputValue(), article.edited);
  assert.equal(await page.getByLabel("Дата публикации").inputValue(), article.picked);
  assert.ok(await page.getByRole("checkbox", { name: tag.name, exact: true }).isChecked());
  assert.equal(site.scalar(database,
    `SELECT title, publish_time = '${article.posted}' FROM article WHERE id = ${id}`),
  `${article.edited}|t`, "apply stored the change and kept the date");
  await shot(page, "article-edit-applied");

  await page.getByLabel("Анонс", { exact: true }).fill(article.editedPreview);
  await follow(page, page.getByRole("button", { name: "Сохранить" }), "/admin");
  await row(page, article.edited).waitFor();
  assert.match(await row(page, article.edited).innerText(), new RegExp(article.date));
  assert.equal(site.scalar(database, `SELECT preview_text FROM article WHERE id = ${id}`),
    article.editedPreview);

  // The public pages show the change at once.
  await page.goto(url("/"));
  const first = page.locator(".card").first();
  assert.equal((await first.locator(".card-title").innerText()).trim(), article.edited);
  assert.equal((await first.locator(".card-text").innerText()).trim(), article.editedPreview);
  await page.goto(url("/article/" + article.url));
  assert.equal(await titleLines(page), "Статья\n" + article.edited);
}

// The article and then the tag are deleted after their confirmation pages.
async function deleteArticleThenTag(page, ctx) {
  // While the article carries the tag, the tag's confirmation page warns about it.
  await page.goto(url("/admin/tag"));
  await follow(page, row(page, tag.name).getByRole("link", { name: "Удалить" }),
    (await row(page, tag.name).getByRole("link", { name: "Удалить" }).getAttribute("href")));
  assert.equal(await h1(page), "Удалить тег?");
  await page.getByRole("alert").filter({ hasText: "Тег используется." }).waitFor();
  await shot(page, "tag-delete-used");
  await follow(page, page.getByRole("link", { name: "Отмена" }), "/admin/tag");

  await page.goto(url("/admin"));
  const deleteArticle = row(page, article.edited).getByRole("link", { name: "Удалить" });
  await follow(page, deleteArticle, await deleteArticle.getAttribute("href"));
  assert.equal(await h1(page), "Удалить статью?");
  assert.match(await page.locator("main").innerText(), new RegExp(`«${article.edited}»`));
  await shot(page, "article-delete");
  await follow(page, page.getByRole("button", { name: "Удалить" }), "/admin");
  assert.equal(await row(page, article.edited).count(), 0);
  assert.equal(count(`SELECT count(*) FROM article WHERE url = '${article.url}'`), 0);

  ctx.expectStatus("/article/" + article.url, 404);
  const gone = await page.goto(url("/article/" + article.url));
  assert.equal(gone.status(), 404);
  assert.equal(await h1(page), "Страница не найдена");
  await page.goto(url("/"));
  assert.equal(await page.getByText(article.edited).count(), 0);

  await page.goto(url("/admin/tag"));
  const deleteTag = row(page, tag.name).getByRole("link", { name: "Удалить" });
  await follow(page, deleteTag, await deleteTag.getAttribute("href"));
  assert.equal(await page.getByText("Тег используется.").count(), 0, "no warning any more");
  assert.match(await page.locator("main").innerText(), new RegExp(`«${tag.name}»`));
  await shot(page, "tag-delete");
  await follow(page, page.getByRole("button", { name: "Удалить" }), "/admin/tag");
  assert.equal(await row(page, tag.name).count(), 0);
  assert.equal(count(`SELECT count(*) FROM tag WHERE url = '${tag.url}'`), 0);

  ctx.expectStatus("/tag/" + tag.url, 404);
  assert.equal((await page.goto(url("/tag/" + tag.url))).status(), 404);
}
