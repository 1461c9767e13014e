// The pages the browser windows of the corpus show: ten kinds of
// application screen, light or dark, with English and Korean mixed. The text
// is drawn from word banks by a seeded generator, so every scene has lines
// of its own and the held-out scenes share no page text with the others.
import { VISIBLE_LINES_SCRIPT } from '../../../scripts/main-job/visible-lines.mjs';

export const PAGE_KINDS = ['article', 'chat', 'mail', 'docs', 'sheet', 'settings', 'code', 'dashboard',
                           'form', 'slides', 'poster'];

// mulberry32: a small, well-mixed 32-bit generator.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const EN = ('release notes package screen capture window meeting budget quarter report review schedule ' +
  'server deploy build test branch merge customer invoice payment order shipping delivery design draft ' +
  'summary project deadline team update status network storage backup restore account profile setting ' +
  'language keyboard display sound battery privacy security password session calendar morning evening ' +
  'weekly monthly total average growth revenue cost market product feature issue ticket priority owner ' +
  'question answer comment message reply forward archive folder document page chapter section table ' +
  'figure chart value number price discount coffee lunch travel hotel flight airport station river').split(' ');
const KO = ('회의 일정 보고서 프로젝트 마감 고객 주문 배송 결제 계정 설정 화면 캡처 창 문서 페이지 표 차트 ' +
  '매출 비용 성장 분기 팀 업데이트 상태 서버 배포 빌드 테스트 질문 답변 메시지 폴더 보관 검색 언어 키보드 ' +
  '디스플레이 소리 배터리 개인정보 보안 비밀번호 세션 달력 아침 저녁 주간 월간 합계 평균 시장 제품 기능 ' +
  '문제 우선순위 담당자 커피 점심 여행 호텔 항공편 공항 역 강 오늘 내일 확인 완료 진행 중요 새로운').split(' ');
const NAMES = ['Mina Park', 'Jonas Weber', 'Ari Kim', 'Lena Horvat', 'Tomas Reyes', 'Yuna Choi',
               'Oskar Lind', 'Hana Seo', 'Priya Nair', 'Eitan Levi', '김서연', '이준호', '박지민', '최유진'];

function words(rnd, n, korean) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const bank = korean && rnd() < 0.6 ? KO : EN;
    out.push(bank[Math.floor(rnd() * bank.length)]);
  }
  return out;
}
export function sentence(rnd, n, korean = rnd() < 0.35) {
  const w = words(rnd, n, korean);
  w[0] = w[0][0].toUpperCase() + w[0].slice(1);
  return `${w.join(' ')}${rnd() < 0.2 ? ` ${Math.floor(rnd() * 990 + 10)}` : ''}.`;
}
const pick = (rnd, list) => list[Math.floor(rnd() * list.length)];
const int = (rnd, lo, hi) => Math.floor(rnd() * (hi - lo + 1)) + lo;
const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

const THEMES = {
  light: { bg: '#ffffff', fg: '#1d1d1f', muted: '#5f6368', panel: '#f3f4f6', line: '#d0d4da', accent: '#1a73e8',
           bubbleMe: '#1a73e8', bubbleMeFg: '#ffffff', bubble: '#e9e9eb', code: '#fafafa' },
  dark: { bg: '#1e1f22', fg: '#e8eaed', muted: '#a0a4aa', panel: '#2b2d31', line: '#44474d', accent: '#8ab4f8',
          bubbleMe: '#3b6fd4', bubbleMeFg: '#ffffff', bubble: '#3a3c41', code: '#17181a' },
};

const KINDS = {
  article(rnd) {
    let body = `<h1>${esc(sentence(rnd, 5))}</h1><p class="by">${pick(rnd, NAMES)} · ${int(rnd, 1, 28)} March</p>`;
    for (let p = 0; p < 7; p++) {
      if (p === 3) body += `<h2>${esc(sentence(rnd, 3))}</h2>`;
      body += `<p>${Array.from({ length: int(rnd, 2, 4) }, () => esc(sentence(rnd, int(rnd, 6, 12)))).join(' ')}</p>`;
    }
    return { title: sentence(rnd, 3).slice(0, -1), css: `main { max-width: 46em; margin: 0 auto; padding: 24px; }
      h1 { font-size: 2.1em; } .by { color: var(--muted); } p { line-height: 1.55; }`, body: `<main>${body}</main>` };
  },
  chat(rnd) {
    let list = '';
    for (let i = 0; i < 9; i++) list += `<div class="who">${esc(pick(rnd, NAMES))}<br><small>${esc(sentence(rnd, 3))}</small></div>`;
    let msgs = '';
    for (let i = 0; i < 10; i++) {
      const me = rnd() < 0.45;
      msgs += `<div class="b ${me ? 'me' : ''}">${esc(sentence(rnd, int(rnd, 3, 9)))}</div>`;
    }
    return { title: `Chat - ${pick(rnd, NAMES)}`, css: `body { display: flex; height: 100vh; margin: 0; }
      .list { width: 240px; background: var(--panel); padding: 8px; overflow: hidden; }
      .who { padding: 8px; border-bottom: 1px solid var(--line); } small { color: var(--muted); }
      .msgs { flex: 1; padding: 16px; overflow: hidden; display: flex; flex-direction: column; }
      .b { max-width: 60%; padding: 8px 14px; border-radius: 18px; margin: 5px 0; background: var(--bubble); align-self: flex-start; }
      .b.me { background: var(--bubbleMe); color: var(--bubbleMeFg); align-self: flex-end; }`,
      body: `<div class="list">${list}</div><div class="msgs">${msgs}</div>` };
  },
  mail(rnd) {
    const folders = ['Inbox', 'Starred', 'Sent', 'Drafts', '보관함', 'Spam', 'Trash'];
    let mails = '';
    for (let i = 0; i < 12; i++) {
      mails += `<div class="m"><b>${esc(pick(rnd, NAMES))}</b><span class="d">${int(rnd, 1, 12)}:${String(int(rnd, 0, 59)).padStart(2, '0')}</span><br>${esc(sentence(rnd, 4))}</div>`;
    }
    let read = `<h2>${esc(sentence(rnd, 4))}</h2><p class="from">${esc(pick(rnd, NAMES))}</p>`;
    for (let p = 0; p < 4; p++) read += `<p>${esc(sentence(rnd, int(rnd, 7, 12)))} ${esc(sentence(rnd, 6))}</p>`;
    return { title: `Mail - ${folders[0]}`, css: `body { display: flex; margin: 0; height: 100vh; font-size: 14px; }
      .f { width: 150px; padding: 12px; background: var(--panel); } .f div { padding: 6px 0; }
      .l { width: 320px; border-right: 1px solid var(--line); overflow: hidden; }
      .m { padding: 9px 12px; border-bottom: 1px solid var(--line); } .d { float: right; color: var(--muted); }
      .r { flex: 1; padding: 18px; overflow: hidden; } .from { color: var(--muted); }`,
      body: `<div class="f">${folders.map((f) => `<div>${f}</div>`).join('')}</div><div class="l">${mails}</div><div class="r">${read}</div>` };
  },
  docs(rnd) {
    let nav = '';
    for (let i = 0; i < 12; i++) nav += `<div>${esc(sentence(rnd, 2).slice(0, -1))}</div>`;
    let body = `<h1>${esc(sentence(rnd, 3).slice(0, -1))}</h1>`;
    for (let s = 0; s < 3; s++) {
      body += `<h3>${esc(sentence(rnd, 3).slice(0, -1))}</h3><p>${esc(sentence(rnd, 10))} ${esc(sentence(rnd, 8))}</p>`;
      body += `<pre>${esc(`helper ${pick(rnd, ['shot', 'ocr', 'pack', 'frontmost'])} --${pick(rnd, EN)} ${int(rnd, 1, 99)}`)}</pre>`;
      body += `<div class="note">${esc(sentence(rnd, 7))}</div>`;
    }
    return { title: 'Documentation', css: `body { display: flex; margin: 0; font-size: 15px; }
      nav { width: 220px; padding: 16px; border-right: 1px solid var(--line); } nav div { padding: 5px 0; color: var(--accent); }
      article { flex: 1; padding: 12px 32px; } pre { background: var(--code); padding: 8px; border: 1px solid var(--line); font-family: "DejaVu Sans Mono", monospace; }
      .note { border-left: 4px solid var(--accent); padding: 6px 12px; background: var(--panel); }`,
      body: `<nav>${nav}</nav><article>${body}</article>` };
  },
  sheet(rnd) {
    const cols = 'ABCDEFG'.split('');
    let rows = `<tr><th></th>${cols.map((c) => `<th>${c}</th>`).join('')}</tr>`;
    for (let r = 1; r <= 22; r++) {
      rows += `<tr><th>${r}</th>${cols.map((c, i) => `<td>${i === 0 ? esc(pick(rnd, rnd() < 0.3 ? KO : EN)) : int(rnd, 0, 99999).toLocaleString('en-US')}</td>`).join('')}</tr>`;
    }
    return { title: `Budget ${int(rnd, 2020, 2027)} - Sheet`, css: `body { margin: 0; font-size: 13px; }
      .bar { padding: 8px; background: var(--panel); border-bottom: 1px solid var(--line); }
      table { border-collapse: collapse; } td, th { border: 1px solid var(--line); padding: 3px 8px; min-width: 70px; text-align: right; }
      th { background: var(--panel); color: var(--muted); font-weight: normal; } td:first-of-type { text-align: left; }`,
      body: `<div class="bar">File Edit View Insert Format Data</div><table>${rows}</table>` };
  },
  settings(rnd) {
    const sections = ['Network', 'Bluetooth', 'Display', 'Sound', 'Power', '개인정보', 'Keyboard', 'Users', 'About'];
    let rows = '';
    for (let i = 0; i < 9; i++) {
      rows += `<div class="row"><div>${esc(sentence(rnd, 2).slice(0, -1))}<br><small>${esc(sentence(rnd, 5))}</small></div><div class="sw ${rnd() < 0.5 ? 'on' : ''}"></div></div>`;
    }
    return { title: 'Settings', css: `body { display: flex; margin: 0; font-size: 15px; }
      .side { width: 200px; background: var(--panel); padding: 10px; } .side div { padding: 9px 10px; border-radius: 6px; }
      .side div:first-child { background: var(--accent); color: var(--bg); }
      .main { flex: 1; padding: 24px 40px; } .row { display: flex; justify-content: space-between; align-items: center; padding: 12px 16px; border: 1px solid var(--line); border-radius: 10px; margin: 8px 0; }
      small { color: var(--muted); } .sw { width: 40px; height: 22px; border-radius: 11px; background: var(--line); } .sw.on { background: var(--accent); }`,
      body: `<div class="side">${sections.map((s) => `<div>${s}</div>`).join('')}</div><div class="main"><h2>${sections[0]}</h2>${rows}</div>` };
  },
  code(rnd) {
    let files = '';
    for (let i = 0; i < 10; i++) files += `<div>${pick(rnd, EN)}_${pick(rnd, EN)}.${pick(rnd, ['cpp', 'h', 'mjs', 'py'])}</div>`;
    let code = '';
    const kws = ['const', 'return', 'if', 'for', 'auto', 'int', 'while'];
    for (let i = 1; i <= 34; i++) {
      const indent = '    '.repeat(int(rnd, 0, 2));
      const text = rnd() < 0.15 ? `// ${sentence(rnd, 5, rnd() < 0.3)}`
        : `${pick(rnd, kws)} ${pick(rnd, EN)}_${pick(rnd, EN)} = ${pick(rnd, EN)}(${int(rnd, 0, 64)}, "${pick(rnd, EN)}");`;
      code += `<div><span class="n">${i}</span>${esc(indent + text)}</div>`;
    }
    return { title: 'editor - main.cpp', css: `body { display: flex; margin: 0; }
      .tree { width: 200px; background: var(--panel); padding: 8px; font-size: 13px; } .tree div { padding: 3px; }
      .ed { flex: 1; font: 13px/1.45 "DejaVu Sans Mono", monospace; padding: 8px; white-space: pre; background: var(--code); overflow: hidden; }
      .n { display: inline-block; width: 3em; color: var(--muted); text-align: right; margin-right: 1.5em; }`,
      body: `<div class="tree">${files}</div><div class="ed">${code}</div>` };
  },
  dashboard(rnd) {
    let cards = '';
    for (let i = 0; i < 4; i++) {
      cards += `<div class="card"><div class="lab">${esc(sentence(rnd, 2).slice(0, -1))}</div><div class="big">${int(rnd, 10, 999)},${String(int(rnd, 0, 999)).padStart(3, '0')}</div><div class="lab">${rnd() < 0.5 ? '+' : '-'}${int(rnd, 1, 40)}.${int(rnd, 0, 9)}% vs last week</div></div>`;
    }
    let rows = '';
    for (let i = 0; i < 7; i++) rows += `<tr><td>${esc(pick(rnd, NAMES))}</td><td>${esc(pick(rnd, rnd() < 0.4 ? KO : EN))}</td><td>${int(rnd, 1, 9999)}</td></tr>`;
    return { title: 'Dashboard', css: `body { margin: 0; padding: 20px; font-size: 13px; }
      .cards { display: flex; gap: 16px; } .card { flex: 1; background: var(--panel); border-radius: 12px; padding: 16px; }
      .big { font-size: 64px; font-weight: bold; margin: 6px 0; } .lab { color: var(--muted); font-size: 12px; }
      table { margin-top: 18px; width: 100%; border-collapse: collapse; } td { padding: 6px; border-bottom: 1px solid var(--line); }`,
      body: `<h2>${esc(sentence(rnd, 3).slice(0, -1))}</h2><div class="cards">${cards}</div><table>${rows}</table>` };
  },
  form(rnd) {
    let fields = '';
    for (let i = 0; i < 6; i++) {
      fields += `<label>${esc(sentence(rnd, 2).slice(0, -1))}</label><input value="${esc(words(rnd, 2, rnd() < 0.3).join(' '))}">`;
    }
    return { title: 'Registration form', css: `body { margin: 0; padding: 30px 60px; font-size: 15px; }
      form { display: grid; grid-template-columns: 200px 360px; gap: 12px 20px; align-items: center; }
      input { font: inherit; padding: 7px 10px; border: 1px solid var(--line); border-radius: 4px; background: var(--bg); color: var(--fg); }
      button { font: inherit; padding: 8px 20px; margin: 20px 10px 0 0; border-radius: 6px; border: 1px solid var(--line); background: var(--panel); color: var(--fg); }
      button.p { background: var(--accent); color: var(--bg); }`,
      body: `<h2>${esc(sentence(rnd, 3).slice(0, -1))}</h2><p>${esc(sentence(rnd, 9))}</p><form>${fields}</form><button>Cancel</button><button class="p">Submit</button>` };
  },
  slides(rnd) {
    const items = Array.from({ length: 4 }, () => `<li>${esc(sentence(rnd, int(rnd, 3, 6)))}</li>`).join('');
    return { title: 'Slides', css: `body { margin: 0; display: flex; height: 100vh; }
      .thumbs { width: 150px; background: var(--panel); padding: 8px; font-size: 11px; } .thumbs div { border: 1px solid var(--line); margin: 8px 0; padding: 20px 6px; }
      .slide { flex: 1; padding: 40px 60px; } h1 { font-size: 60px; margin: 0 0 24px; } li { font-size: 30px; margin: 12px 0; }`,
      body: `<div class="thumbs">${[1, 2, 3, 4].map((n) => `<div>${n}</div>`).join('')}</div><div class="slide"><h1>${esc(sentence(rnd, 3).slice(0, -1))}</h1><ul>${items}</ul></div>` };
  },
  // Headings of 100 pt (133 px) and 36 pt over a caption of 9 pt.
  poster(rnd) {
    return { title: 'Poster', css: `body { margin: 0; padding: 40px 60px; }
      .h { font-size: 133px; font-weight: bold; line-height: 1.1; margin: 0; } .s { font-size: 48px; margin: 10px 0 30px; }
      .c { font-size: 12px; color: var(--muted); }`,
      body: `<p class="h">${esc(pick(rnd, EN)[0].toUpperCase() + pick(rnd, EN).slice(1))} ${int(rnd, 10, 99)}</p><p class="h">${esc(pick(rnd, KO))}</p>` +
            `<p class="s">${esc(sentence(rnd, 4).slice(0, -1))}</p><p class="c">${esc(sentence(rnd, 12))}</p>` };
  },
};

// The page of a kind as HTML. `scroll` scrolls the page that far down once
// it has loaded, so lines at the window's edges are cut.
export function pageHtml(kind, { theme = 'light', seed = 1, scroll = 0 } = {}) {
  const rnd = random(seed * 7919 + PAGE_KINDS.indexOf(kind));
  const { title, css, body } = KINDS[kind](rnd);
  const t = THEMES[theme];
  const vars = Object.entries(t).map(([k, v]) => `--${k}: ${v};`).join(' ');
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${esc(title)}</title><style>
  :root { ${vars} } html { background: var(--bg); }
  body { font-family: "DejaVu Sans", "Noto Sans CJK KR", sans-serif; background: var(--bg); color: var(--fg); }
  ::-webkit-scrollbar { display: none; }
  ${css}</style></head><body>${body}
  <script>window.addEventListener('load', () => window.scrollTo(0, ${Number(scroll)}));</script>
  <script>${VISIBLE_LINES_SCRIPT}</script></body></html>`;
}

export function pageTitle(kind, options) {
  return /<title>([^<]*)<\/title>/.exec(pageHtml(kind, options))[1].replace(/&lt;/g, '<').replace(/&amp;/g, '&');
}
