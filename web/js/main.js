// Small helpers of the public pages. Everything works without this script; it only adds the
// "back to top" button and keeps links that leave the site from handing over the page.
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

  function init() {
    initToTop();
    initOutboundLinks();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }
})();
