// The start-up animation: particles stream into the logo from the left and leave it as
// light to the right, until the main module calls hideLoader. A classic script, so it
// paints before the module bundle has been parsed.
(function () {
  'use strict';

  var overlay = document.getElementById('app-loading-overlay');
  if (!overlay) return;
  var logo = document.getElementById('app-loading-logo');
  var reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)').matches : false;

  var canvas = document.createElement('canvas');
  canvas.className = 'startup-loader-canvas';
  overlay.appendChild(canvas);
  var context = canvas.getContext && canvas.getContext('2d');
  if (!context) {
    canvas.remove();
    return;
  }

  var PARTICLE_COUNT = 170;
  var MARGIN = 30;
  var TAU = Math.PI * 2;
  var PALETTE = [[30, 70], [42, 55], [18, 60], [50, 30], [200, 12], [25, 20]];

  var particles = [];
  var width = 1;
  var height = 1;
  var ratio = 1;
  var centre = { x: 0, y: 0 };
  var radius = 70;
  var sink = { x: 0, y: 0 };
  var source = { x: 0, y: 0 };
  var finishing = false;
  var frame = 0;
  var resizeObserver = null;
  var glows = [];

  function hsl(p) {
    return 'hsl(' + p.hue + ', ' + p.saturation + '%, ' + p.lightness + '%)';
  }

  // A star's halo around the origin, made once: drawing moves it to the star.
  function halo(p) {
    var gradient = context.createRadialGradient(0, 0, 0, 0, 0, p.size * 5);
    gradient.addColorStop(0, 'hsla(' + p.hue + ', ' + p.saturation + '%, ' + p.lightness + '%, 0.8)');
    gradient.addColorStop(1, 'hsla(' + p.hue + ', ' + p.saturation + '%, ' + p.lightness + '%, 0)');
    return gradient;
  }

  function inbound(initial) {
    var colour = PALETTE[Math.floor(Math.random() * PALETTE.length)];
    var shard = Math.random() < 0.45;
    var particle = {
      inbound: true,
      x0: -MARGIN - Math.random() * 60,
      y0: Math.random() * height,
      t: initial ? Math.random() * 0.9 : 0,
      dt: 0.002 + Math.random() * 0.002,
      size: 0.5 + Math.random() * 2.3,
      alpha: 0,
      hue: colour[0],
      saturation: colour[1],
      lightness: 38 + Math.random() * 30,
      shape: shard ? (Math.random() < 0.5 ? 1 : 2) : 0,
      rotation: Math.random() * TAU,
      spin: (Math.random() - 0.5) * 0.16,
      amplitude: 3 + Math.random() * 9,
      frequency: 4 + Math.random() * 6,
      phase: Math.random() * TAU,
      x: -MARGIN, y: 0, vx: 0, vy: 0
    };
    particle.colour = hsl(particle);
    return particle;
  }

  function outbound(initial) {
    var gold = Math.random() < 0.15;
    var particle = {
      inbound: false,
      angle: (2 * Math.random() - 1) * 0.345 * Math.PI,
      d: 2 + Math.random() * 6,
      v: 0.45 + Math.random() * 0.55,
      size: gold ? 1.6 + Math.random() * 0.8 : 1.2 + Math.random() * 0.8,
      alpha: 0,
      hue: gold ? 46 : 190 + Math.random() * 12,
      saturation: gold ? 95 : 90,
      lightness: gold ? 68 + Math.random() * 8 : 72 + Math.random() * 12,
      star: gold || Math.random() < 0.22,
      gold: gold,
      twinkle: Math.random() * TAU,
      x: source.x, y: source.y, vx: 0, vy: 0
    };
    particle.colour = hsl(particle);
    if (particle.star) particle.halo = halo(particle);
    if (initial) {
      var w = Math.random();
      particle.d += w * Math.max(width - source.x, 300) * 0.9;
      particle.v *= 1 + 2.2 * w;
    }
    return particle;
  }

  function resize() {
    var rect = overlay.getBoundingClientRect();
    width = Math.max(1, rect.width);
    height = Math.max(1, rect.height);
    ratio = Math.min(window.devicePixelRatio || 1, 2);
    canvas.width = Math.round(width) * ratio;
    canvas.height = Math.round(height) * ratio;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    if (logo) {
      var box = logo.getBoundingClientRect();
      centre = { x: box.left - rect.left + box.width / 2, y: box.top - rect.top + box.height / 2 };
      radius = box.width / 2 + 6;
    } else {
      centre = { x: width / 2, y: height / 2 };
      radius = 70;
    }
    sink = { x: centre.x - radius, y: centre.y };
    source = { x: centre.x + radius, y: centre.y };
    glows = [glow(sink, radius * 1.2, 'rgba(255,120,40,0.10)'), glow(source, radius * 1.3, 'rgba(120,210,255,0.12)')];
    if (reducedMotion) draw();
  }

  function stepInbound(p, index) {
    if (finishing) {
      particles[index] = outbound(false);
      return;
    }
    p.t += p.dt * (0.45 + 1.35 * p.t);
    if (p.t >= 1) {
      particles[index] = outbound(false);
      return;
    }
    var x = p.x0 + (sink.x - p.x0) * p.t;
    var y = p.y0 + (sink.y - p.y0) * (1 - Math.pow(1 - p.t, 1.7))
      + Math.sin(p.t * p.frequency * TAU + p.phase) * p.amplitude * Math.pow(1 - p.t, 1.3);
    p.rotation += p.spin;
    p.vx = x - p.x;
    p.vy = y - p.y;
    p.x = x;
    p.y = y;
    var fade = p.t > 0.93 ? (1 - p.t) / 0.07 : 1;
    p.alpha = Math.max(0, Math.min(1, (x + MARGIN) / 80) * fade) * 0.85;
  }

  function stepOutbound(p, index) {
    p.v *= 1.009;
    p.d += p.v * (finishing ? 2.4 : 1);
    var cos = Math.cos(p.angle);
    var sin = Math.sin(p.angle);
    p.x = source.x + cos * p.d;
    p.y = source.y + sin * p.d;
    p.vx = cos * p.v;
    p.vy = sin * p.v;
    p.twinkle += 0.11;
    p.alpha = Math.min(1, p.d / 26) * (0.82 + 0.13 * Math.sin(p.twinkle));
    if (p.x > width + MARGIN || p.y < -MARGIN || p.y > height + MARGIN) {
      particles[index] = finishing ? outbound(false) : inbound(false);
    }
  }

  function update() {
    for (var index = 0; index < particles.length; index += 1) {
      var p = particles[index];
      if (p.inbound) stepInbound(p, index);
      else stepOutbound(p, index);
    }
  }

  // Nothing is drawn inside the logo circle; a 14 px soft edge around it.
  function mask(x, y) {
    var m = (Math.hypot(x - centre.x, y - centre.y) - radius) / 14;
    return Math.max(0, Math.min(1, m));
  }

  function glow(point, size, colour) {
    var gradient = context.createRadialGradient(point.x, point.y, 0, point.x, point.y, size);
    gradient.addColorStop(0, colour);
    gradient.addColorStop(1, 'rgba(0,0,0,0)');
    return { point: point, size: size, gradient: gradient };
  }

  function drawGlow(light) {
    context.fillStyle = light.gradient;
    context.beginPath();
    context.arc(light.point.x, light.point.y, light.size, 0, TAU);
    context.fill();
  }

  function dot(x, y, size) {
    context.beginPath();
    context.arc(x, y, size, 0, TAU);
    context.fill();
  }

  function star(p, s) {
    context.beginPath();
    for (var k = 0; k < 8; k += 1) {
      var reach = k % 2 === 0 ? 2.2 * s : 0.6 * s;
      var angle = (k * Math.PI) / 4 - Math.PI / 2;
      var x = p.x + Math.cos(angle) * reach;
      var y = p.y + Math.sin(angle) * reach;
      if (k === 0) context.moveTo(x, y);
      else context.lineTo(x, y);
    }
    context.closePath();
    context.fill();
  }

  function shard(p) {
    var s = p.size;
    context.save();
    context.translate(p.x, p.y);
    context.rotate(p.rotation);
    context.beginPath();
    if (p.shape === 1) {
      context.moveTo(0, -1.5 * s);
      context.lineTo(1.3 * s, s);
      context.lineTo(-1.3 * s, 0.7 * s);
      context.closePath();
      context.fill();
    } else {
      context.fillRect(-1.4 * s, -0.7 * s, 2.8 * s, 1.4 * s);
    }
    context.restore();
  }

  function drawParticle(p) {
    var colour = p.colour;
    context.fillStyle = colour;
    for (var k = 3; k >= 1; k -= 1) {
      var tx = p.x - p.vx * k * 2.2;
      var ty = p.y - p.vy * k * 2.2;
      var tailMask = mask(tx, ty);
      if (tailMask <= 0.01) continue;
      context.globalAlpha = p.alpha * (1 - k / 4) * 0.45 * tailMask;
      dot(tx, ty, p.size * 0.55);
    }
    var m = mask(p.x, p.y);
    if (m <= 0.01) return;
    if (!p.inbound && p.star) {
      context.globalAlpha = p.alpha * m * 0.35;
      context.setTransform(ratio, 0, 0, ratio, ratio * p.x, ratio * p.y);
      context.fillStyle = p.halo;
      dot(0, 0, p.size * 5);
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.fillStyle = colour;
    }
    context.globalAlpha = p.alpha * m;
    if (!p.inbound && p.star) star(p, p.size * 0.8);
    else if (p.inbound && p.shape !== 0) shard(p);
    else dot(p.x, p.y, p.size);
  }

  function draw() {
    context.clearRect(0, 0, width, height);
    context.globalCompositeOperation = 'lighter';
    glows.forEach(drawGlow);
    for (var index = 0; index < particles.length; index += 1) {
      if (particles[index].alpha > 0.01) drawParticle(particles[index]);
    }
    context.globalAlpha = 1;
    context.globalCompositeOperation = 'source-over';
  }

  function tick() {
    update();
    draw();
    frame = window.requestAnimationFrame(tick);
  }

  function start() {
    if (frame || reducedMotion) return;
    frame = window.requestAnimationFrame(tick);
  }

  function stop() {
    if (frame) window.cancelAnimationFrame(frame);
    frame = 0;
  }

  function onVisibility() {
    if (document.hidden) stop();
    else start();
  }

  // The host's splash window may close once this frame is on screen; the main module
  // carries the host interface and sends the command when it hears this.
  function announcePainted() {
    window.__kestrineLoaderPainted = true;
    document.dispatchEvent(new CustomEvent('startup-loader-painted'));
  }

  resize();
  for (var index = 0; index < PARTICLE_COUNT; index += 1) {
    particles.push(index % 2 === 0 ? inbound(true) : outbound(true));
  }
  for (var step = 0; step < 60; step += 1) update();

  if (window.ResizeObserver) {
    resizeObserver = new ResizeObserver(resize);
    resizeObserver.observe(overlay);
  }
  document.addEventListener('visibilitychange', onVisibility);

  if (reducedMotion) draw();
  else start();

  window.requestAnimationFrame(function () {
    window.requestAnimationFrame(announcePainted);
  });

  window.__kestrineLoader = {
    finale: function () {
      finishing = true;
      for (var index = 0; index < particles.length; index += 1) {
        var particle = outbound(false);
        particle.v *= 1.8;
        particles[index] = particle;
      }
    },
    destroy: function () {
      stop();
      if (resizeObserver) resizeObserver.disconnect();
      document.removeEventListener('visibilitychange', onVisibility);
      canvas.remove();
    }
  };
})();
