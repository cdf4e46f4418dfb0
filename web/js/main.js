// Small helpers of the public pages. Everything works without this script; it only adds the
// "back to top" button, keeps links that leave the site from handing over the page, and lets
// the keyboard reach code blocks that scroll sideways.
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

  function init() {
    initToTop();
    initOutboundLinks();
    initWideCode();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }
})();
