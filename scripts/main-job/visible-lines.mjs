// The text lines a page shows, measured by the page itself in the browser
// that draws it: the script below goes through every character of every
// text node and form field, takes its box from the layout (Range client
// rectangles), chains characters into lines by position, and keeps only the
// lines that lie wholly inside the viewport and are not hidden under other
// elements of the page (every character's centre must hit its own element).
// A page that includes it posts its lines to `/lines` on its own server
// every second (every `window.visibleLinesEveryMs` when the page sets it),
// so what the server last heard is what the screen shows.
//
// Lines are split where the gap to the next character is wider than about
// one letter height: cells of a table row and the parts of a toolbar are
// lines of their own, which a reader may join or keep apart.

export const VISIBLE_LINES_SCRIPT = String.raw`
(() => {
  function measure() {
    const vw = window.innerWidth, vh = window.innerHeight;
    const glyphs = [];
    const range = document.createRange();
    const shown = (el) => {
      const style = getComputedStyle(el);
      return style.visibility === 'visible' && Number(style.opacity) > 0.2;
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        // Form fields draw their value outside the DOM: one piece each, the
        // field's box standing for the text's.
        if ((node.tagName === 'INPUT' && node.type !== 'password' && node.type !== 'hidden'
             && node.type !== 'checkbox' && node.type !== 'radio') || node.tagName === 'TEXTAREA') {
          const value = node.value.trim();
          if (!value || !shown(node)) continue;
          const r = node.getBoundingClientRect();
          const style = getComputedStyle(node);
          const h = parseFloat(style.fontSize) * 1.2;
          const top = r.top + (r.height - h) / 2;
          for (const c of value) glyphs.push({ c, el: node, x: r.left + 4, y: top, w: 0, h, field: true, r });
        }
        continue;
      }
      const el = node.parentElement;
      if (!el || ['SCRIPT', 'STYLE', 'TITLE', 'TEXTAREA', 'OPTION'].includes(el.tagName) || !shown(el)) continue;
      const text = node.data;
      for (let i = 0; i < text.length; i++) {
        const wide = text.codePointAt(i) > 0xffff;
        range.setStart(node, i);
        range.setEnd(node, i + (wide ? 2 : 1));
        const rects = range.getClientRects();
        const c = wide ? text.slice(i, i + 2) : text[i];
        if (wide) i++;
        if (!rects.length) continue;
        const r = rects[0];
        if (r.height <= 0) continue;
        glyphs.push({ c, el, x: r.left, y: r.top, w: r.width, h: r.height });
      }
    }
    const lines = [];
    let line = null;
    for (const g of glyphs) {
      const blank = /\s/.test(g.c);
      if (line) {
        const mid = g.y + g.h / 2;
        const sameRow = mid > line.top && mid < line.bottom;
        const gap = g.x - line.right;
        if (!sameRow || gap < -2 || gap > 0.9 * Math.max(g.h, line.bottom - line.top) || g.field !== line.field
            || (g.field && g.el !== line.el)) {
          lines.push(line);
          line = null;
        }
      }
      if (!line) {
        if (blank) continue;
        line = { text: '', left: g.x, top: g.y, right: g.x, bottom: g.y + g.h, glyphs: [], field: g.field, el: g.el };
      }
      if (blank) {
        if (!line.text.endsWith(' ')) line.text += ' ';
      } else {
        line.text += g.c;
        line.glyphs.push(g);
      }
      line.right = Math.max(line.right, g.x + g.w);
      line.top = Math.min(line.top, g.y);
      line.bottom = Math.max(line.bottom, g.y + g.h);
    }
    if (line) lines.push(line);
    const visible = (l) => {
      if (l.left < 0 || l.top < 0 || l.right > vw || l.bottom > vh) return false;
      if (l.field) {
        const r = l.glyphs[0].r;
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return hit === l.el;
      }
      return l.glyphs.every((g) => {
        const hit = document.elementFromPoint(g.x + g.w / 2, g.y + g.h / 2);
        return hit !== null && (hit === g.el || g.el.contains(hit));
      });
    };
    return {
      dpr: window.devicePixelRatio, viewport: [vw, vh],
      lines: lines.filter((l) => l.text.trim() && visible(l)).map((l) => ({
        text: l.text.trim(), x: l.left, y: l.top, w: l.right - l.left, h: l.bottom - l.top,
      })),
    };
  }
  async function post() {
    try {
      await fetch('/lines', { method: 'POST', body: JSON.stringify({ page: document.title, ...measure() }) });
    } catch (e) {}
  }
  const start = () => { post(); setInterval(post, window.visibleLinesEveryMs || 1000); };
  if (document.fonts) document.fonts.ready.then(start); else start();
})();
`;
