// Helpers of the administration pages:
//  - the publication date: an <input type="datetime-local"> that the owner edits, and the
//    hidden field "publish_time" that is posted as RFC 3339 text with the browser's offset;
//    the line under it that tells a scheduled article's time, and the current time proposed
//    when a draft is published; times the server wrote (a scheduled article's) in the
//    browser's time;
//  - the URL segment made from the title (ASCII only: Russian transliteration, "++" as "pp",
//    "#" as "sharp") and a warning beside a URL that a browser may not open;
//  - a live preview of the picture and character counters for the short fields, announced to
//    screen readers only when a limit is passed;
//  - the body's preview in a sandboxed frame (no scripts run in it), made by the server's save
//    pipeline (POST /admin/render: what is previewed is what is published), with the body's
//    words and reading time, and a warning in the frame when its tags do not balance; on a
//    phone it opens with a button; the hint of the chosen format;
//  - uploads of pictures: beside "Картинка" (fills the field) and in the body's toolbar
//    (inserts <img> at the cursor);
//  - a prompt before unsaved changes are left (closing the tab, going back, the page's links);
//  - the autosave of what is typed into the browser's local storage, offered back when the
//    editor is opened again; Ctrl+S (⌘S) to save;
//  - a notice after "apply" (save and stay), which the server answers with the same page.
// The forms work without this script as well, except the date picker (the hidden field then
// posts the stored value unchanged).
(function () {
  "use strict";

  // For the browser tests of the page.
  window.quorvaleAdmin = {};

  function pad(n, width) {
    var s = String(Math.abs(n));
    while (s.length < (width || 2)) s = "0" + s;
    return s;
  }

  // "2024-03-05T14:30:00+03:00" for a Date, at the browser's offset on that date.
  function toRFC3339(d) {
    var offset = -d.getTimezoneOffset();
    var sign = offset >= 0 ? "+" : "-";
    return (
      pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) +
      "T" + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds()) +
      sign + pad(Math.floor(Math.abs(offset) / 60)) + ":" + pad(Math.abs(offset) % 60)
    );
  }

  // The value a datetime-local input takes for a Date: local wall time, seconds only when set.
  function toLocalInput(d) {
    var s =
      pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) +
      "T" + pad(d.getHours()) + ":" + pad(d.getMinutes());
    if (d.getSeconds() !== 0) s += ":" + pad(d.getSeconds());
    return s;
  }

  // Reads "YYYY-MM-DDTHH:MM[:SS]" as local time; null when the text is not such a value.
  function fromLocalInput(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/.exec(text || "");
    if (!m) return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0));
    d.setFullYear(+m[1]);  // years below 100 would otherwise mean 19xx
    return isNaN(d.getTime()) ? null : d;
  }

  // An RFC 3339 text as a Date; null when it is empty, not RFC 3339, or the zero time of an
  // unfilled form (year 1).
  function fromRFC3339(text) {
    var m = /^(\d{4})-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/.exec(
      (text || "").trim());
    if (!m || +m[1] < 1000) return null;
    var d = new Date(text.trim().replace(" ", "T"));
    return isNaN(d.getTime()) ? null : d;
  }

  function initPublishTime(form) {
    var picker = form.querySelector("[data-publish-picker]");
    if (!picker) return;
    var hidden = form.querySelector('input[type="hidden"][name="publish_time"]');
    if (!hidden) return;

    var start = fromRFC3339(hidden.value);
    var refused = picker.closest(".field") && picker.closest(".field").classList.contains("is-invalid");
    if (!start && !refused) {
      // A new article starts at the current minute.
      start = new Date();
      start.setSeconds(0, 0);
    }
    // A date the server refused stays empty beside its message, for the owner to pick.
    picker.value = start ? toLocalInput(start) : "";

    function sync() {
      var d = fromLocalInput(picker.value);
      if (d) {
        hidden.value = toRFC3339(d);
        hidden.disabled = false;
      } else {
        // An empty picker posts no date at all, so the server answers with its Russian
        // "required" message instead of failing on an unreadable value.
        hidden.value = "";
        hidden.disabled = true;
      }
    }
    picker.addEventListener("change", sync);
    picker.addEventListener("input", sync);
    form.addEventListener("submit", sync);
    sync();

    var zone = form.querySelector("[data-publish-zone]");
    if (zone) {
      var offset = toRFC3339(new Date()).slice(19);
      zone.textContent = "Время вашего часового пояса (UTC" + (offset === "+00:00" ? "" : offset) + ").";
    }

    var now = form.querySelector("[data-publish-now]");
    if (now) {
      now.hidden = false;
      now.addEventListener("click", function () {
        var d = new Date();
        d.setSeconds(0, 0);
        picker.value = toLocalInput(d);
        sync();
      });
    }
    initPublishState(form, picker, sync);
  }

  var months = ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
    "сентября", "октября", "ноября", "декабря"];

  // "12 марта 2027, 10:00" in the browser's time, as the server writes it in the list.
  function dateTimeText(d) {
    return d.getDate() + " " + months[d.getMonth()] + " " + pad(d.getFullYear(), 4) + ", " +
      pad(d.getHours()) + ":" + pad(d.getMinutes());
  }

  // Times the server wrote at its database's offset, shown in the browser's time like the
  // date picker's.
  function localizeTimes() {
    var times = document.querySelectorAll("time[data-local-time]");
    for (var i = 0; i < times.length; i++) {
      var d = fromRFC3339(times[i].getAttribute("datetime"));
      if (d) times[i].textContent = dateTimeText(d);
    }
  }

  // The line under the date says what a save makes of the article: scheduled (published for a
  // time still to come), or nothing to say. Publishing a draft proposes the current time as
  // its date, unless the owner picked a date since the page opened: a draft written for weeks
  // would otherwise come out under the day it was begun, and feed readers skip old items.
  function initPublishState(form, picker, sync) {
    var check = form.querySelector("[data-publish-check]");
    var state = form.querySelector("[data-publish-state]");
    if (!check || !state) return;
    var picked = false;
    var proposed = false;
    picker.addEventListener("input", function () { picked = true; proposed = false; show(); });
    picker.addEventListener("change", function () { picked = true; proposed = false; show(); });

    function show() {
      var d = fromLocalInput(picker.value);
      var text = "";
      if (check.checked && d && d.getTime() > Date.now()) {
        text = "Запланирована на " + dateTimeText(d) + ": до этого времени читатели статью не видят.";
      } else if (proposed) {
        text = "Дата публикации — текущее время; её можно изменить.";
      }
      state.textContent = text;
      state.hidden = text === "";
    }

    check.addEventListener("change", function () {
      var d = fromLocalInput(picker.value);
      if (check.checked && check.hasAttribute("data-draft") && !picked &&
          !(d && d.getTime() > Date.now())) {
        var at = new Date();
        at.setSeconds(0, 0);
        picker.value = toLocalInput(at);
        sync();
        proposed = true;
      } else if (!check.checked) {
        proposed = false;
      }
      show();
    });
    show();
  }

  var translit = {
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "e", "ж": "zh",
    "з": "z", "и": "i", "й": "y", "к": "k", "л": "l", "м": "m", "н": "n", "о": "o",
    "п": "p", "р": "r", "с": "s", "т": "t", "у": "u", "ф": "f", "х": "h", "ц": "ts",
    "ч": "ch", "ш": "sh", "щ": "sch", "ъ": "", "ы": "y", "ь": "", "э": "e", "ю": "yu",
    "я": "ya", "і": "i", "ї": "yi", "є": "ye", "ґ": "g", "ў": "u"
  };

  // "Индексы в PostgreSQL" -> "indeksy-v-postgresql", "C++ и C#" -> "cpp-i-csharp": only
  // a-z, 0-9 and "-", so that the address opens as typed in every browser.
  function slugify(text) {
    var out = "";
    var lower = (text || "").toLowerCase().replace(/\+\+/g, "pp").replace(/#/g, "sharp");
    // Latin letters with marks lose their marks ("café" -> "cafe").
    if (lower.normalize) lower = lower.normalize("NFD").replace(/[\u0300-\u036f]/g, "").normalize("NFC");
    for (var i = 0; i < lower.length; i++) {
      var c = lower.charAt(i);
      if (Object.prototype.hasOwnProperty.call(translit, c)) out += translit[c];
      else if (/[a-z0-9]/.test(c)) out += c;
      else out += "-";
    }
    return out.replace(/-+/g, "-").replace(/^-|-$/g, "").slice(0, 120);
  }

  // True when an address segment holds only a-z, 0-9, "-" and "_".
  function isPlainSlug(text) {
    return /^[a-z0-9_-]*$/.test(text);
  }

  // Adds or removes one id in an element's aria-describedby.
  function describedBy(el, id, on) {
    var ids = (el.getAttribute("aria-describedby") || "").split(/\s+/).filter(Boolean);
    var at = ids.indexOf(id);
    if (on && at < 0) ids.unshift(id);
    if (!on && at >= 0) ids.splice(at, 1);
    if (ids.length) el.setAttribute("aria-describedby", ids.join(" "));
    else el.removeAttribute("aria-describedby");
  }

  // The warning beside a URL with other characters: a warning, the form still saves.
  function initURLCheck(form) {
    var input = form.querySelector("[data-url-check]");
    var warning = form.querySelector("[data-url-warning]");
    if (!input || !warning) return;
    function update() {
      var bad = !isPlainSlug(input.value);
      if (bad === !warning.hidden) return;
      warning.hidden = !bad;
      describedBy(input, warning.id, bad);
    }
    input.addEventListener("input", update);
    update();
  }

  function initSlug(form) {
    var buttons = form.querySelectorAll("[data-slug-from]");
    for (var i = 0; i < buttons.length; i++) {
      (function (button) {
        var source = form.querySelector('[name="' + button.getAttribute("data-slug-from") + '"]');
        var target = form.querySelector('[name="' + button.getAttribute("data-slug-to") + '"]');
        if (!source || !target) return;
        button.hidden = false;
        button.addEventListener("click", function () {
          target.value = slugify(source.value);
          target.dispatchEvent(new Event("input"));
          target.focus();
        });
        // While the URL field is empty, it follows the title.
        var follow = target.value === "";
        target.addEventListener("input", function () {
          if (document.activeElement === target) follow = target.value === "";
        });
        source.addEventListener("input", function () {
          if (!follow) return;
          target.value = slugify(source.value);
          target.dispatchEvent(new Event("input"));  // so its length counter follows
        });
      })(buttons[i]);
    }
  }

  function initImagePreview(form) {
    var input = form.querySelector("[data-image-input]");
    var box = form.querySelector("[data-image-preview]");
    if (!input || !box) return;
    var img = box.querySelector("img");
    function update() {
      var v = input.value.trim();
      var usable = v !== "" && (v.charAt(0) === "/" || /^https?:\/\//i.test(v));
      box.hidden = !usable;
      if (usable && img.getAttribute("src") !== v) img.setAttribute("src", v);
    }
    img.addEventListener("error", function () {
      box.classList.add("is-broken");
    });
    img.addEventListener("load", function () {
      box.classList.remove("is-broken");
    });
    input.addEventListener("input", update);
    update();
  }

  // One polite live region for the whole page: it speaks only when something crosses a line
  // (a limit passed), never on every key.
  var announcer = null;
  function announce(text) {
    if (!announcer) {
      announcer = document.createElement("div");
      announcer.className = "visually-hidden";
      announcer.setAttribute("aria-live", "polite");
      document.body.appendChild(announcer);
    }
    announcer.textContent = "";
    window.setTimeout(function () {
      announcer.textContent = text;
    }, 50);
  }

  function labelOf(field) {
    var label = field.id && document.querySelector('label[for="' + field.id + '"]');
    return label ? label.textContent.trim() : field.name;
  }

  function initCounters(form) {
    var fields = form.querySelectorAll("[data-max]");
    for (var i = 0; i < fields.length; i++) {
      (function (field) {
        var max = +field.getAttribute("data-max");
        var counter = document.createElement("span");
        counter.className = "counter";
        // Seen, not read on every key; passing the limit is announced below.
        counter.setAttribute("aria-hidden", "true");
        field.closest(".field").appendChild(counter);
        var over = false;
        function update(quiet) {
          // Characters as the server counts them: code points, not UTF-16 units.
          var n = Array.from(field.value).length;
          counter.textContent = n + " / " + max;
          counter.classList.toggle("is-over", n > max);
          if (n > max && !over && quiet !== true) {
            announce(labelOf(field) + ": больше " + max + " символов");
          }
          over = n > max;
        }
        field.addEventListener("input", update);
        update(true);
      })(fields[i]);
    }
  }

  var appliedKey = "quorvale.applied";

  function initApplyNotice(form) {
    form.addEventListener("submit", function (e) {
      var by = e.submitter;
      try {
        if (by && by.name === "action" && by.value !== "save") {
          sessionStorage.setItem(appliedKey, window.location.pathname);
        } else {
          sessionStorage.removeItem(appliedKey);
        }
      } catch (err) {
        /* storage disabled: no notice */
      }
    });
  }

  function showApplied() {
    var path;
    try {
      path = sessionStorage.getItem(appliedKey);
      sessionStorage.removeItem(appliedKey);
    } catch (err) {
      return;
    }
    if (path !== window.location.pathname) return;
    if (document.querySelector(".field-error")) return;
    var flash = document.querySelector("[data-flash]");
    if (!flash) return;
    flash.textContent = "Изменения сохранены";
    flash.hidden = false;
    window.setTimeout(function () {
      flash.classList.add("is-fading");
    }, 3000);
  }

  // Focus the first field with a message, so the owner sees what to fix.
  function focusFirstError() {
    var bad = document.querySelector(".field.is-invalid input, .field.is-invalid textarea");
    if (bad) bad.focus();
  }


  // --- The body's tags --------------------------------------------------------------------

  var voidElements = /^(area|base|br|col|embed|hr|img|input|link|meta|param|source|track|wbr)$/;
  // Elements whose end tag HTML lets one leave out: closed by their parent's end tag.
  var optionalEnd = /^(p|li|dt|dd|tr|td|th|thead|tbody|tfoot|option|optgroup|rt|rp|colgroup)$/;
  var rawText = /^(script|style|textarea|title)$/;

  // What does not balance in an HTML fragment, as Russian lines ("строка 3: не закрыт <b>"),
  // in the order found; empty when every element is closed where it should be. Without
  // line numbers when `noLines` (the lines are not the owner's).
  function unbalancedTags(html, noLines) {
    var problems = [];
    var open = [];  // {name, line}
    var i = 0;
    var line = 1;
    function lineAt(to) {
      for (; i < to; i++) if (html.charCodeAt(i) === 10) line++;
      return line;
    }
    function lineOf(n) {
      return noLines ? "" : "строка " + n + ": ";
    }
    function unclosed(el) {
      if (!optionalEnd.test(el.name)) problems.push(lineOf(el.line) + "не закрыт <" + el.name + ">");
    }
    var at = 0;
    while ((at = html.indexOf("<", at)) >= 0) {
      if (html.startsWith("<!--", at)) {
        var endComment = html.indexOf("-->", at + 4);
        at = endComment < 0 ? html.length : endComment + 3;
        continue;
      }
      var m = /^<(\/?)([a-zA-Z][a-zA-Z0-9-]*)/.exec(html.slice(at, at + 64));
      if (!m) {
        at++;
        continue;
      }
      // The tag runs to the first ">" outside quoted attribute values.
      var end = at + m[0].length;
      var quote = null;
      for (; end < html.length; end++) {
        var c = html.charAt(end);
        if (quote) {
          if (c === quote) quote = null;
        } else if (c === '"' || c === "'") {
          quote = c;
        } else if (c === ">") {
          break;
        }
      }
      var tagLine = lineAt(at);
      var name = m[2].toLowerCase();
      var selfClosed = html.charAt(end - 1) === "/";
      at = end + 1;
      if (m[1] === "/") {
        var k = open.length - 1;
        while (k >= 0 && open[k].name !== name) k--;
        if (k < 0) {
          if (!voidElements.test(name)) problems.push(lineOf(tagLine) + "лишний </" + name + ">");
          continue;
        }
        while (open.length > k + 1) unclosed(open.pop());
        open.pop();
      } else if (!voidElements.test(name) && !selfClosed) {
        if (rawText.test(name)) {
          var close = html.toLowerCase().indexOf("</" + name, at);
          at = close < 0 ? html.length : close;
        }
        open.push({ name: name, line: tagLine });
      }
    }
    while (open.length) unclosed(open.shift());
    return problems;
  }

  // --- Preview ----------------------------------------------------------------------------

  function escapeHTML(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c];
    });
  }

  // The frame's document: the site's stylesheet and the article's title, picture and body as
  // the article page shows them; above them, a warning when the tags do not balance, and
  // `notice` when there is one (the server did not answer).
  function previewDocument(style, title, image, body, problems, notice) {
    var warning = notice ? '<div class="preview-warning" role="alert">' + escapeHTML(notice) + "</div>" : "";
    if (problems.length) {
      warning +=
        '<div class="preview-warning" role="alert"><strong>Теги не сбалансированы</strong>' +
        "<ul>" + problems.slice(0, 8).map(function (p) { return "<li>" + escapeHTML(p) + "</li>"; }).join("") +
        (problems.length > 8 ? "<li>…и ещё " + (problems.length - 8) + "</li>" : "") + "</ul></div>";
    }
    var picture = "";
    if (image && (image.charAt(0) === "/" || /^https?:\/\//i.test(image))) {
      picture = '<figure class="post-picture"><img src="' + escapeHTML(image) + '" alt=""></figure>';
    }
    return '<!DOCTYPE html><html lang="ru"><head><meta charset="utf-8"><title>Предпросмотр</title>' +
      // No inline style: the frame inherits the page's content security policy.
      '<link rel="stylesheet" href="' + escapeHTML(style) + '">' +
      '</head><body class="preview-doc"><main>' + warning +
      '<article class="post">' + picture + '<div class="post-inner"><h1 class="page-title">' +
      escapeHTML(title) + '</h1><div class="prose">' + body + "</div></div></article></main></body></html>";
  }

  // "812 слов": Russian plural of a count of words.
  function wordsText(n) {
    var mod10 = n % 10, mod100 = n % 100;
    var word = mod10 === 1 && mod100 !== 11 ? "слово"
      : mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14) ? "слова" : "слов";
    return n + " " + word;
  }

  function chosenFormat(form) {
    var checked = form.querySelector('input[name="format"]:checked');
    return checked ? checked.value : "html";
  }

  // Only the hint of the chosen format shows.
  function initFormatHints(form) {
    var hints = form.querySelectorAll("[data-format-hint]");
    if (!hints.length) return;
    function update() {
      var format = chosenFormat(form);
      for (var i = 0; i < hints.length; i++) {
        hints[i].hidden = hints[i].getAttribute("data-format-hint") !== format;
      }
    }
    var radios = form.querySelectorAll("[data-format]");
    for (var i = 0; i < radios.length; i++) radios[i].addEventListener("change", update);
    update();
  }

  // The body as the server's save pipeline makes it (POST /admin/render): exactly what a save
  // stores, highlighting included. Resolves to {html, words, readingTime}.
  function renderOnServer(format, text, signal) {
    var body = new URLSearchParams();
    body.set("format", format);
    body.set("text", text);
    return fetch("/admin/render", {
      method: "POST", body: body, credentials: "same-origin", signal: signal,
      headers: { Accept: "application/json" },
    }).then(function (response) {
      if (!response.ok) throw new Error("код " + response.status);
      return response.json();
    });
  }

  function initPreview(form) {
    var panel = form.querySelector("[data-preview-panel]");
    var frame = form.querySelector("[data-preview-frame]");
    var text = form.querySelector('[name="text"]');
    if (!panel || !frame || !text) return;
    var title = form.querySelector('[name="title"]');
    var image = form.querySelector('[name="image"]');
    var status = panel.querySelector("[data-preview-status]");
    var stats = form.querySelector("[data-text-stats]");
    var toolbar = form.querySelector("[data-toolbar]");
    var toggle = form.querySelector("[data-preview-toggle]");
    panel.hidden = false;
    if (toolbar) toolbar.hidden = false;

    var balanced = true;
    var last = { html: "", failed: "" };
    var pending = null;  // the request in flight, dropped when a newer one starts
    function show() {
      var format = chosenFormat(form);
      // HTML is checked as written (its lines are the owner's); Markdown's raw HTML is checked
      // in what the server made of it.
      var problems = format === "html" ? unbalancedTags(text.value) : unbalancedTags(last.html, true);
      var notice = last.failed ? "Предпросмотр не обновлён: сервер не ответил (" + last.failed + ")." : "";
      frame.srcdoc = previewDocument(frame.getAttribute("data-style"), title ? title.value : "",
        image ? image.value.trim() : "", last.html, problems, notice);
      frame.setAttribute("data-problems", String(problems.length));
      // Said once when the state changes, not on every key.
      if (status && balanced !== (problems.length === 0)) {
        status.textContent = problems.length ? "Предпросмотр: теги не сбалансированы" : "Предпросмотр: теги в порядке";
      }
      balanced = problems.length === 0;
    }
    function render() {
      if (pending) pending.abort();
      var mine = pending = new AbortController();
      renderOnServer(chosenFormat(form), text.value, mine.signal).then(function (answer) {
        if (mine !== pending) return;
        pending = null;
        last = { html: answer.html, failed: "" };
        if (stats) stats.textContent = wordsText(answer.words) + " · " + answer.readingTime;
        show();
      }).catch(function (err) {
        if (mine !== pending) return;
        pending = null;
        last.failed = err && err.message ? err.message : "ошибка";
        show();
      });
    }
    var timer = null;
    function later() {
      window.clearTimeout(timer);
      timer = window.setTimeout(render, 300);
    }
    [text].concat(Array.prototype.slice.call(form.querySelectorAll("[data-format]"))).forEach(function (el) {
      el.addEventListener(el === text ? "input" : "change", later);
    });
    // The title and the picture need no server: the frame follows them at once.
    [title, image].forEach(function (el) {
      if (el) el.addEventListener("input", show);
    });
    window.quorvaleAdmin.renderPreview = render;
    render();

    if (toggle) {
      toggle.addEventListener("click", function () {
        var open = !panel.classList.contains("is-open");
        panel.classList.toggle("is-open", open);
        toggle.setAttribute("aria-expanded", String(open));
        if (open) panel.scrollIntoView({ block: "nearest" });
      });
    }
  }

  // --- Uploads ----------------------------------------------------------------------------

  var maxUpload = 4 * 1024 * 1024 - 64 * 1024;  // the 4 MiB request limit, less the form's own bytes

  function insertAtCursor(textarea, snippet) {
    var start = textarea.selectionStart != null ? textarea.selectionStart : textarea.value.length;
    var end = textarea.selectionEnd != null ? textarea.selectionEnd : start;
    textarea.value = textarea.value.slice(0, start) + snippet + textarea.value.slice(end);
    textarea.selectionStart = textarea.selectionEnd = start + snippet.length;
    textarea.dispatchEvent(new Event("input"));
    textarea.focus();
  }

  function initUploads(form) {
    var input = form.querySelector("[data-upload-input]");
    var status = form.querySelector("[data-upload-status]");
    var buttons = form.querySelectorAll("[data-upload-to]");
    if (!input || !buttons.length) return;
    var target = null;

    function say(text, failed) {
      if (!status) return;
      status.textContent = text;
      status.classList.toggle("is-error", !!failed);
    }

    for (var i = 0; i < buttons.length; i++) {
      buttons[i].hidden = false;
      buttons[i].addEventListener("click", function (e) {
        target = e.currentTarget.getAttribute("data-upload-to");
        input.value = "";
        input.click();
      });
    }

    input.addEventListener("change", function () {
      var file = input.files && input.files[0];
      if (!file || !target) return;
      var into = target;
      if (file.size > maxUpload) {
        say("Файл «" + file.name + "» больше 4 МБ: уменьшите картинку.", true);
        return;
      }
      say("Загружается «" + file.name + "»…");
      var data = new FormData();
      data.append("file", file, file.name);
      fetch("/admin/media", {
        method: "POST", body: data, credentials: "same-origin", headers: { Accept: "application/json" },
      }).then(function (response) {
        if (response.status === 413) throw new Error("Файл больше 4 МБ: уменьшите картинку.");
        return response.json().catch(function () {
          throw new Error("Сервер не принял файл (код " + response.status + ").");
        });
      }).then(function (answer) {
        if (answer.error) throw new Error(answer.error);
        if (into === "image") {
          var field = form.querySelector('[name="image"]');
          field.value = answer.url;
          field.dispatchEvent(new Event("input"));
          say("Картинка загружена: " + answer.url);
        } else {
          insertAtCursor(form.querySelector('[name="text"]'), '<img src="' + answer.url + '" alt="">');
          say("Картинка вставлена в текст: " + answer.url);
        }
      }).catch(function (err) {
        say(err && err.message ? err.message : "Не удалось загрузить файл.", true);
      });
    });
  }

  // --- Autosave -------------------------------------------------------------------------
  //
  // What the owner types is kept in the browser's local storage, per editor address, a few
  // seconds after each change and whenever the page is left or hidden. Opening the editor
  // again with a copy that differs from the form offers it back ("Восстановить текст от …")
  // or to throw it away ("Отбросить"). A copy whose save reached the server goes: on the
  // editor, by the article's save time having changed since the copy's page was loaded; after
  // adding, by the list's one-time message.

  var draftPrefix = "quorvale.draft:";
  var draftFields = ["title", "url", "format", "text", "preview_text", "image", "meta_keywords",
    "meta_description"];
  var addPath = "/admin/article/add";

  function localStore() {
    try {
      return window.localStorage;
    } catch (err) {
      return null;  // storage disabled: no autosave
    }
  }

  function readDraft(store, key) {
    try {
      var draft = JSON.parse(store.getItem(key) || "null");
      return draft && draft.fields && typeof draft.time === "number" ? draft : null;
    } catch (err) {
      return null;
    }
  }

  function formFields(form) {
    var out = {};
    draftFields.forEach(function (name) {
      if (name === "format") {
        if (form.querySelector('input[name="format"]')) out.format = chosenFormat(form);
        return;
      }
      var el = form.querySelector('[name="' + name + '"]');
      if (el) out[name] = el.value;
    });
    return out;
  }

  // Puts `fields` into the form as if typed, so that the helpers (counters, preview) follow.
  function restoreFields(form, fields) {
    draftFields.forEach(function (name) {
      if (!Object.prototype.hasOwnProperty.call(fields, name)) return;
      if (name === "format") {
        var radio = form.querySelector('input[name="format"][value="' + fields.format + '"]');
        if (radio) {
          radio.checked = true;
          radio.dispatchEvent(new Event("change", { bubbles: true }));
        }
        return;
      }
      var el = form.querySelector('[name="' + name + '"]');
      if (!el) return;
      el.value = fields[name];
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  function sameFields(a, b) {
    return JSON.stringify(a) === JSON.stringify(b);
  }

  function offerDraft(form, store, key, draft) {
    var box = form.querySelector("[data-draft-offer]");
    if (!box) return;
    box.textContent = "";
    var text = document.createElement("p");
    text.textContent = "В браузере остался текст, который не был сохранён на сайте.";
    var restore = document.createElement("button");
    restore.type = "button";
    restore.className = "btn btn-small btn-primary";
    restore.textContent = "Восстановить текст от " + dateTimeText(new Date(draft.time));
    var drop = document.createElement("button");
    drop.type = "button";
    drop.className = "btn btn-small";
    drop.textContent = "Отбросить";
    box.appendChild(text);
    box.appendChild(restore);
    box.appendChild(drop);
    box.hidden = false;
    function close() {
      box.hidden = true;
      box.textContent = "";
    }
    restore.addEventListener("click", function () {
      restoreFields(form, draft.fields);
      close();
      var body = form.querySelector('[name="text"]');
      if (body) body.focus();
    });
    drop.addEventListener("click", function () {
      // Only the copy offered: what was typed since is kept.
      var now = readDraft(store, key);
      if (now && now.time === draft.time) store.removeItem(key);
      close();
    });
    return close;
  }

  function initAutosave(form) {
    var store = localStore();
    if (!store) return;
    var key = draftPrefix + window.location.pathname;
    var savedAt = form.getAttribute("data-saved-at") || "";
    var start = formFields(form);
    var kept = readDraft(store, key);
    var offerOpen = false;
    if (kept) {
      var outdated = sameFields(kept.fields, start) || (kept.submitted && kept.base !== savedAt);
      if (outdated) {
        store.removeItem(key);
      } else {
        offerOpen = true;
        offerDraft(form, store, key, kept);
      }
    }

    var submitting = false;
    function keep(submitted) {
      var fields = formFields(form);
      if (sameFields(fields, start) && !submitted) {
        // Nothing to keep; a copy still on offer stays until the owner decides.
        if (!offerOpen) store.removeItem(key);
        return;
      }
      var draft = { time: Date.now(), base: savedAt, fields: fields };
      if (submitted) draft.submitted = true;
      try {
        store.setItem(key, JSON.stringify(draft));
      } catch (err) {
        /* storage full: the form itself still holds the text */
      }
    }
    var timer = null;
    function later() {
      if (submitting) return;
      window.clearTimeout(timer);
      timer = window.setTimeout(function () {
        keep(false);
      }, 2000);
    }
    form.addEventListener("input", later);
    form.addEventListener("change", later);
    var box = form.querySelector("[data-draft-offer]");
    if (box) {
      box.addEventListener("click", function () {
        offerOpen = !box.hidden;
      });
    }
    function now() {
      if (submitting) return;
      window.clearTimeout(timer);
      keep(false);
    }
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "hidden") now();
    });
    window.addEventListener("pagehide", now);
    form.addEventListener("submit", function () {
      window.clearTimeout(timer);
      keep(true);
      submitting = true;
    });
  }

  // After an article was added (the list's one-time message), the copy kept while it was
  // typed is no longer needed.
  function dropAddedDraft() {
    if (!document.querySelector("[data-notice]")) return;
    var store = localStore();
    if (!store) return;
    var draft = readDraft(store, draftPrefix + addPath);
    if (draft && draft.submitted) store.removeItem(draftPrefix + addPath);
  }

  // Ctrl+S (⌘S) saves: on a stored article it saves and stays ("Применить"), on a new one it
  // saves as the button does.
  function initSaveKey(form) {
    document.addEventListener("keydown", function (e) {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      if (e.code !== "KeyS" && (e.key || "").toLowerCase() !== "s") return;
      e.preventDefault();
      var button = form.querySelector('button[name="action"][value="apply"]') ||
        form.querySelector('button[name="action"][value="save"]');
      if (form.requestSubmit) form.requestSubmit(button);
      else if (button) button.click();
    });
  }

  // --- Unsaved changes --------------------------------------------------------------------

  var unsavedQuestion = "Изменения не сохранены. Уйти со страницы без сохранения?";

  function initUnsaved(form) {
    if (!form.hasAttribute("data-unsaved")) return;
    function state() {
      return new URLSearchParams(new FormData(form)).toString();
    }
    var saved = state();
    var leaving = false;
    // A revision loaded into the form is a change until it is saved.
    var changedAtStart = form.hasAttribute("data-revision-loaded");
    function dirty() {
      return !leaving && (changedAtStart || state() !== saved);
    }
    form.addEventListener("submit", function () {
      leaving = true;
    });
    window.addEventListener("beforeunload", function (e) {
      if (!dirty()) return;
      e.preventDefault();
      e.returnValue = "";
    });
    // The page's own links ask in words of ours; a confirmed leave skips the browser's prompt.
    document.addEventListener("click", function (e) {
      var link = e.target.closest && e.target.closest("a[href]");
      if (!link || e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
      if (link.target === "_blank" || link.hasAttribute("download")) return;
      if (!dirty()) return;
      if (window.confirm(unsavedQuestion)) {
        leaving = true;
      } else {
        e.preventDefault();
      }
    });
    window.quorvaleAdmin.isDirty = dirty;
  }

  // Forms that ask before they post (the removal of a picture).
  function initConfirms() {
    var forms = document.querySelectorAll("form[data-confirm]");
    for (var i = 0; i < forms.length; i++) {
      forms[i].addEventListener("submit", function (e) {
        if (!window.confirm(e.currentTarget.getAttribute("data-confirm"))) e.preventDefault();
      });
    }
  }

  function init() {
    localizeTimes();
    var forms = document.querySelectorAll("form[data-editor]");
    for (var i = 0; i < forms.length; i++) {
      initPublishTime(forms[i]);
      initSlug(forms[i]);
      initImagePreview(forms[i]);
      initCounters(forms[i]);
      initURLCheck(forms[i]);
      initFormatHints(forms[i]);
      initPreview(forms[i]);
      initUploads(forms[i]);
      initApplyNotice(forms[i]);
      initSaveKey(forms[i]);
      // Last: the states they start from include what the helpers above filled in.
      initAutosave(forms[i]);
      initUnsaved(forms[i]);
    }
    dropAddedDraft();
    initConfirms();
    showApplied();
    focusFirstError();
  }

  window.quorvaleAdmin.toRFC3339 = toRFC3339;
  window.quorvaleAdmin.fromRFC3339 = fromRFC3339;
  window.quorvaleAdmin.slugify = slugify;
  window.quorvaleAdmin.unbalancedTags = unbalancedTags;

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }


})();
