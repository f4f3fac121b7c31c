// Desktop script: the window injects it at the start of every top-level document.
// It routes external links and window.open calls to the default browser, relays
// same-origin requests under /api/ and /.netlify/ to the maker's service through
// kv_fetch, and dresses a browser-style page as the content of the native window.
// The build fills in the two @-placeholders from its cache variables.
(function () {
  'use strict';
  if (window.__zorvekWin) return;
  window.__zorvekWin = 1;

  const KV = 'https://@ZORVEK_REMOTE_HOST@';
  const MAKER_SITE = '@ZORVEK_MAKER_SITE@';

  // The shell's IPC bridge, looked up at each call: throws at once when it is missing.
  const inv = (cmd, args) => window.__zorvekIpc.invoke(cmd, args);

  // The normalised absolute address if `u` is an external web address, else null.
  const ext = (u) => {
    try {
      const p = new URL(u, location.href);
      return /^https?:$/.test(p.protocol) && !/(^|\.)localhost$/.test(p.hostname) ? p.href : null;
    } catch {
      return null;
    }
  };

  // Fire and forget: a missing bridge or a refused command leaves the address unopened.
  const openExt = (u) => {
    try {
      inv('plugin:opener|open_url', { url: u });
    } catch {}
  };

  const wo = window.open;
  window.open = function (u) {
    const x = ext(u);
    if (x) {
      openExt(x);
      return null;
    }
    return wo.apply(window, arguments);
  };

  // Capture phase at the document, so it runs before the page's own link handlers
  // and before the opener's window-level script, which skips prevented clicks.
  const routeLinkClick = (e) => {
    const t = e.target;
    const a = t && t.nodeType === Node.ELEMENT_NODE ? t.closest('a[href]') : null;
    if (!a) return;
    const x = ext(a.getAttribute('href'));
    if (x && !a.hasAttribute('download')) {
      e.preventDefault();
      openExt(x);
    }
  };
  document.addEventListener('click', routeLinkClick, true);

  // Answers without a body by definition; the Response constructor refuses one for them.
  const NULL_BODY_STATUS = [204, 205, 304];

  const responseFrom = (answer) => {
    const bin = atob(answer.body);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const body = NULL_BODY_STATUS.includes(answer.status) ? null : bytes;
    return new Response(body, { status: answer.status, headers: answer.headers });
  };

  const lowerCaseHeaders = (init) => {
    const out = {};
    try {
      new Headers(init).forEach((value, name) => {
        out[name] = value;
      });
    } catch {
      return {};
    }
    return out;
  };

  const of = window.fetch;
  const divertFetch = function (input, options) {
    try {
      const text =
        typeof input === 'string' ? input : input && typeof input === 'object' && input.url ? input.url : String(input);
      const p = new URL(text, location.href);
      if (p.origin === location.origin && /^\/(api|\.netlify)\//.test(p.pathname)) {
        const o = options || {};
        const method = (o.method || (input != null && input.method) || 'GET').toUpperCase();
        const request = {
          url: KV + p.pathname + p.search,
          method,
          body: typeof o.body === 'string' ? o.body : null,
          headers: lowerCaseHeaders(o.headers),
        };
        return inv('kv_fetch', request).then(responseFrom);
      }
    } catch {}
    return of.apply(this, arguments);
  };
  window.fetch = divertFetch;

  // Text rules for the desktop edition, applied in this order to every text value.
  const desktopTextRules = [
    [/Version 1\.0(\.[01])?(?![.\d])/g, 'Version 1.0.0'],
    [/(Version [0-9.]+) · (Web|Browser)\b/g, '$1 · Windows'],
    [/Webversion[.:]\s*/g, ''],
    [/ Die Mac-App [^.]*\./g, ''],
    [/in (diesem|deinem) Browser/g, 'auf diesem PC'],
    [/ im Browser/g, ' in der App'],
    [/ \(Internet oder Browser blockiert die Anfrage\)/g, ' (bitte Internet prüfen)'],
    [/ und Chrome oder Safari nutzen/g, ''],
    [/\u00b7 Windows \u00b7 macOS/g, '· Windows'],
    [/\u00b7 macOS \u00b7 Windows/g, '· Windows'],
    [/^(\s*)(Web|Browser|macOS) \u00b7 (\d+\.\d+(\.\d+)?)(\s*)$/, '$1Windows · 1.0.0$5'],
    [/Browser-Version/g, 'Windows-Version'],
    [/\s*[^.!?\n]*Mac-App[^.!?\n]*[.!?]/g, ''],
  ];

  const STYLE = [
    '.back,.kw-back,.kw-wa{display:none!important}',
    'body{padding:0!important;background:#1C1C1E!important;background-image:none!important;display:block!important;min-height:100vh}',
    '.win{width:100%!important;max-width:none!important;min-height:100vh;border-radius:0!important;box-shadow:none!important}',
    '.tb .l{display:none!important}',
    '.win{display:flex!important;flex-direction:column}',
    '.win>.body{flex:1}',
    '.kwl{cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle}',
    '.kwl .flip{display:grid;place-items:center start;transform-style:preserve-3d}',
    '.kwl .face{grid-area:1/1;width:auto!important;max-width:none!important}',
    '.kwl .face.mark{justify-self:center;opacity:0}',
    '.kwl.kw-spin .flip{animation:kwspin .85s linear forwards}',
    '.kwl.kw-spin .word{animation:kwhideA .85s linear forwards}',
    '.kwl.kw-spin .mark{animation:kwshowA .85s linear forwards}',
    '.kwl.kw-unspin .flip{animation:kwspinBack .85s linear forwards}',
    '.kwl.kw-unspin .word{animation:kwshowB .85s linear forwards}',
    '.kwl.kw-unspin .mark{animation:kwhideB .85s linear forwards}',
    '@keyframes kwspin{from{transform:rotateY(0)}to{transform:rotateY(360deg)}}',
    '@keyframes kwspinBack{from{transform:rotateY(360deg)}to{transform:rotateY(0)}}',
    '@keyframes kwhideA{0%,24.9%{opacity:1}25%,100%{opacity:0}}',
    '@keyframes kwshowA{0%,24.9%{opacity:0}25%,100%{opacity:1}}',
    '@keyframes kwhideB{0%,74.9%{opacity:1}75%,100%{opacity:0}}',
    '@keyframes kwshowB{0%,74.9%{opacity:0}75%,100%{opacity:1}}',
  ].join('\n');

  const CHIP_TEXT = 'Windows · 1.0.0';
  const CHIP_TRIGGER = 'Webversion';
  const CLOSE_DOT_COLOUR = 'rgb(255, 95, 87)';
  const WIDEST_DOT = 16;
  const MOST_DOT_SIBLINGS = 4;
  const NARROWEST_FRAME = 500;
  const SECOND_CHROME_PASS_MS = 600;
  const HIGHEST_LOGO_TOP = 140;
  const WORD_MARK_ASPECT = 3.5;
  const FALLBACK_LOGO_HEIGHT = 14;
  const MARK_HEIGHT_RATIO = 0.72;
  const LOGO_RETRIES_MS = [800, 2500];
  const LOGO_AFTER_CLICK_MS = 300;
  const FALLBACK_MARK = '/assets/logo-mark-white.png';

  // The user's own content (the recognised cues, the chosen file's name) is never rewritten.
  const USER_CONTENT = '#cues, #finfo';

  // Passes text nodes; skips elements, and rejects the user's content with everything below it.
  const rewritable = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
    return node.matches(USER_CONTENT) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
  };

  const fix = (n) => {
    if (n.closest(USER_CONTENT)) return;
    const walker = document.createTreeWalker(n, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, rewritable);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const before = t.nodeValue;
      const after = desktopTextRules.reduce((s, [pattern, to]) => s.replace(pattern, to), before);
      if (after !== before) t.nodeValue = after;
    }
  };

  // Text that the page adds later passes the rules before it is painted.
  const watchText = () => {
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.nodeType === Node.ELEMENT_NODE) fix(n);
          else if (n.nodeType === Node.TEXT_NODE && n.parentNode) fix(n.parentNode);
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  };

  const setImportant = (el, declarations) => {
    for (const [name, value] of declarations) el.style.setProperty(name, value, 'important');
  };

  const isCloseDot = (el) => getComputedStyle(el).backgroundColor === CLOSE_DOT_COLOUR && el.offsetWidth <= WIDEST_DOT;

  // Flattens a window frame that the page draws itself, found by its red close dot. The dots are
  // picked before any group is hidden, so red parts that hiding shrinks to width 0 stay no dots.
  const chrome = () => {
    try {
      const body = document.body;
      const dots = Array.from(document.querySelectorAll('body *')).filter(isCloseDot);
      for (const dot of dots) {
        const group = dot.parentElement;
        if (group && group.children.length <= MOST_DOT_SIBLINGS) setImportant(group, [['display', 'none']]);
        for (let el = dot; el && el !== body; el = el.parentElement) {
          const cs = getComputedStyle(el);
          const framed = parseFloat(cs.borderTopLeftRadius) > 0 || cs.boxShadow !== 'none';
          if (framed && el.offsetWidth > NARROWEST_FRAME) {
            setImportant(el, [
              ['border-radius', '0'],
              ['box-shadow', 'none'],
              ['max-width', 'none'],
              ['width', '100%'],
              ['margin', '0'],
            ]);
          }
        }
      }
      setImportant(body, [
        ['padding', '0'],
        ['margin', '0'],
      ]);
    } catch {}
  };

  const isTitleWordMark = (img) => {
    if (img.closest('.kwl, .f, footer')) return false;
    const box = img.getBoundingClientRect();
    if (!(box.height > 0) || !(box.top < HIGHEST_LOGO_TOP)) return false;
    const src = img.getAttribute('src') || '';
    return (
      src.includes('logo-word-white') || (src.startsWith('data:image') && box.width / box.height > WORD_MARK_ASPECT)
    );
  };

  // Turns the title bar's word mark into a logo that flips to the mark while hovered.
  const logoSpin = () => {
    if (document.querySelector('.kwl')) return;
    const word = Array.from(document.querySelectorAll('img')).find(isTitleWordMark);
    if (!word) return;
    const h = word.getBoundingClientRect().height || FALLBACK_LOGO_HEIGHT;
    const src = word.getAttribute('src') || '';

    const wrap = document.createElement('span');
    wrap.className = 'kwl';
    const flip = document.createElement('span');
    flip.className = 'flip';
    const mark = document.createElement('img');
    mark.src = src.includes('logo-word-white') ? src.replace('logo-word-white', 'logo-mark-white') : FALLBACK_MARK;
    mark.alt = '';
    mark.className = 'face mark';
    mark.style.height = h * MARK_HEIGHT_RATIO + 'px';

    word.parentNode.insertBefore(wrap, word);
    word.classList.add('face', 'word');
    word.style.height = h + 'px';
    flip.append(word, mark);
    wrap.append(flip);

    wrap.addEventListener('mouseenter', () => {
      wrap.classList.remove('kw-unspin');
      wrap.classList.add('kw-spin');
    });
    wrap.addEventListener('mouseleave', () => {
      if (!wrap.classList.contains('kw-spin')) return;
      wrap.classList.remove('kw-spin');
      void wrap.offsetWidth; // a layout pass in between starts the next animation afresh
      wrap.classList.add('kw-unspin');
    });
  };

  // The logo opens the maker's site; no page handler and no other link script sees the click.
  const openMakerSite = (e) => {
    const t = e.target;
    if (!t || t.nodeType !== Node.ELEMENT_NODE || !t.closest('.kwl')) return;
    e.preventDefault();
    e.stopPropagation();
    openExt(MAKER_SITE);
  };

  // One player at a time: "play" does not bubble, so it is caught on the way down.
  const pauseOthers = (e) => {
    const t = e.target;
    if (!t || (t.tagName !== 'AUDIO' && t.tagName !== 'VIDEO')) return;
    for (const m of document.querySelectorAll('audio, video')) {
      if (m !== t && !m.paused) m.pause();
    }
  };

  const desktop = () => {
    const style = document.createElement('style');
    style.textContent = STYLE;
    document.head.appendChild(style);

    for (const chip of document.querySelectorAll('.chip.b')) {
      if (chip.textContent.includes(CHIP_TRIGGER)) chip.textContent = CHIP_TEXT;
    }

    fix(document.body);
    watchText();

    chrome();
    setTimeout(chrome, SECOND_CHROME_PASS_MS);

    document.addEventListener('click', openMakerSite, true);
    document.addEventListener('play', pauseOthers, true);

    logoSpin();
    for (const ms of LOGO_RETRIES_MS) setTimeout(logoSpin, ms);
    document.addEventListener('click', () => setTimeout(logoSpin, LOGO_AFTER_CLICK_MS));
  };

  // Until the dressing is in place the document renders nothing and the window's background shows,
  // so the browser form of a page never reaches the screen. Lifted in the same task that dresses the
  // page, before `desktop` measures the layout.
  const veil = new CSSStyleSheet();
  veil.replaceSync('html{display:none!important}');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, veil];
  const liftVeil = () => {
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet !== veil);
  };

  const startDesktop = () => {
    liftVeil();
    if (!window.__zorvekCanvasApp) desktop();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startDesktop);
  else startDesktop();
})();
