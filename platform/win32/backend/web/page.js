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
    menu: null,        // the menu the program's loop shows: {open, items, hot, popup}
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
      const vk = down ? vkOf(e) : 0;
      if (vk) tf.menuEvents.push([1, vk, 0]);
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
      tf.events.push([4, +item.dataset.index, 0, 0, 0]);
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
    let out = '', underlined = false;
    const span = document.createElement('span');
    for (let i = 0; i < main.length; ++i) {
      if (main[i] === '&' && i + 1 < main.length) {
        ++i;
        if (main[i] !== '&' && !underlined) {
          if (out) span.appendChild(document.createTextNode(out));
          out = '';
          const u = document.createElement('u');
          u.textContent = main[i];
          span.appendChild(u);
          underlined = true;
          continue;
        }
      }
      out += main[i];
    }
    if (out) span.appendChild(document.createTextNode(out));
    return {span, shortcut};
  }
  // Items come as the layer describes them for drawing: {text, grey, check, sub, sep}.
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
      if (top.grey) d.classList.add('tf-grey');
      d.appendChild(labelParts(top.text).span);
      bar.appendChild(d);
    });
    tf.fitted = null;
    fit();
  };

  // The modal menu: the program runs the layer's menu loop and waits in it, as in a native
  // menu loop. The page only draws what the loop holds (menuShow) and hands it, in
  // tf.menuEvents, every key pressed and what lies under the pointer when it moves, goes down
  // or comes up: [kind, a, b] with kind 1 a key (a its code), 2 a move, 3 a press, 4 a
  // release (a the place: 0 outside the menus, 1 a title, 2 an item, 3 the drop-down but no
  // item; b the title's or item's index).
  tf.menuEvents = [];
  const OUTSIDE = 0, TITLE = 1, ITEM = 2, POPUP_ONLY = 3;
  function placeOf(target) {
    const t = target && target.closest ? target : null;
    const top = t && t.closest('.tf-top');
    if (top) return [TITLE, +top.dataset.index];
    const popup = t && t.closest('#tf-popup');
    if (!popup) return [OUTSIDE, -1];
    const row = Array.from(popup.children).indexOf(t.closest('#tf-popup > div'));
    return row >= 0 ? [ITEM, row] : [POPUP_ONLY, -1];
  }
  function menuListen(m) {
    m.last = '';
    m.move = (e) => {
      const at = placeOf(e.target);
      if (at.join() === m.last) return;
      m.last = at.join();
      tf.menuEvents.push([2, at[0], at[1]]);
    };
    m.down = (e) => {
      const at = placeOf(e.target);
      tf.menuEvents.push([3, at[0], at[1]]);
      if (at[0] !== OUTSIDE) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    m.up = (e) => {
      const at = placeOf(e.target);
      tf.menuEvents.push([4, at[0], at[1]]);
    };
    document.addEventListener('mousemove', m.move, true);
    document.addEventListener('mousedown', m.down, true);
    document.addEventListener('mouseup', m.up, true);
  }
  // The selected title 'open', the drop-down's items (JSON, null when none shows), the lit one.
  tf.menuShow = function (open, items, hot) {
    if (!tf.menu) {
      tf.menu = {open: -1, items: null, hot: -1, popup: null};
      tf.menuEvents.length = 0;
      menuListen(tf.menu);
    }
    const m = tf.menu;
    const bar = el('tf-bar');
    if (open !== m.open || items !== m.items) {
      bar.querySelectorAll('.tf-top').forEach((d) => d.classList.toggle('tf-open', +d.dataset.index === open));
      if (m.popup) m.popup.remove();
      m.popup = null;
      m.hot = -1;
      m.open = open;
      m.items = items;
      if (items) m.popup = menuPopup(JSON.parse(items), bar.querySelector('.tf-top[data-index="' + open + '"]'));
    }
    if (hot !== m.hot && m.popup) {
      m.hot = hot;
      Array.from(m.popup.children).forEach((row, j) => row.classList.toggle('tf-hot', j === hot));
      const row = m.popup.children[hot];
      if (row) row.scrollIntoView({block: 'nearest'});
    }
  };
  function menuPopup(items, title) {
    const p = document.createElement('div');
    p.id = 'tf-popup';
    p.setAttribute('role', 'menu');
    items.forEach((it) => {
      const row = document.createElement('div');
      if (it.sep) {
        row.className = 'tf-sep';
      } else {
        const parts = labelParts(it.text);
        row.className = 'tf-item';
        row.setAttribute('role', 'menuitem');
        if (it.grey) row.classList.add('tf-grey');
        const check = document.createElement('span');
        check.className = 'tf-check';
        check.textContent = it.check ? '\u2713' : '';
        const sc = document.createElement('span');
        sc.className = 'tf-shortcut';
        sc.textContent = parts.shortcut + (it.sub ? ' \u25B8' : '');
        row.append(check, parts.span, sc);
      }
      p.appendChild(row);
    });
    document.body.appendChild(p);
    const anchor = title ? title.getBoundingClientRect() : {top: 0, bottom: 0, left: 0};
    // Below the title where it fits, else above; shifted left at the page's edge; scrolls
    // when taller than the page.
    const h = Math.min(p.offsetHeight, window.innerHeight);
    p.style.maxHeight = window.innerHeight + 'px';
    let top_ = anchor.bottom;
    if (top_ + h > window.innerHeight) top_ = anchor.top - h >= 0 ? anchor.top - h : Math.max(0, window.innerHeight - h);
    p.style.top = top_ + window.scrollY + 'px';
    p.style.left = Math.max(0, Math.min(anchor.left, window.innerWidth - p.offsetWidth)) + window.scrollX + 'px';
    return p;
  }
  // The loop ended: the page's menus go.
  tf.menuClose = function () {
    const m = tf.menu;
    if (!m) return;
    if (m.popup) m.popup.remove();
    document.removeEventListener('mousemove', m.move, true);
    document.removeEventListener('mousedown', m.down, true);
    document.removeEventListener('mouseup', m.up, true);
    el('tf-bar').querySelectorAll('.tf-top').forEach((d) => d.classList.remove('tf-open'));
    tf.menuEvents.length = 0;
    tf.menu = null;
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
