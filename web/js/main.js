// Small helpers of the public pages. Everything works without this script; it only adds the
// "back to top" button, keeps links that leave the site from handing over the page, lets
// the keyboard reach code blocks that scroll sideways, and puts a "Копировать" button over
// each code block (without the script the code is plain, selectable text).
(function () {
  "use strict";

  function initToTop() {
    var button = document.querySelector(".to-top");
    if (!button) return;
    var shown = false;
    function update() {
      var want = window.scrollY > 600;
      if (want !== shown) {
        shown = want;
        // Hidden, it is out of the keyboard's way too.
        button.hidden = !want;
        button.classList.toggle("is-visible", want);
      }
    }
    button.addEventListener("click", function () {
      window.scrollTo({ top: 0, behavior: "smooth" });
    });
    window.addEventListener("scroll", update, { passive: true });
    update();
  }

  // Links to other sites inside an article open in a new tab without access to this page.
  function initOutboundLinks() {
    var links = document.querySelectorAll(".prose a[href]");
    for (var i = 0; i < links.length; i++) {
      var a = links[i];
      if (a.host && a.host !== window.location.host) {
        a.target = "_blank";
        a.rel = "noopener noreferrer";
      }
    }
  }

  // Code wider than the screen scrolls sideways; a reader without a mouse needs to reach it
  // with the keyboard, so such a block takes focus (and names itself for screen readers).
  function initWideCode() {
    var blocks = document.querySelectorAll(".prose pre");
    function update() {
      for (var i = 0; i < blocks.length; i++) {
        var pre = blocks[i];
        if (pre.scrollWidth > pre.clientWidth) {
          pre.tabIndex = 0;
          pre.setAttribute("role", "region");
          pre.setAttribute("aria-label", "Код");
        } else if (pre.hasAttribute("tabindex")) {
          pre.removeAttribute("tabindex");
          pre.removeAttribute("role");
          pre.removeAttribute("aria-label");
        }
      }
    }
    if (!blocks.length) return;
    window.addEventListener("resize", update, { passive: true });
    update();
  }

  // One polite live region that says what a copy did.
  var said = null;
  function say(text) {
    if (!said) {
      said = document.createElement("div");
      said.className = "visually-hidden";
      said.setAttribute("role", "status");
      document.body.appendChild(said);
    }
    said.textContent = text;
  }

  // The clipboard, or where it is refused (no secure context), the old selection and copy.
  function copyText(text, from) {
    if (navigator.clipboard && window.isSecureContext) return navigator.clipboard.writeText(text);
    return new Promise(function (resolve, reject) {
      var selection = window.getSelection();
      selection.selectAllChildren(from);
      var done = false;
      try {
        done = document.execCommand("copy");
      } catch (err) {
        done = false;
      }
      selection.removeAllRanges();
      if (done) resolve();
      else reject(new Error("copy refused"));
    });
  }

  function initCopyButtons() {
    var blocks = document.querySelectorAll(".prose pre");
    for (var i = 0; i < blocks.length; i++) {
      (function (pre) {
        var code = pre.querySelector("code") || pre;
        var box = document.createElement("div");
        box.className = "code-block";
        pre.parentNode.insertBefore(box, pre);
        box.appendChild(pre);
        var button = document.createElement("button");
        button.type = "button";
        button.className = "copy-code";
        button.textContent = "Копировать";
        var timer = null;
        button.addEventListener("click", function () {
          copyText(code.textContent, code).then(function () {
            button.textContent = "Скопировано";
            say("Код скопирован");
          }, function () {
            button.textContent = "Не удалось";
            say("Не удалось скопировать код: выделите его и скопируйте сами");
          });
          window.clearTimeout(timer);
          timer = window.setTimeout(function () {
            button.textContent = "Копировать";
          }, 2000);
        });
        box.appendChild(button);
      })(blocks[i]);
    }
  }

  function init() {
    initToTop();
    initOutboundLinks();
    initCopyButtons();
    initWideCode();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }
})();
