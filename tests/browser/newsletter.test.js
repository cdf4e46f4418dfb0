// Subscribing on a phone, in a real browser: the form in the foot of the page, the answer,
// the confirmation link's page and its button, the leaving link's page and its button; each
// page free of accessibility faults (axe-core) and no wider than the phone. The mail itself is
// the HTTP-level tests' business: here the link's token is given to the subscriber directly
// (as its hash, as the server keeps it), and the leaving code is signed with the test's key.
// Screenshots: <build>/browser-screenshots/newsletter/.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const path = require("node:path");
const site = require("./lib/site");

const secret = "browser-newsletter-secret-of-32-characters";

let database;
let app;
let browser;

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_newsletter", {
    demo: true,
    settings: {
      NEWSLETTER: "on",
      NEWSLETTER_SECRET: secret,
      PUBLIC_URL: "http://127.0.0.1:8080",
      // No mail server listens there: the confirmation mail waits in the outbox.
      SMTP_HOST: "127.0.0.1",
      SMTP_PORT: "1",
      SMTP_USER: "robot@example.test",
      SMTP_PASSWORD: "unused",
    },
  }));
});

after(() => site.stopSite({ browser, app, database }));

const shot = (page, name) => page.screenshot({
  path: path.join(site.screenshotDir("newsletter"), `${name}.png`), fullPage: true });

async function checked(page, name) {
  assert.deepEqual(await site.accessibilityViolations(page), [], `${name}: accessibility violations`);
  assert.equal(await site.overflowsHorizontally(page), false, `${name} is wider than the phone`);
  await shot(page, name);
}

test("on a phone: sign up in the foot of an article, confirm by the link's button, leave",
  () => site.withPage(browser, app.origin, { viewport: site.viewports.phone }, async (page) => {
    await page.goto(app.origin + "/article/page-cache");
    const foot = page.locator("footer .subscribe-form");
    const field = foot.getByRole("textbox", { name: "Новые статьи на почту" });
    await field.scrollIntoViewIfNeeded();
    await checked(page, "article-with-form");
    await field.fill("Phone.Reader@Example.test");
    await Promise.all([page.waitForURL(app.origin + "/subscribe"),
      foot.getByRole("button", { name: "Подписаться" }).click()]);
    assert.equal(await page.locator("h1").innerText(), "Проверьте почту");
    await checked(page, "signed-up");
    const id = site.scalar(database,
      "SELECT id FROM subscriber WHERE email = 'Phone.Reader@example.test' AND state = 'pending'");
    assert.match(id, /^\d+$/);

    const token = crypto.randomBytes(16).toString("hex");
    const hash = crypto.createHash("sha256").update(token).digest("hex");
    site.psql(database, ["-c", `UPDATE subscriber SET token_hash = '${hash}', ` +
      `token_expires = now() + interval '1 hour' WHERE id = ${id}`]);
    await page.goto(app.origin + "/subscribe/confirm/" + token);
    await checked(page, "confirm");
    await page.getByRole("button", { name: "Подтвердить подписку" }).click();
    await page.locator("h1", { hasText: "Подписка подтверждена" }).waitFor();
    assert.equal(site.scalar(database, `SELECT state FROM subscriber WHERE id = ${id}`), "confirmed");

    const signature = crypto.createHmac("sha256", secret).update("leave:" + id).digest("hex");
    const leave = `/unsubscribe/${id}-${signature.slice(0, 32)}`;
    await page.goto(app.origin + leave);
    await checked(page, "leave");
    await page.getByRole("button", { name: "Отписаться" }).click();
    await page.locator("h1", { hasText: "Вы отписались" }).waitFor();
    await checked(page, "left");
    assert.equal(site.scalar(database, `SELECT state FROM subscriber WHERE id = ${id}`),
      "unsubscribed");
  }));

test("a malformed address shows the form again with its message, and the page is accessible",
  () => site.withPage(browser, app.origin, { viewport: site.viewports.phone }, async (page) => {
    await page.goto(app.origin + "/");
    const foot = page.locator("footer .subscribe-form");
    // The browser's own check would stop "a@b"; the server's is the one that counts.
    await foot.evaluate((form) => { form.noValidate = true; });
    await foot.getByRole("textbox", { name: "Новые статьи на почту" }).fill("a@b");
    await Promise.all([page.waitForURL(app.origin + "/subscribe"),
      foot.getByRole("button", { name: "Подписаться" }).click()]);
    assert.match(await page.locator(".notice-text").innerText(), /Адрес почты указан неверно/);
    assert.equal(await page.locator(".notice-page input[name=email]").inputValue(), "a@b");
    await checked(page, "malformed");
  }));
