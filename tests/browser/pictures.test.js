// Pictures as the owner and readers meet them in a real browser: the editor's picker (a photo
// dropped onto it and one pasted, its text asked for and inserted in Markdown, another made
// the cover), the library page, and the public page served at a phone's width and at a
// desktop's, each fetching the copy its screen needs. axe finds nothing on the picker and on
// the library. The steps build on each other and run in order.
// Screenshots: <build>/browser-screenshots/pictures/.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const path = require("node:path");
const site = require("./lib/site");
const { solidPNG } = require("./lib/pictures");

const user = "owner";
const password = crypto.randomBytes(18).toString("base64url");

let database;
let app;
let browser;
let owner;
let page;

const url = (p) => app.origin + p;
const shot = (p, name) => p.screenshot({ path: path.join(site.screenshotDir("pictures"), name + ".png"), fullPage: true });

// Drops `bytes` as a file named `name` onto `selector`, or pastes it into the document, as a
// person does with a file from elsewhere.
async function give(p, how, selector, name, bytes) {
  await p.evaluate(({ how, selector, name, b64 }) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], name, { type: "image/png" }));
    const target = document.querySelector(selector);
    const event = how === "drop"
      ? new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true })
      : new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
  }, { how, selector, name, b64: bytes.toString("base64") });
}

let hash = "";  // the dropped photo's, as the server named it

before(async () => {
  ({ database, app, browser } = await site.startSite("browser_pictures", { user, password }));
  owner = await site.openContext(browser, app.origin, {
    viewport: site.viewports.desktop,
    httpCredentials: { username: user, password, origin: app.origin },
  });
  page = await owner.newPage();
});

after(async () => {
  if (owner) await owner.context.close();
  await site.stopSite({ browser, app, database });
});

describe("pictures in a browser", () => {
  test("a photo dropped on the picker is inserted with its text, another pasted one becomes the cover", async () => {
    await page.goto(url("/admin/article/add"));
    await page.getByLabel("Название", { exact: true }).fill("Полосы на экранах");
    await page.getByLabel("Текст", { exact: true }).fill("Первый абзац.\n\n");
    assert.equal(await page.getByRole("radio", { name: "Markdown" }).isChecked(), true);

    await page.getByRole("button", { name: "Картинки…" }).click();
    const picker = page.getByRole("dialog", { name: "Картинки" });
    await picker.getByRole("status").filter({ hasText: "Картинок пока нет" }).waitFor();
    await give(page, "drop", "[data-picker-drop]", "полосы.png", solidPNG(2000, 1000, [200, 40, 40]));
    await picker.getByRole("status").filter({ hasText: "Картинка загружена" }).waitFor();
    const item = picker.getByRole("button", { name: /полосы\.png/ });
    assert.equal(await item.getAttribute("aria-pressed"), "true", "the upload is the one picked");
    assert.match(await item.innerText(), /2000 × 1000/);
    hash = site.scalar(database, "SELECT hash FROM media WHERE name = 'полосы.png'");
    assert.match(hash, /^[0-9a-f]{64}$/);

    // The picker with its picked picture is for everyone.
    assert.deepEqual(await site.accessibilityViolations(page), []);
    await shot(page, "picker");

    const alt = picker.getByLabel("Описание картинки");
    assert.equal(await alt.inputValue(), "", "nothing stored yet");
    await alt.fill("Красная полоса во всю ширину");
    await picker.getByRole("button", { name: "Вставить в текст" }).click();
    await picker.waitFor({ state: "hidden" });
    await page.waitForFunction(() => document.querySelector('[name="text"]').value.includes("!["));
    assert.equal(await page.getByLabel("Текст", { exact: true }).inputValue(),
      `Первый абзац.\n\n![Красная полоса во всю ширину](/media/${hash}.png)`);
    // The text is kept with the picture (the picker closes once it is), and offered next time.
    assert.equal(site.scalar(database, `SELECT alt FROM media WHERE hash = '${hash}'`),
      "Красная полоса во всю ширину");

    // A second picture, pasted, made the cover.
    await page.getByRole("button", { name: "Выбрать из загруженных…" }).click();
    await picker.getByRole("status").filter({ hasText: "Картинок: 1." }).waitFor();
    await give(page, "paste", "dialog[data-picker]", "обложка.png", solidPNG(1600, 900, [40, 40, 200]));
    await picker.getByRole("status").filter({ hasText: "Картинка загружена" }).waitFor();
    await picker.getByRole("button", { name: "Сделать обложкой" }).click();
    const cover = site.scalar(database, "SELECT hash FROM media WHERE name = 'обложка.png'");
    assert.equal(await page.getByLabel("Картинка", { exact: true }).inputValue(), `/media/${cover}.png`);

    // Search by name.
    await page.getByRole("button", { name: "Картинки…" }).click();
    await picker.getByLabel("Поиск по имени файла").fill("ОБЛОЖ");
    await picker.getByRole("status").filter({ hasText: "Картинок: 1." }).waitFor();
    assert.equal(await picker.getByRole("button", { name: /обложка\.png/ }).count(), 1);
    assert.equal(await picker.getByRole("button", { name: /полосы\.png/ }).count(), 0);
    await picker.getByRole("button", { name: "Закрыть" }).click();

    await page.getByLabel("Опубликована").check();
    await Promise.all([page.waitForURL(url("/admin")), page.getByRole("button", { name: "Сохранить" }).click()]);
    assert.deepEqual(owner.problems(), [], "console errors, failed requests or requests elsewhere");
  });

  test("the library shows each picture's facts and text, and is for everyone", async () => {
    await page.goto(url("/admin/media"));
    const row = page.getByRole("row").filter({ hasText: "полосы.png" });
    assert.match(await row.innerText(), /2000 × 1000/);
    assert.equal(await row.getByLabel(/Описание картинки полосы\.png/).inputValue(),
      "Красная полоса во всю ширину");
    assert.match(await row.innerText(), /Полосы на экранах/, "the article that uses it");
    assert.deepEqual(await site.accessibilityViolations(page), []);
    await shot(page, "library");
  });

  // Each screen fetches the copy its width needs: the request names it.
  for (const [name, viewport, width] of [["phone", site.viewports.phone, 480],
    ["desktop", site.viewports.desktop, 960]]) {
    test(`the public page on a ${name} fetches the ${width}-pixel copies`, async () => {
      await site.withPage(browser, app.origin, { viewport, deviceScaleFactor: 1 }, async (p) => {
        const requested = [];
        p.on("request", (r) => requested.push(new URL(r.url()).pathname));
        await p.goto(url("/article/polosy-na-ekranah"));
        const picture = p.locator(`.prose img[src^="/media/${hash}"]`);
        assert.match(await picture.getAttribute("srcset"), new RegExp(`/media/${hash}-480\\.png 480w`));
        assert.equal(await picture.getAttribute("loading"), "lazy", "below the cover");
        await picture.scrollIntoViewIfNeeded();
        await p.waitForFunction((h) => {
          const img = document.querySelector(`.prose img[src^="/media/${h}"]`);
          return img && img.complete && img.naturalWidth > 0;
        }, hash);
        const chosen = await picture.evaluate((img) => new URL(img.currentSrc).pathname);
        assert.equal(chosen, `/media/${hash}-${width}.webp`);
        assert.ok(requested.includes(`/media/${hash}-${width}.webp`), requested.join("\n"));
        assert.ok(!requested.includes(`/media/${hash}.png`), "never the whole picture");
        assert.deepEqual(await site.brokenImages(p), []);
        await shot(p, "article-" + name);
      });
    });
  }
});
