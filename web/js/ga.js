// Google Analytics (gtag.js), loaded only when the site owner has set GA_KEY: the layout then
// includes this file with the key in its data-ga attribute. The key is read from the
// attribute rather than written into inline code, so it never becomes part of a script.
(function () {
  "use strict";
  var self = document.currentScript;
  var key = self && self.getAttribute("data-ga");
  if (!key) return;
  window.dataLayer = window.dataLayer || [];
  window.gtag = function () {
    window.dataLayer.push(arguments);
  };
  window.gtag("js", new Date());
  window.gtag("config", key);
  var s = document.createElement("script");
  s.async = true;
  s.src = "https://www.googletagmanager.com/gtag/js?id=" + encodeURIComponent(key);
  document.head.appendChild(s);
})();
