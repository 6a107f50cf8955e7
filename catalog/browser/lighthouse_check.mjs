// Lighthouse on the catalog pages, served over HTTP from 127.0.0.1 by
// Python's http.server (some audits need a real HTTP response). The modern
// page scores 100 for accessibility and at least 95 for SEO and best
// practices; the classic page's scores are printed beside them, not judged.
//
//   node lighthouse_check.mjs --cli WARELOOM_CLI --dbftool DBFTOOL
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {mkdirSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {parseArgs} from 'node:util';

import {browserEnvironment} from './browser_env.mjs';
import {buildTestPages} from './catalog_pages.mjs';

const {values: tools} = parseArgs({options: {cli: {type: 'string'}, dbftool: {type: 'string'}}});
if (!tools.cli || !tools.dbftool) {
  console.error('usage: node lighthouse_check.mjs --cli WARELOOM_CLI --dbftool DBFTOOL');
  process.exit(2);
}

const env = await browserEnvironment();
const categories = ['accessibility', 'best-practices', 'seo'];
const work = mkdtempSync(join(tmpdir(), 'wareloom-lighthouse-'));
const site = join(work, 'site');
const pages = {
  classic: join(site, 'classic.htm'),
  modern: join(site, 'modern.htm')
};
let server;
let origin = '';
let browser;
const scores = {};

// Python's http.server on a port the system picks; it names the port in its
// first line.
function startServer(folder) {
  return new Promise((resolve, reject) => {
    server = spawn(
        '/usr/bin/python3',
        ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder],
        {stdio: ['ignore', 'pipe', 'pipe']});
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = /port (\d+)/.exec(said);
      if (port) resolve(`http://127.0.0.1:${port[1]}`);
    });
    server.stderr.on('data', () => {});  // its request log
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`http.server exited with ${code}: ${said}`)));
  });
}

before(async () => {
  mkdirSync(site);
  buildTestPages(tools, work, pages);
  origin = await startServer(site);
  browser = await env.launch();
  console.log(
      `# ${env.version}, Lighthouse ${env.lighthouseVersion}; ` +
      `audits left out: ${kNotThePage.join(', ')}`);
});

after(async () => {
  await browser?.close();
  server?.kill();
  env.cleanUp();
  rmSync(work, {recursive: true, force: true});
  const rows = Object.entries(scores).map(
      ([page, s]) =>
          `# ${page.padEnd(8)} ${categories.map((c) => String(s[c]).padEnd(15)).join('')}`);
  if (rows.length) {
    console.log([`# page     ${categories.map((c) => c.padEnd(15)).join('')}`, ...rows].join('\n'));
  }
});

// Audits that judge something other than the page. robots.txt is a file of
// the web site, not one Wareloom writes, and Lighthouse fetches it from inside
// the page, where the modern page's Content-Security-Policy (default-src
// 'none': the page connects nowhere) refuses the fetch, so the audit would
// report the site's robots.txt as not valid whatever the site holds. Search
// engines fetch robots.txt on their own, under no page's policy.
const kNotThePage = ['robots-txt'];

// Lighthouse's scores (0 to 100) of the page at `url`, mobile emulation as it
// does by default, and the audits of each category that fell short.
async function audit(url) {
  const lighthouse = await env.lighthouse();
  const page = await browser.newPage();
  const {lhr} = await lighthouse(
      url, {logLevel: 'error', output: 'json', onlyCategories: categories, skipAudits: kNotThePage},
      undefined, page);
  await page.close();
  const result = {};
  const shortfalls = [];
  for (const c of categories) {
    const category = lhr.categories[c];
    result[c] = Math.round(category.score * 100);
    for (const ref of category.auditRefs) {
      const a = lhr.audits[ref.id];
      if (ref.weight > 0 && a.score !== null && a.score < 1) {
        shortfalls.push(`${c}: ${a.id} (${a.title}${a.explanation ? `: ${a.explanation}` : ''})`);
      }
    }
  }
  if (lhr.runtimeError) shortfalls.push(`runtime error: ${lhr.runtimeError.message}`);
  return {scores: result, shortfalls};
}

test('modern page: accessibility 100, SEO and best practices at least 95', async () => {
  const {scores: s, shortfalls} = await audit(`${origin}/modern.htm`);
  scores.modern = s;
  const why = shortfalls.join('; ') || 'no audit fell short';
  console.log(`# modern page: ${why}`);
  assert.equal(s.accessibility, 100, why);
  assert.ok(s.seo >= 95, `SEO ${s.seo}: ${why}`);
  assert.ok(s['best-practices'] >= 95, `best practices ${s['best-practices']}: ${why}`);
});

test('classic page, printed for comparison', async () => {
  const {scores: s, shortfalls} = await audit(`${origin}/classic.htm`);
  scores.classic = s;
  console.log(`# classic page: ${shortfalls.join('; ') || 'no audit fell short'}`);
});
