import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
const site = path.resolve('build-web/site');
const T = {'.html':'text/html','.js':'text/javascript','.wasm':'application/wasm','.css':'text/css','.svg':'image/svg+xml'};
const server = http.createServer((q, s) => { const f = path.join(site, new URL(q.url,'http://x').pathname.slice(1) || 'index.html'); if (!fs.existsSync(f)) { s.writeHead(404); s.end(); return; } s.writeHead(200, {'Content-Type': T[path.extname(f)] ?? 'application/octet-stream'}); fs.createReadStream(f).pipe(s); });
await new Promise(r => server.listen(0, '127.0.0.1', r));
const browser = await puppeteer.launch({executablePath:'/usr/bin/chromium', headless:true, args:['--no-sandbox','--disable-gpu','--disable-background-networking']});
const page = await browser.newPage();
page.on('console', m => console.log('console', m.type(), m.text()));
page.on('pageerror', e => console.log('pageerror', e.message));
await page.evaluateOnNewDocument(() => { window.__long = []; new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(Math.round(e.duration)); }).observe({entryTypes:['longtask']}); });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 20000});
for (const f of process.argv.slice(2)) {
  const before = await page.evaluate(() => window.d88web.done);
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label[for=file]')]);
  const t0 = Date.now();
  await chooser.accept([f]);
  await page.waitForFunction((b) => window.d88web.done > b && document.body.dataset.state === 'ready', {timeout: 600000}, before);
  await new Promise(r => setTimeout(r, 1500));
  const r = await page.evaluate(() => ({status: document.getElementById('status').textContent, verdict: document.querySelector('.verdict')?.textContent, cls: document.querySelector('.verdict')?.className, cards: [...document.querySelectorAll('section.image h3')].map(h => h.textContent).slice(0, 8), tiles: window.d88web.tilesDrawn, long: window.__long.splice(0), progress: window.d88web.progress.slice(-3), phases: window.d88web.last?.phases, notice: [...document.querySelectorAll('.notice')].map(n => n.textContent)}));
  console.log(f, Date.now() - t0, 'ms', JSON.stringify(r, null, 1));
  const m = await page.metrics(); console.log('JSHeap', Math.round(m.JSHeapUsedSize/1e6));
  await page.screenshot({path: `/tmp/wtweb/${path.basename(f)}.png`, fullPage: false});
}
await browser.close(); server.close();
