// Helpers of the administration pages:
//  - the publication date: an <input type="datetime-local"> that the owner edits, and the
//    hidden field "publish_time" that is posted as RFC 3339 text with the browser's offset;
//  - the URL segment made from the title (Russian transliteration);
//  - a live preview of the picture and character counters for the short fields;
//  - a notice after "apply" (save and stay), which the server answers with the same page.
// The forms work without this script as well, except the date picker (the hidden field then
// posts the stored value unchanged).
(function () {
  "use strict";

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
  }

  var translit = {
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "e", "ж": "zh",
    "з": "z", "и": "i", "й": "y", "к": "k", "л": "l", "м": "m", "н": "n", "о": "o",
    "п": "p", "р": "r", "с": "s", "т": "t", "у": "u", "ф": "f", "х": "h", "ц": "ts",
    "ч": "ch", "ш": "sh", "щ": "sch", "ъ": "", "ы": "y", "ь": "", "э": "e", "ю": "yu",
    "я": "ya"
  };

  // "Индексы в PostgreSQL" -> "indeksy-v-postgresql".
  function slugify(text) {
    var out = "";
    var lower = (text || "").toLowerCase();
    for (var i = 0; i < lower.length; i++) {
      var c = lower.charAt(i);
      if (Object.prototype.hasOwnProperty.call(translit, c)) out += translit[c];
      else if (/[a-z0-9]/.test(c)) out += c;
      else out += "-";
    }
    return out.replace(/-+/g, "-").replace(/^-|-$/g, "").slice(0, 120);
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

  function initCounters(form) {
    var fields = form.querySelectorAll("[data-max]");
    for (var i = 0; i < fields.length; i++) {
      (function (field) {
        var max = +field.getAttribute("data-max");
        var counter = document.createElement("span");
        counter.className = "counter";
        counter.setAttribute("aria-live", "polite");
        field.parentNode.appendChild(counter);
        function update() {
          // Characters as the server counts them: code points, not UTF-16 units.
          var n = Array.from(field.value).length;
          counter.textContent = n + " / " + max;
          counter.classList.toggle("is-over", n > max);
        }
        field.addEventListener("input", update);
        update();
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

  function init() {
    var forms = document.querySelectorAll("form[data-editor]");
    for (var i = 0; i < forms.length; i++) {
      initPublishTime(forms[i]);
      initSlug(forms[i]);
      initImagePreview(forms[i]);
      initCounters(forms[i]);
      initApplyNotice(forms[i]);
    }
    showApplied();
    focusFirstError();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }

  // For the browser tests of the page.
  window.quorvaleAdmin = { toRFC3339: toRFC3339, fromRFC3339: fromRFC3339, slugify: slugify };
})();
