// Zoom indicator: after the page's zoom level changes, a pill at the top right shows the new
// level for a moment. Only for a fine pointer in a window wider than 900 CSS pixels.
(function () {
  const LV = [25, 33, 50, 63, 67, 75, 80, 85, 90, 100, 110, 115, 125, 150, 175, 200, 250, 300, 400, 500];
  const SHOW_MS = 1800;
  const EASE = 'cubic-bezier(.22,.61,.36,1)';
  const CSS =
    '.kw-zoomhud{position:fixed;z-index:100000;top:calc(env(safe-area-inset-top,0px) + 14px);right:16px;' +
    'display:flex;align-items:center;gap:8px;padding:7px 12px 7px 10px;border-radius:999px;' +
    'background:rgba(24,24,24,.78);backdrop-filter:saturate(180%) blur(16px);' +
    '-webkit-backdrop-filter:saturate(180%) blur(16px);border:1px solid rgba(255,255,255,.12);color:#fff;' +
    'font-family:"Benzin","Helvetica Neue",Helvetica,Arial,sans-serif;font-size:11px;letter-spacing:.08em;' +
    'line-height:1.2;pointer-events:none;opacity:0;transform:translateY(-6px);' +
    'transition:opacity .3s ' + EASE + ',transform .3s ' + EASE + '}' +
    '.kw-zoomhud.on{opacity:1;transform:none}' +
    '.kw-zoomhud i{width:6px;height:6px;border-radius:50%;background:#8567ab;display:block}' +
    '.kw-zoomhud small{font-family:-apple-system,BlinkMacSystemFont,"Helvetica Neue",Arial,sans-serif;' +
    'font-size:10px;letter-spacing:.02em;color:rgba(255,255,255,.55);text-transform:none}' +
    '@media print{.kw-zoomhud{display:none}}';

  let last = 100;
  let hideTimer = null;
  let hud = null;

  // The level of LV nearest to the outer/inner width ratio; ties keep 100, else the smaller level.
  function zoom() {
    const r = (outerWidth / innerWidth) * 100;
    let best = 100;
    for (const lv of LV) if (Math.abs(lv - r) < Math.abs(best - r)) best = lv;
    return best;
  }

  // A page that scales itself with a root zoom must not scale the indicator with it.
  function undoRootZoom() {
    try {
      const z = parseFloat(getComputedStyle(document.documentElement).zoom);
      const rootZoom = z ? z : 1;
      if (rootZoom !== 1) hud.style.zoom = String(1 / rootZoom);
    } catch (e) {
      // The indicator keeps zoom 1.
    }
  }

  function onResize() {
    const z = zoom();
    if (z === last) return;
    last = z;
    hud.querySelector('span').textContent = z + ' %';
    hud.querySelector('small').textContent = z === 100 ? 'Standard' : z < 100 ? 'kleiner' : 'größer';
    hud.classList.add('on');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => hud.classList.remove('on'), SHOW_MS);
  }

  function init() {
    if (document.querySelector('.kw-zoomhud')) return;
    const style = document.createElement('style');
    style.textContent = CSS;
    document.head.appendChild(style);
    hud = document.createElement('div');
    hud.className = 'kw-zoomhud';
    hud.id = 'kw-zoomhud';
    hud.setAttribute('aria-live', 'polite');
    hud.append(document.createElement('i'), document.createElement('span'), document.createElement('small'));
    document.body.appendChild(hud);
    undoRootZoom();
    last = zoom();
    addEventListener('resize', onResize);
  }

  if (!matchMedia('(pointer:fine)').matches || innerWidth <= 900) return;
  if (document.body) init();
  else document.addEventListener('DOMContentLoaded', init);
})();
