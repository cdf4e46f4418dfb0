// The picture picker of the article editor (internal/templates/admin/_picker.html): the
// uploaded pictures as a grid of thumbnails with their name, size and date, a search by name,
// uploads by drop, paste or a chosen file, and for the picked picture its text (the stored
// one offered) and two ways to use it: inserted at the text's cursor as Markdown or HTML (by
// the article's format), or made the cover. Without script the buttons stay hidden.
(function () {
  "use strict";

  var maxUpload = 4 * 1024 * 1024 - 64 * 1024;  // the 4 MiB request limit, less the form's own bytes

  function escapeHTML(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;");
  }

  // Markdown's alternative text: brackets and backslashes escaped, one line.
  function escapeMarkdown(text) {
    return String(text).replace(/[\\\[\]]/g, "\\$&").replace(/\s+/g, " ");
  }

  // The text that shows `picture` in an article of `format` ("markdown" or "html").
  function snippetFor(format, picture, alt) {
    if (format === "markdown") return "![" + escapeMarkdown(alt) + "](" + picture.url + ")";
    return '<img src="' + escapeHTML(picture.url) + '" alt="' + escapeHTML(alt) + '">';
  }

  function insertAtCursor(textarea, snippet) {
    var start = textarea.selectionStart != null ? textarea.selectionStart : textarea.value.length;
    var end = textarea.selectionEnd != null ? textarea.selectionEnd : start;
    textarea.value = textarea.value.slice(0, start) + snippet + textarea.value.slice(end);
    textarea.selectionStart = textarea.selectionEnd = start + snippet.length;
    textarea.dispatchEvent(new Event("input"));
    textarea.focus();
  }

  function json(response) {
    if (response.status === 413) throw new Error("Файл больше 4 МБ: уменьшите картинку.");
    return response.json().catch(function () {
      throw new Error("Сервер не ответил как ожидалось (код " + response.status + ").");
    }).then(function (answer) {
      if (answer && answer.error) throw new Error(answer.error);
      return answer;
    });
  }

  function Picker(dialog, form) {
    this.dialog = dialog;
    this.form = form;
    this.grid = dialog.querySelector("[data-picker-grid]");
    this.status = dialog.querySelector("[data-picker-status]");
    this.search = dialog.querySelector("[data-picker-search]");
    this.chosen = dialog.querySelector("[data-picker-chosen]");
    this.alt = dialog.querySelector("[data-picker-alt]");
    this.input = dialog.querySelector("[data-picker-input]");
    this.pictures = [];
    this.picked = null;
    this.query = 0;
    this.bind();
  }

  Picker.prototype.say = function (text, failed) {
    this.status.textContent = text;
    this.status.classList.toggle("is-error", !!failed);
  };

  Picker.prototype.bind = function () {
    var self = this;
    var d = this.dialog;
    d.querySelector("[data-picker-close]").addEventListener("click", function () { d.close(); });
    var timer = null;
    this.search.addEventListener("input", function () {
      clearTimeout(timer);
      timer = setTimeout(function () { self.load(); }, 250);
    });
    d.querySelector("[data-picker-file]").addEventListener("click", function () {
      self.input.value = "";
      self.input.click();
    });
    this.input.addEventListener("change", function () {
      if (self.input.files && self.input.files[0]) self.upload(self.input.files[0]);
    });
    var drop = d.querySelector("[data-picker-drop]");
    drop.addEventListener("dragover", function (e) {
      e.preventDefault();
      drop.classList.add("is-over");
    });
    drop.addEventListener("dragleave", function () { drop.classList.remove("is-over"); });
    drop.addEventListener("drop", function (e) {
      e.preventDefault();
      drop.classList.remove("is-over");
      var files = e.dataTransfer && e.dataTransfer.files;
      if (files && files[0]) self.upload(files[0]);
    });
    d.addEventListener("paste", function (e) {
      var items = (e.clipboardData && e.clipboardData.files) || [];
      if (items[0]) {
        e.preventDefault();
        self.upload(items[0]);
      }
    });
    d.querySelector("[data-picker-insert]").addEventListener("click", function () { self.use("text"); });
    d.querySelector("[data-picker-cover]").addEventListener("click", function () { self.use("cover"); });
  };

  Picker.prototype.open = function () {
    this.picked = null;
    this.chosen.hidden = true;
    if (!this.dialog.open) this.dialog.showModal();
    this.search.focus();
    this.load();
  };

  // The library as the server lists it, for the search's text; an answer to an older query
  // that comes late is dropped.
  Picker.prototype.load = function () {
    var self = this;
    var asked = ++this.query;
    var q = this.search.value.trim();
    this.say("Загружается список картинок…");
    return fetch("/admin/media" + (q ? "?q=" + encodeURIComponent(q) : ""), {
      credentials: "same-origin", headers: { Accept: "application/json" },
    }).then(json).then(function (pictures) {
      if (asked !== self.query) return;
      self.pictures = pictures;
      self.render();
      self.say(pictures.length ? "Картинок: " + pictures.length + "." : (q ? "Картинок с таким именем нет." : "Картинок пока нет: загрузите первую."));
    }).catch(function (err) {
      if (asked === self.query) self.say(err.message || "Не удалось загрузить список картинок.", true);
    });
  };

  Picker.prototype.render = function () {
    var self = this;
    this.grid.textContent = "";
    this.pictures.forEach(function (picture) {
      var item = document.createElement("li");
      var button = document.createElement("button");
      button.type = "button";
      button.className = "picker-item";
      button.setAttribute("aria-pressed", self.picked && self.picked.hash === picture.hash ? "true" : "false");
      var img = document.createElement("img");
      img.src = picture.thumb;
      img.alt = "";
      img.loading = "lazy";
      img.decoding = "async";
      var name = document.createElement("span");
      name.className = "picker-item-name";
      name.textContent = picture.name || "без имени";
      var facts = document.createElement("span");
      facts.className = "picker-item-facts";
      facts.textContent = [picture.dimensions, picture.sizeText, picture.uploaded].filter(Boolean).join(" · ");
      button.append(img, name, facts);
      button.addEventListener("click", function () { self.pick(picture); });
      item.append(button);
      self.grid.append(item);
    });
  };

  Picker.prototype.pick = function (picture) {
    this.picked = picture;
    this.render();
    this.chosen.hidden = false;
    this.dialog.querySelector("[data-picker-chosen-thumb]").src = picture.thumb;
    this.dialog.querySelector("[data-picker-chosen-name]").textContent =
      (picture.name || picture.url) + (picture.dimensions ? ", " + picture.dimensions : "");
    this.alt.value = picture.alt || "";
    this.alt.focus();
  };

  Picker.prototype.upload = function (file) {
    var self = this;
    if (file.size > maxUpload) {
      this.say("Файл «" + file.name + "» больше 4 МБ: уменьшите картинку.", true);
      return;
    }
    this.say("Загружается «" + file.name + "»…");
    var data = new FormData();
    data.append("file", file, file.name || "картинка");
    fetch("/admin/media", {
      method: "POST", body: data, credentials: "same-origin", headers: { Accept: "application/json" },
    }).then(json).then(function (stored) {
      self.search.value = "";
      return self.load().then(function () {
        var found = self.pictures.filter(function (p) { return p.hash === stored.hash; })[0];
        if (found) self.pick(found);
        self.say(stored.new ? "Картинка загружена: сведения о камере и месте съёмки удалены." : "Такая картинка уже была загружена.");
      });
    }).catch(function (err) {
      self.say(err.message || "Не удалось загрузить файл.", true);
    });
  };

  // Stores `alt` as the picture's text when it has none yet, then calls `done` (whatever the
  // answer: the text is in the article either way).
  function keepText(picture, alt, done) {
    if (!alt || picture.alt) return done();
    fetch("/admin/media/alt/" + picture.hash, {
      method: "POST", body: new URLSearchParams({ alt: alt }), credentials: "same-origin",
      headers: { Accept: "application/json" },
    }).then(json).then(function (saved) { picture.alt = saved.alt; }).catch(function () {}).then(done);
  }

  // Uses the picked picture, with the text typed for it; a picture without a stored text keeps
  // this one for the next time. The dialog closes once that is done.
  Picker.prototype.use = function (where) {
    var self = this;
    var picture = this.picked;
    if (!picture) return;
    var alt = this.alt.value.trim();
    if (where === "cover") {
      var field = this.form.querySelector('[name="image"]');
      field.value = picture.url;
      field.dispatchEvent(new Event("input"));
    } else {
      var checked = this.form.querySelector('[name="format"]:checked');
      insertAtCursor(this.form.querySelector('[name="text"]'),
        snippetFor(checked ? checked.value : "html", picture, alt));
    }
    keepText(picture, alt, function () { self.dialog.close(); });
  };

  function init() {
    var dialog = document.querySelector("dialog[data-picker]");
    var form = document.querySelector("form[data-editor]");
    if (!dialog || !form || typeof dialog.showModal !== "function") return;
    var picker = new Picker(dialog, form);
    var openers = document.querySelectorAll("[data-picker-open]");
    for (var i = 0; i < openers.length; i++) {
      openers[i].hidden = false;
      openers[i].addEventListener("click", function () { picker.open(); });
    }
  }

  window.quorvaleMediaPicker = { snippetFor: snippetFor };

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }
})();
