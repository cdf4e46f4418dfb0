// Scheduled publishing as the owner meets it in the editor and the article list: a date still
// to come schedules an article (the editor says so as the date is picked, the list says when
// it comes out, readers get 404), and publishing a draft proposes the current time as its date,
// which the owner may change. The browser runs at Moscow time on a clock the test fixes.
// Each test has a browser context of its own and needs no other test before it.
// Screenshots: <build>/browser-screenshots/publishing/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const path = require("node:path");
const site = require("./lib/site");

const user = "owner";
const password = crypto.randomBytes(18).toString("base64url");
const timezoneId = "Europe/Moscow";
// The browser's "now": 10:30 in Moscow. Earlier than the machine's clock, so that what is
// published at it is public at once for the database too.
const browserNow = new Date("2027-01-03T07:30:00Z");

let database;
let app;
let browser;

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_publishing", { demo: true, user, password }));
});

after(() => site.stopSite({ browser, app, database }));

const url = (p) => app.origin + p;
const shot = (page, name) => page.screenshot({
  path: path.join(site.screenshotDir("publishing"), name + ".png"), fullPage: true });

function asOwner(body) {
  return site.withPage(browser, app.origin, {
    viewport: site.viewports.desktop,
    timezoneId,
    httpCredentials: { username: user, password, origin: app.origin },
  }, async (page, ctx) => {
    await ctx.context.clock.setFixedTime(browserNow);
    // The fixed clock is a script in every frame, and the body's preview frame runs none.
    ctx.expectConsoleError(/^Blocked script execution in 'about:(srcdoc|blank)'/);
    await body(page, ctx);
  });
}

const idOf = (articleURL) => site.scalar(database, `SELECT id FROM article WHERE url = '${articleURL}'`);
const state = (page) => page.locator("[data-publish-state]");

async function save(page) {
  await Promise.all([page.waitForURL(url("/admin")), page.getByRole("button", { name: "Сохранить" }).click()]);
}

describe("scheduled publishing in a browser", () => {
  test("a date still to come schedules the article, and the editor and the list say when it comes out", () =>
    asOwner(async (page, ctx) => {
      await page.goto(url("/admin/article/edit/" + idOf("git-habits")));
      assert.equal(await state(page).isVisible(), false, "a public article has nothing to announce");
      await page.getByLabel("Дата публикации").fill("2030-05-01T10:00");
      await state(page).waitFor();
      assert.equal(await state(page).innerText(),
        "Запланирована на 1 мая 2030, 10:00: до этого времени читатели статью не видят.");
      await shot(page, "editor-scheduled");
      await save(page);

      // In the browser's time, as picked, whatever the database's zone.
      const row = page.getByRole("row").filter({ hasText: "Git: привычки" });
      assert.match(await row.innerText(), /Запланирована на 1 мая 2030, 10:00/);
      assert.deepEqual(await site.accessibilityViolations(page), []);
      await shot(page, "list-scheduled");
      assert.equal(site.scalar(database,
        "SELECT scheduled, publish_time = '2030-05-01T10:00:00+03:00' FROM article WHERE url = 'git-habits'"),
      "t|t");

      await page.goto(url("/admin/article/edit/" + idOf("git-habits")));
      assert.equal(await state(page).innerText(),
        "Запланирована на 1 мая 2030, 10:00: до этого времени читатели статью не видят.");
      assert.deepEqual(await site.accessibilityViolations(page), []);

      ctx.expectStatus("/article/git-habits", 404);
      assert.equal((await page.goto(url("/article/git-habits"))).status(), 404);
      const main = await (await page.goto(url("/"))).text();
      assert.doesNotMatch(main, /Git: привычки/);
    }));

  test("publishing a draft proposes the current time as its date, and the owner may change it", () =>
    asOwner(async (page) => {
      await page.goto(url("/admin/article/edit/" + idOf("conference-notes")));
      const picker = page.getByLabel("Дата публикации");
      assert.equal(await picker.inputValue(), "2026-12-19T13:00", "the draft's own date first");
      await page.getByLabel("Опубликована").check();
      assert.equal(await picker.inputValue(), "2027-01-03T10:30");
      assert.equal(await page.locator('input[name="publish_time"]').inputValue(), "2027-01-03T10:30:00+03:00");
      assert.equal(await state(page).innerText(), "Дата публикации — текущее время; её можно изменить.");
      await shot(page, "editor-draft-published");

      // Unticked, the draft keeps the proposed date; the owner's own date wins over a proposal.
      await page.getByLabel("Опубликована").uncheck();
      assert.equal(await state(page).isVisible(), false);
      await picker.fill("2027-01-02T09:00");
      await page.getByLabel("Опубликована").check();
      assert.equal(await picker.inputValue(), "2027-01-02T09:00");
      assert.equal(await state(page).isVisible(), false);
      await save(page);
      assert.equal(site.scalar(database,
        "SELECT is_active, scheduled, publish_time = '2027-01-02T09:00:00+03:00' FROM article WHERE url = 'conference-notes'"),
      "t|f|t");
      assert.equal((await page.goto(url("/article/conference-notes"))).status(), 200);
    }));
});
