// Live charts of the server-metrics page. The page is a shell (a <main id="metrics"> and the
// polling interval in <body data-refresh>); this script builds four cards, asks the page's own
// address for the JSON figures with the browser's credentials, and draws each series on a
// canvas. No libraries, nothing loaded from elsewhere.
(function () {
  'use strict';

  var HISTORY = 60; // points kept per series
  var refresh = parseInt(document.body.getAttribute('data-refresh'), 10) || 2800;
  var root = document.getElementById('metrics');
  var statusLine = document.getElementById('status');
  if (!root) return;

  var COLORS = ['#2563eb', '#16a34a'];

  function formatNumber(v, digits) {
    return v.toLocaleString('ru-RU', {
      minimumFractionDigits: digits,
      maximumFractionDigits: digits
    });
  }

  function formatBytes(v) {
    var units = ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'];
    var i = 0;
    while (v >= 1024 && i < units.length - 1) {
      v /= 1024;
      i++;
    }
    return formatNumber(v, i === 0 ? 0 : 1) + '\u00a0' + units[i];
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // One card: a heading, the main figure, a line below it and a chart of up to two series.
  function Card(title, seriesNames, options) {
    this.options = options || {};
    this.series = seriesNames.map(function () { return []; });
    this.names = seriesNames;
    var card = el('section', 'card');
    card.appendChild(el('h2', '', title));
    this.figure = el('div', 'figure', '—');
    this.sub = el('div', 'sub', '');
    this.canvas = el('canvas');
    this.canvas.setAttribute('role', 'img');
    this.canvas.setAttribute('aria-label', title);
    card.appendChild(this.figure);
    card.appendChild(this.sub);
    card.appendChild(this.canvas);
    var legend = el('div', 'sub');
    seriesNames.forEach(function (name, i) {
      var mark = el('span', '', '\u25cf ');
      mark.style.color = COLORS[i];
      legend.appendChild(mark);
      legend.appendChild(document.createTextNode(name + (i + 1 < seriesNames.length ? '   ' : '')));
    });
    card.appendChild(legend);
    root.appendChild(card);
  }

  Card.prototype.push = function (values) {
    for (var i = 0; i < this.series.length; i++) {
      this.series[i].push(values[i]);
      if (this.series[i].length > HISTORY) this.series[i].shift();
    }
    this.draw();
  };

  Card.prototype.draw = function () {
    var canvas = this.canvas;
    var ratio = window.devicePixelRatio || 1;
    var width = canvas.clientWidth;
    var height = canvas.clientHeight;
    if (!width || !height) return;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    var ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);

    var max = this.options.max || 0;
    this.series.forEach(function (s) {
      s.forEach(function (v) { if (v > max) max = v; });
    });
    if (!this.options.max) max = max > 0 ? max * 1.15 : 1;

    var style = getComputedStyle(document.body);
    var line = style.getPropertyValue('--line').trim() || '#e5e7eb';
    var muted = style.getPropertyValue('--muted').trim() || '#6b7280';
    var left = 0;
    var top = 14;
    var plotHeight = height - top - 2;

    // Grid: four bands with the top value written at the upper left.
    ctx.strokeStyle = line;
    ctx.lineWidth = 1;
    for (var g = 0; g <= 4; g++) {
      var y = Math.round(top + plotHeight * g / 4) + 0.5;
      ctx.beginPath();
      ctx.moveTo(left, y);
      ctx.lineTo(width, y);
      ctx.stroke();
    }
    if (!this.series[0].length) return;
    ctx.fillStyle = muted;
    ctx.font = '11px system-ui, sans-serif';
    ctx.fillText(this.options.label ? this.options.label(max) : formatNumber(max, 1), 2, 11);

    var step = width / (HISTORY - 1);
    this.series.forEach(function (s, i) {
      if (!s.length) return;
      ctx.strokeStyle = COLORS[i];
      ctx.lineWidth = 2;
      ctx.lineJoin = 'round';
      ctx.beginPath();
      var x0 = width - (s.length - 1) * step;
      s.forEach(function (v, j) {
        var x = x0 + j * step;
        var yv = top + plotHeight - (v / max) * plotHeight;
        if (j === 0) ctx.moveTo(x, yv); else ctx.lineTo(x, yv);
      });
      ctx.stroke();
    });
  };

  var percent = function (v) { return formatNumber(v, 0) + '\u00a0%'; };
  var cards = {
    cpu: new Card('Процессор', ['система', 'процесс'], { label: percent }),
    ram: new Card('Память', ['процесс'], { label: formatBytes }),
    rtt: new Card('Время ответа', ['запрос метрик'], {
      label: function (v) { return formatNumber(v, 0) + '\u00a0мс'; }
    }),
    conns: new Card('TCP-соединения', ['система', 'процесс'], {
      label: function (v) { return formatNumber(v, 0); }
    })
  };

  function show(data, elapsed) {
    // The process share arrives divided by 10; shown in percent of one CPU.
    var pidCpu = data.pid.cpu * 10;
    cards.cpu.figure.textContent = formatNumber(data.os.cpu, 1) + '\u00a0%';
    cards.cpu.sub.textContent = 'процесс: ' + formatNumber(pidCpu, 1) + '\u00a0%, нагрузка: ' +
      formatNumber(data.os.load_avg, 2);
    cards.cpu.push([data.os.cpu, pidCpu]);

    cards.ram.figure.textContent = formatBytes(data.pid.ram);
    cards.ram.sub.textContent = 'система: ' + formatBytes(data.os.ram) + ' из ' +
      formatBytes(data.os.total_ram);
    cards.ram.push([data.pid.ram]);

    cards.rtt.figure.textContent = formatNumber(elapsed, 0) + '\u00a0мс';
    cards.rtt.push([elapsed]);

    cards.conns.figure.textContent = formatNumber(data.pid.conns, 0);
    cards.conns.sub.textContent = 'система: ' + formatNumber(data.os.conns, 0);
    cards.conns.push([data.os.conns, data.pid.conns]);
  }

  function setStatus(text) {
    if (statusLine) statusLine.textContent = text;
  }

  function tick() {
    var started = performance.now();
    // Built from the origin, which never holds user:password@ (fetch refuses URLs with
    // credentials); the browser still sends the credentials it authenticated the page with.
    var url = window.location.origin + window.location.pathname + window.location.search;
    fetch(url, {
      headers: { Accept: 'application/json' },
      credentials: 'same-origin',
      cache: 'no-store'
    }).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.json();
    }).then(function (data) {
      show(data, performance.now() - started);
      setStatus('обновлено ' + new Date().toLocaleTimeString('ru-RU'));
    }).catch(function (err) {
      setStatus('нет данных: ' + err.message);
    }).then(function () {
      // The next request is planned only after this one ended, so slow answers never pile up.
      window.setTimeout(tick, refresh);
    });
  }

  window.addEventListener('resize', function () {
    Object.keys(cards).forEach(function (k) { cards[k].draw(); });
  });
  tick();
})();
