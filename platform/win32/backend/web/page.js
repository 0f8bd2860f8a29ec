// The page's half of the web backend, run before the program starts: the command line and
// host settings from the URL, the queue of input the program's pump reads, the canvas, the
// HTML menu bar and its popups, message boxes as dialogs, full screen, downloads, and the
// result a test reads when the program ends. The drawing threads load this file too: they
// have no page.
Module.tf = typeof window === 'undefined' ? null : (function () {
  const tf = {
    events: [],        // [kind, a, b, c, d] records for the pump
    frames: 0,
    files: {},         // name -> bytes of every file handed out as a download
    log: [],
    started: 0,
    fullscreen: false,
    menu: null,        // the open menu: {tree, open, hot, done, chosen}
    dialogResult: 0,
  };
  const params = new URLSearchParams(location.search);
  const words = [];
  const env = {};
  params.forEach(function (value, key) {
    if (key.startsWith('tf_')) return;
    if (key.startsWith('TABLEFOG_')) env[key] = value;
    else words.push(value === '' ? key : key + '=' + value);
  });
  tf.report = params.get('tf_report') === '1';
  // WIDTH= or HEIGHT= asked for a size: the picture is shown at it, not fitted to the page.
  tf.sized = words.some((w) => /^-?(WIDTH|HEIGHT)=/i.test(w));
  Module.arguments = words;
  Module.preRun = (Module.preRun || []).concat([function () {
    for (const k in env) ENV[k] = env[k];
  }]);
  Module.print = function (text) { console.log(text); };
  // The status line (Tab) goes to the debug output, as on the desktop; the page shows its
  // last one beside the picture, where the program's window has no room for it.
  const STATUS_LINE = /^(\d+x\d+x\d+)\s+(Z?)\s+(SB|DB|TB)?\s+(-?\d+) fps$/;
  Module.printErr = function (text) {
    const status = STATUS_LINE.exec(text.trim());
    if (status && typeof document !== 'undefined') {
      const rate = document.getElementById('tf-rate');
      rate.textContent = status[4] + ' fps \u00b7 ' + [status[1], status[2], status[3]].filter(Boolean).join(' ');
      rate.hidden = false;
    }
    tf.log.push(text);
    if (tf.log.length > 5000) tf.log.splice(0, 1000);
    console.warn(text);
  };

  const el = (id) => document.getElementById(id);

  // ---- keys: the codes Windows gives the same keys
  const VK = {
    Enter: 0x0D, NumpadEnter: 0x0D, Escape: 0x1B, Tab: 0x09, Space: 0x20, Backspace: 0x08,
    ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
    PageUp: 0x21, PageDown: 0x22, End: 0x23, Home: 0x24, Insert: 0x2D, Delete: 0x2E,
    Pause: 0x13, AltLeft: 0x12, AltRight: 0x12, ControlLeft: 0x11, ControlRight: 0x11,
    ShiftLeft: 0x10, ShiftRight: 0x10, NumpadAdd: 0x6B, NumpadSubtract: 0x6D,
    NumpadMultiply: 0x6A, NumpadDivide: 0x6F,
  };
  function vkOf(e) {
    const c = e.code || '';
    if (/^Key[A-Z]$/.test(c)) return c.charCodeAt(3);
    if (/^Digit[0-9]$/.test(c)) return c.charCodeAt(5);
    const f = /^F([0-9]{1,2})$/.exec(c);
    if (f && +f[1] >= 1 && +f[1] <= 12) return 0x6F + +f[1];
    return VK[c] || 0;
  }
  function onKey(e, down) {
    if (el('tf-dialog') && el('tf-dialog').open) return;
    if (tf.menu) {
      if (down) menuKey(e);
      e.preventDefault();
      return;
    }
    const vk = vkOf(e);
    if (!vk) return;
    e.preventDefault();
    tf.events.push([1, vk, down ? 1 : 0, e.altKey ? 1 : 0, 0]);
  }
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('blur', () => tf.events.push([6, 0, 0, 0, 0]));
  window.addEventListener('focus', () => tf.events.push([6, 1, 0, 0, 0]));

  // ---- the canvas: client pixels, or the full-screen mode's frames scaled, aspect kept
  let image = null;
  tf.present = function (ptr, w, h) {
    const canvas = el('tf-canvas');
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    fit();
    if (!image || image.width !== w || image.height !== h) image = new ImageData(w, h);
    image.data.set(new Uint8Array(wasmMemory.buffer, ptr, w * h * 4));
    canvas.getContext('2d').putImageData(image, 0, 0);
  };
  // The picture as large as the page holds with its aspect kept: whole pixels (each a k x k
  // square, crisp) where at least one fits, else smoothly smaller; at its own size when WIDTH
  // or HEIGHT asked for one, smaller only where the page cannot hold it.
  function fit() {
    const canvas = el('tf-canvas');
    const w = canvas.width, h = canvas.height;
    if (tf.fullscreen || !w || !h) return;
    const bar = el('tf-bar');
    const room_w = window.innerWidth - 32;
    const room_h = window.innerHeight - 32 - 10 - (bar.hidden ? 0 : bar.offsetHeight) - el('tf-notes').offsetHeight;
    let k = Math.min(room_w / w, room_h / h);
    if (tf.sized) k = Math.min(k, 1);
    else if (k >= 1) k = Math.floor(k);
    if (!(k > 0)) k = 1;
    const key = w + 'x' + h + '@' + k;
    if (tf.fitted === key) return;
    tf.fitted = key;
    canvas.style.width = Math.round(w * k) + 'px';
    canvas.style.height = Math.round(h * k) + 'px';
    canvas.style.imageRendering = Number.isInteger(k) ? 'pixelated' : 'auto';
    bar.style.width = Math.round(w * k) + 'px';
    tf.scale = k;
  }
  window.addEventListener('resize', () => { tf.fitted = null; fit(); });

  // A point on the page in the canvas's pixels.
  function canvasPoint(e) {
    const canvas = el('tf-canvas');
    const r = canvas.getBoundingClientRect();
    const k = Math.min(r.width / canvas.width, r.height / canvas.height) || 1;
    const x0 = r.left + (r.width - canvas.width * k) / 2;
    const y0 = r.top + (r.height - canvas.height * k) / 2;
    return [Math.floor((e.clientX - x0) / k), Math.floor((e.clientY - y0) / k)];
  }
  function onMouse(e, kind) {
    if (tf.menu) return;
    const at = canvasPoint(e), x = at[0], y = at[1];
    const button = e.button === 0 ? 1 : e.button === 2 ? 2 : 0;
    if (kind === 2) tf.events.push([2, x, y, 0, 0]);
    else if (button) tf.events.push([3, x, y, button, kind === 3 ? 1 : 0]);
  }
  function listen() {
    const canvas = el('tf-canvas');
    canvas.addEventListener('mousemove', (e) => onMouse(e, 2));
    canvas.addEventListener('mousedown', (e) => onMouse(e, 3));
    canvas.addEventListener('mouseup', (e) => onMouse(e, 4));
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    el('tf-bar').addEventListener('mousedown', (e) => {
      const item = e.target.closest('.tf-top');
      if (!item || tf.menu) return;
      e.preventDefault();
      tf.events.push([4, item.offsetLeft + 1, 1, 0, 0]);
    });
    document.addEventListener('fullscreenchange', () => {
      // The browser left full screen (its own Esc): the program hears it as a deactivation.
      if (!document.fullscreenElement && tf.fullscreen) tf.events.push([6, 0, 0, 0, 0], [6, 1, 0, 0, 0]);
    });
  }
  // The page loads this script after its own elements.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', listen);
  else listen();

  tf.setTitle = function (title) { document.title = title; };
  tf.setIcon = function (ptr, w, h) {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const img = new ImageData(w, h);
    img.data.set(new Uint8Array(wasmMemory.buffer, ptr, w * h * 4));
    c.getContext('2d').putImageData(img, 0, 0);
    let link = document.querySelector('link[rel="icon"]');
    if (!link) {
      link = document.createElement('link');
      link.rel = 'icon';
      document.head.appendChild(link);
    }
    link.href = c.toDataURL('image/png');
  };
  tf.setFullscreen = function (on) {
    tf.fullscreen = on;
    const win = el('tf-window');
    win.classList.toggle('tf-fullscreen', on);
    const canvas = el('tf-canvas');
    tf.fitted = null;
    if (on) {
      canvas.style.width = '';
      canvas.style.height = '';
      canvas.style.imageRendering = '';
      // Needs the user's gesture (Alt+Enter, a menu): without one the page's whole window serves.
      if (win.requestFullscreen && !document.fullscreenElement) win.requestFullscreen().catch(() => {});
    } else {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      fit();
    }
  };

  // ---- the menu bar: a label's '&' marks its mnemonic, a tab its shortcut
  function labelParts(text) {
    const tab = text.indexOf('\t');
    const main = tab >= 0 ? text.slice(0, tab) : text;
    let shortcut = tab >= 0 ? text.slice(tab + 1) : '';
    // Alt+F4 closes the browser here, not the program.
    if (shortcut === 'Alt+F4') shortcut = '';
    let out = '', mnemonic = '';
    const span = document.createElement('span');
    for (let i = 0; i < main.length; ++i) {
      if (main[i] === '&' && i + 1 < main.length) {
        ++i;
        if (main[i] !== '&' && !mnemonic) {
          if (out) span.appendChild(document.createTextNode(out));
          out = '';
          const u = document.createElement('u');
          u.textContent = main[i];
          span.appendChild(u);
          mnemonic = main[i].toLowerCase();
          continue;
        }
      }
      out += main[i];
    }
    if (out) span.appendChild(document.createTextNode(out));
    return {span, shortcut, mnemonic};
  }
  const GRAYED = 0x1, DISABLED = 0x2, CHECKED = 0x8, POPUP = 0x10, SEPARATOR = 0x800;
  function choosable(it) { return !(it.flags & (GRAYED | DISABLED | SEPARATOR | POPUP)); }

  tf.setBar = function (json, width) {
    const bar = el('tf-bar');
    bar.textContent = '';
    const tree = json ? JSON.parse(json) : [];
    bar.hidden = !json;
    tree.forEach((top, i) => {
      const d = document.createElement('div');
      d.className = 'tf-top';
      d.setAttribute('role', 'menuitem');
      d.dataset.index = i;
      if (top.flags & (GRAYED | DISABLED)) d.classList.add('tf-grey');
      d.appendChild(labelParts(top.text).span);
      bar.appendChild(d);
    });
    tf.fitted = null;
    fit();
  };
  tf.barItemAt = function (x) {
    const items = el('tf-bar').querySelectorAll('.tf-top');
    for (const it of items) if (x >= it.offsetLeft && x < it.offsetLeft + it.offsetWidth) return +it.dataset.index;
    return -1;
  };

  // The modal menu: the program opens it and waits; the page runs it until an item is chosen
  // or it is closed.
  // Opened by the mouse the title's drop-down shows; from the keyboard (Alt, F10) only the
  // title is selected, and Esc closes one level at a time, as a desktop's menus do.
  tf.menuOpen = function (json, open, byKeyboard) {
    const tree = JSON.parse(json);
    tf.menu = {tree, open: -1, hot: -1, done: false, chosen: 0, popup: null, dropped: !byKeyboard};
    const m = tf.menu;
    m.outside = (e) => {
      if (!e.target.closest('#tf-popup') && !e.target.closest('.tf-top')) menuClose(0);
    };
    document.addEventListener('mousedown', m.outside, true);
    m.barDown = (e) => {
      const item = e.target.closest('.tf-top');
      if (!item) return;
      e.preventDefault();
      e.stopPropagation();
      const i = +item.dataset.index;
      if (i === m.open && m.dropped) {
        const top = m.tree[i];
        menuClose(!(top.flags & POPUP) && choosable(top) ? top.id : 0);
      } else {
        m.dropped = true;
        menuShow(i);
      }
    };
    m.barOver = (e) => {
      const item = e.target.closest('.tf-top');
      if (item && +item.dataset.index !== m.open) menuShow(+item.dataset.index);
    };
    el('tf-bar').addEventListener('mousedown', m.barDown, true);
    el('tf-bar').addEventListener('mouseover', m.barOver);
    menuShow(Math.max(0, Math.min(open, tree.length - 1)));
  };
  function menuShow(i) {
    const m = tf.menu;
    if (!m) return;
    m.open = i;
    m.hot = -1;
    const bar = el('tf-bar');
    bar.querySelectorAll('.tf-top').forEach((d) => d.classList.toggle('tf-open', +d.dataset.index === i));
    if (m.popup) m.popup.remove();
    m.popup = null;
    const top = m.tree[i];
    if (!top || !(top.flags & POPUP) || !m.dropped) return;
    const p = document.createElement('div');
    p.id = 'tf-popup';
    p.setAttribute('role', 'menu');
    top.items.forEach((it, k) => {
      const row = document.createElement('div');
      if (it.flags & SEPARATOR) {
        row.className = 'tf-sep';
      } else {
        const parts = labelParts(it.text);
        row.className = 'tf-item';
        row.setAttribute('role', 'menuitem');
        if (!choosable(it) && !(it.flags & POPUP)) row.classList.add('tf-grey');
        const check = document.createElement('span');
        check.className = 'tf-check';
        check.textContent = it.flags & CHECKED ? '\u2713' : '';
        const sc = document.createElement('span');
        sc.className = 'tf-shortcut';
        sc.textContent = parts.shortcut + (it.flags & POPUP ? ' \u25B8' : '');
        row.append(check, parts.span, sc);
        row.addEventListener('mousemove', () => menuHot(k));
        row.addEventListener('mouseup', () => { if (choosable(it)) menuClose(it.id); });
      }
      p.appendChild(row);
    });
    document.body.appendChild(p);
    const anchor = bar.querySelector('.tf-top[data-index="' + i + '"]').getBoundingClientRect();
    // Below the title where it fits, else above; shifted left at the page's edge; scrolls
    // when taller than the page.
    const h = Math.min(p.offsetHeight, window.innerHeight);
    p.style.maxHeight = window.innerHeight + 'px';
    let top_ = anchor.bottom;
    if (top_ + h > window.innerHeight) top_ = anchor.top - h >= 0 ? anchor.top - h : Math.max(0, window.innerHeight - h);
    p.style.top = top_ + window.scrollY + 'px';
    p.style.left = Math.max(0, Math.min(anchor.left, window.innerWidth - p.offsetWidth)) + window.scrollX + 'px';
    m.popup = p;
  }
  function menuHot(k) {
    const m = tf.menu;
    if (!m || !m.popup) return;
    m.hot = k;
    Array.from(m.popup.children).forEach((row, j) => row.classList.toggle('tf-hot', j === k));
    const row = m.popup.children[k];
    if (row) row.scrollIntoView({block: 'nearest'});
  }
  function menuStep(from, dir) {
    const m = tf.menu;
    const items = m.tree[m.open].items || [];
    const n = items.length;
    for (let s = 1; s <= n; ++s) {
      const k = ((from < 0 ? (dir > 0 ? -1 : n) : from) + dir * s + 2 * n) % n;
      if (!(items[k].flags & SEPARATOR)) return k;
    }
    return -1;
  }
  function menuKey(e) {
    const m = tf.menu;
    const n = m.tree.length;
    const top = m.tree[m.open];
    const sub = top && top.flags & POPUP ? top.items : null;
    const items = m.dropped ? sub : null;
    const k = e.key;
    const drop = (dir) => { m.dropped = true; menuShow(m.open); menuHot(menuStep(-1, dir)); };
    const across = (i) => { menuShow(i); if (m.popup) menuHot(menuStep(-1, 1)); };
    if (k === 'Escape' && m.dropped && sub) { m.dropped = false; menuShow(m.open); }
    else if (k === 'Escape' || k === 'F10' || k === 'Alt') menuClose(0);
    else if (k === 'ArrowLeft') across((m.open + n - 1) % n);
    else if (k === 'ArrowRight') across((m.open + 1) % n);
    else if (!items && sub && (k === 'ArrowDown' || k === 'ArrowUp' || k === 'Enter')) drop(k === 'ArrowUp' ? -1 : 1);
    else if (!items && /^[a-z0-9]$/i.test(k)) {
      const i = m.tree.findIndex((it) => labelParts(it.text).mnemonic === k.toLowerCase());
      if (i >= 0 && m.tree[i].flags & POPUP) { m.open = i; drop(1); }
      else if (i >= 0 && choosable(m.tree[i])) menuClose(m.tree[i].id);
    }
    else if (items && k === 'ArrowDown') menuHot(menuStep(m.hot, 1));
    else if (items && k === 'ArrowUp') menuHot(menuStep(m.hot, -1));
    else if (items && k === 'Home') menuHot(menuStep(-1, 1));
    else if (items && k === 'End') menuHot(menuStep(-1, -1));
    else if (k === 'Enter') {
      if (items && m.hot >= 0 && choosable(items[m.hot])) menuClose(items[m.hot].id);
      else if (!items) menuClose(choosable(top) ? top.id : 0);
    } else if (items && /^[a-z0-9]$/i.test(k)) {
      const i = items.findIndex((it) => choosable(it) && labelParts(it.text).mnemonic === k.toLowerCase());
      if (i >= 0) menuClose(items[i].id);
    }
  }
  function menuClose(id) {
    const m = tf.menu;
    if (!m || m.done) return;
    m.done = true;
    m.chosen = id || 0;
    if (m.popup) m.popup.remove();
    document.removeEventListener('mousedown', m.outside, true);
    el('tf-bar').removeEventListener('mousedown', m.barDown, true);
    el('tf-bar').removeEventListener('mouseover', m.barOver);
    el('tf-bar').querySelectorAll('.tf-top').forEach((d) => d.classList.remove('tf-open'));
  }
  // -1 while open, else the chosen id (0: none); the menu is gone after it said so.
  tf.menuResult = function () {
    const m = tf.menu;
    if (!m) return 0;
    if (!m.done) return -1;
    tf.menu = null;
    return m.chosen;
  };

  // ---- message boxes: IDOK 1, IDCANCEL 2
  tf.dialogOpen = function (text, caption, cancel) {
    const d = el('tf-dialog');
    el('tf-dialog-caption').textContent = caption;
    el('tf-dialog-text').textContent = text;
    el('tf-dialog-cancel').hidden = !cancel;
    tf.dialogResult = 0;
    d.returnValue = '';
    d.onclose = () => { tf.dialogResult = d.returnValue === 'ok' ? 1 : 2; if (!cancel) tf.dialogResult = 1; };
    d.showModal();
    // Over the picture, not the page's middle.
    const r = el('tf-canvas').getBoundingClientRect();
    d.style.margin = '0';
    d.style.right = d.style.bottom = 'auto';
    d.style.left = Math.max(0, r.left + (r.width - d.offsetWidth) / 2) + 'px';
    d.style.top = Math.max(0, r.top + (r.height - d.offsetHeight) / 2) + 'px';
    el('tf-dialog-ok').focus();
  };

  // ---- files the program finished: a download for a person, kept for the report
  tf.download = function (name, ptr, len) {
    const bytes = new Uint8Array(wasmMemory.buffer, ptr, len).slice();
    tf.files[name] = bytes;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], {type: 'image/bmp'}));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  };

  tf.setFrames = function (n) {
    tf.frames = n;
    window.tablefogFrames = n;
  };

  // ---- the end: what a test reads
  async function finish(code) {
    const result = {
      exit_code: code,
      frames: tf.frames,
      elapsed_ms: performance.now() - tf.started,
      threads: typeof SharedArrayBuffer !== 'undefined' && crossOriginIsolated && !!Module.tfThreads,
      log: tf.log.join('\n'),
      files: Object.keys(tf.files),
    };
    if (tf.report) {
      try {
        for (const name of result.files)
          await fetch('/file/' + encodeURIComponent(name), {method: 'POST', body: tf.files[name],
            headers: {'Content-Type': 'application/octet-stream'}});
        await fetch('/report', {method: 'POST', body: JSON.stringify(result),
          headers: {'Content-Type': 'application/json'}});
      } catch (e) {
        console.error('tablefog: report not sent: ' + e);
      }
    }
    window.tablefogResult = result;
    const status = el('tf-status');
    if (status) status.textContent = 'tablefog ended (exit code ' + code + ')';
    // The same run again: the page with the same parameters.
    const again = el('tf-again');
    if (again) {
      again.hidden = false;
      again.onclick = () => location.reload();
      again.focus();
    }
  }
  Module.onRuntimeInitialized = function () { tf.started = performance.now(); };
  Module.onExit = function (code) { finish(code); };
  Module.onAbort = function (what) { tf.log.push('abort: ' + what); finish(-1); };
  return tf;
})();
