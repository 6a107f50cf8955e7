// The catalog pages in headless Chromium. The modern page, at a phone's and a
// desktop's size: axe-core finds no violation of the WCAG 2 A and AA rules,
// the document is no wider than the window, typing a word into the search
// field leaves exactly the matching rows and the right count, a numeric
// column sorts as numbers both ways, without script every row shows and the
// search field does not, and the page makes no request. The classic page's
// axe result and width are printed beside it, not judged. Filtering and
// sorting 10,000 rows are timed in the browser and printed, never judged.
//
//   node page_check.mjs --cli WARELOOM_CLI --dbftool DBFTOOL
import assert from 'node:assert/strict';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {pathToFileURL} from 'node:url';
import {parseArgs} from 'node:util';

import {browserEnvironment} from './browser_env.mjs';
import {buildTestPages} from './catalog_pages.mjs';
import {headings, pricesAscending, products, search, timing} from './fixture.mjs';

const {values: tools} = parseArgs({options: {cli: {type: 'string'}, dbftool: {type: 'string'}}});
if (!tools.cli || !tools.dbftool) {
  console.error('usage: node page_check.mjs --cli WARELOOM_CLI --dbftool DBFTOOL');
  process.exit(2);
}

const env = await browserEnvironment();
const viewports = [
  {name: 'phone', width: 375, height: 812, isMobile: true, hasTouch: true, deviceScaleFactor: 1},
  {name: 'desktop', width: 1280, height: 800, isMobile: false, deviceScaleFactor: 1},
];
// The narrowest phone a card layout must fit without scrolling sideways.
const narrowest = {
  ...viewports[0],
  name: 'narrow phone',
  width: 320,
  height: 640
};
const kWcagTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'];
// How long a page may take to show the state a check waits for before the
// check reports what it saw; a bound for a hung page, not a speed limit.
const kPatience = 30000;

const work = mkdtempSync(join(tmpdir(), 'wareloom-pages-'));
const pages = {
  classic: join(work, 'classic.htm'),
  modern: join(work, 'modern.htm'),
  large: join(work, 'modern-large.htm'),
};
const largeRows = Array.from({length: timing.rows}, (_, i) => timing.product(i));
let browser;
const summary = [];

before(() => {
  buildTestPages(tools, work, pages, largeRows);
  console.log(`# ${env.version}, axe-core ${env.axeVersion}`);
});

after(async () => {
  await browser?.close();
  env.cleanUp();
  rmSync(work, {recursive: true, force: true});
  if (summary.length)
    console.log(['# page     size       axe (WCAG 2 A/AA)   width', ...summary].join('\n'));
});

async function theBrowser() {
  browser ??= await env.launch();
  return browser;
}

// Opens `file` at `viewport`. Every request but the page itself is refused
// and kept in `requests`.
async function openPage(file, viewport, javaScript = true) {
  const page = await (await theBrowser()).newPage();
  await page.setJavaScriptEnabled(javaScript);
  await page.setViewport(viewport);
  const url = pathToFileURL(file).href;
  const requests = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === url) {
      request.continue();
    } else {
      requests.push(request.url());
      request.abort();
    }
  });
  await page.goto(url, {waitUntil: 'load'});
  return {page, requests};
}

// axe-core's violations of the WCAG 2 A and AA rules. The script goes in
// through the debugging protocol, which no content security policy stops.
async function axeViolations(page) {
  await page.evaluate(env.axeSource);
  return page.evaluate(async (tags) => {
    const result = await window.axe.run(document, {
      runOnly: {type: 'tag', values: tags},
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
                                   id: v.id,
                                   impact: v.impact,
                                   nodes: v.nodes.length,
                                   target: String(v.nodes[0]?.target ?? ''),
                                 }));
  }, kWcagTags);
}

function describeViolations(violations) {
  if (!violations.length) return 'none';
  return violations.map((v) => `${v.id} (${v.impact}, ${v.nodes}x, e.g. ${v.target})`).join('; ');
}

// The document's width against the window's: the width of the page's
// content and the window's inner width without its scroll bar. On a phone
// the window is as wide as the screen only when the page asks for it (a page
// that does not is laid out 980 pixels wide and shrunk).
function widths(page) {
  return page.evaluate(() => ({
                         document: document.documentElement.scrollWidth,
                         window: document.documentElement.clientWidth,
                       }));
}

function describeWidths(w, viewport) {
  return `${w.document} px in a ${w.window} px window on a ${viewport.width} px screen`;
}

function assertFits(w, viewport) {
  assert.ok(w.document <= w.window, `wider than the window: ${describeWidths(w, viewport)}`);
  assert.ok(
      w.window <= viewport.width, `not laid out for the screen: ${describeWidths(w, viewport)}`);
}

// What a reader sees of the product table: the texts of the rows shown.
function shownRows(page) {
  return page.evaluate(
      () => [...document.querySelectorAll('table tbody tr')]
                .filter((row) => row.getClientRects().length > 0)
                .map((row) => [...row.cells].map((cell) => cell.textContent.trim())));
}

const kCount = '[aria-live="polite"], [role="status"]';

function countText(page) {
  return page.$eval(kCount, (e) => e.textContent.trim()).catch(() => '(no live count)');
}

// Waits up to kPatience for `predicate` in the page; the caller's assertions
// then say what was there instead.
async function settle(page, predicate, ...args) {
  await page.waitForFunction(predicate, {timeout: kPatience, polling: 'mutation'}, ...args)
      .catch(() => {});
}

async function checkSearch(page) {
  const field = await page.$('input[type="search"]');
  assert.ok(field, 'the page has a search field');
  const label = await field.evaluate((input) => {
    const l = input.labels?.[0];
    return l && l.getClientRects().length > 0 ? l.textContent.trim() : '';
  });
  assert.notEqual(label, '', 'the search field has a visible label');
  await field.type(search.word);
  await settle(
      page, (sel, want) => document.querySelector(sel)?.textContent.trim() === want, kCount,
      search.count);
  assert.deepEqual(
      (await shownRows(page)).map((r) => r[0]), search.items,
      `typing "${search.word}" leaves the matching rows`);
  assert.equal(await countText(page), search.count);

  // Emptying the field shows every row again.
  await field.evaluate((input) => input.select());
  await page.keyboard.press('Backspace');
  const all = `${products.length} of ${products.length} products`;
  await settle(
      page, (sel, want) => document.querySelector(sel)?.textContent.trim() === want, kCount, all);
  assert.equal((await shownRows(page)).length, products.length, 'every row shows again');
  assert.equal(await countText(page), all);
}

async function checkNumericSort(page) {
  const column = headings.indexOf('Price');
  const heading = (await page.$$('table thead th'))[column];
  assert.ok(heading, 'the table has a Price heading');
  const button = await heading.$('button');
  assert.ok(button, 'the Price heading is a button');
  const prices = async () => (await shownRows(page)).map((r) => r[column]);
  const sortState = () => heading.evaluate((th) => th.getAttribute('aria-sort'));
  const clickAndSettle = async (want) => {
    await button.click();
    await settle(page, (th, w) => th.getAttribute('aria-sort') === w, heading, want);
  };

  await clickAndSettle('ascending');
  assert.equal(await sortState(), 'ascending');
  assert.deepEqual(await prices(), pricesAscending, 'ascending as numbers');
  await clickAndSettle('descending');
  assert.equal(await sortState(), 'descending');
  assert.deepEqual(await prices(), [...pricesAscending].reverse(), 'descending as numbers');
}

for (const viewport of viewports) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`modern page at ${size} (${viewport.name})`, async (t) => {
    const {page, requests} = await openPage(pages.modern, viewport);
    let axeSeen = '';
    let widthSeen = '';

    await t.test('axe-core finds no WCAG 2 A or AA violation', async () => {
      const violations = await axeViolations(page);
      axeSeen = describeViolations(violations);
      assert.deepEqual(violations, [], axeSeen);
    });
    await t.test('the document is no wider than the window', async () => {
      const w = await widths(page);
      widthSeen = describeWidths(w, viewport);
      assertFits(w, viewport);
    });
    await t.test('typing a word leaves the matching rows and their count', () => checkSearch(page));
    await t.test('the price column sorts as numbers', () => checkNumericSort(page));
    await t.test('the page makes no request', () => assert.deepEqual(requests, []));
    summary.push(`# modern   ${size.padEnd(10)} ${axeSeen.padEnd(19)} ${widthSeen}`);
    await page.close();
  });

  test(`classic page at ${size} (${viewport.name}), printed for comparison`, async () => {
    const {page, requests} = await openPage(pages.classic, viewport);
    const violations = await axeViolations(page);
    const w = await widths(page);
    summary.push(
        `# classic  ${size.padEnd(10)} ${String(violations.length).padEnd(19)} ` +
        describeWidths(w, viewport));
    console.log(
        `# classic page at ${size}: ${describeViolations(violations)}; ` +
        `requests: ${requests.length ? requests.join(' ') : 'none'}`);
    await page.close();
  });
}

test('modern page at 320 px: no sideways scrolling', async () => {
  const {page} = await openPage(pages.modern, narrowest);
  assertFits(await widths(page), narrowest);
  await page.close();
});

test('modern page without script: every row shows and the search field does not', async () => {
  const {page, requests} = await openPage(pages.modern, viewports[1], false);
  assert.equal((await shownRows(page)).length, products.length);
  const fieldShown = await page.evaluate(
      () => document.querySelector('input[type="search"]')?.getClientRects().length > 0);
  assert.equal(fieldShown, false);
  assert.deepEqual(requests, []);
  await page.close();
});

// Times, inside the page, one change and the layout it causes: from the
// typed text (or the click on the Price heading) to the count's (or the
// heading's sort state's) change (the script), then with style and layout
// done, and to the next frame.
function timeChange(page, action) {
  return page.evaluate(async (action, column, countSelector) => {
    const field = document.querySelector('input[type="search"]');
    const heading = document.querySelectorAll('table thead th')[column];
    const count = document.querySelector(countSelector);
    const state = () => action.sort ? heading.getAttribute('aria-sort') : count.textContent;
    const before = state();
    const t0 = performance.now();
    if (action.sort) {
      heading.querySelector('button').click();
    } else {
      field.value = action.word;
      field.dispatchEvent(new Event('input', {bubbles: true}));
    }
    if (state() === before) {
      await new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (state() !== before) {
            observer.disconnect();
            resolve();
          }
        });
        observer.observe(
            document.body, {subtree: true, childList: true, characterData: true, attributes: true});
      });
    }
    const changed = performance.now();
    void document.body.offsetHeight;
    const t1 = performance.now();
    await new Promise(requestAnimationFrame);
    return {script: changed - t0, layout: t1 - t0, frame: performance.now() - t0};
  }, action, headings.indexOf('Price'), kCount);
}

test(`modern page with ${timing.rows} rows: filtering and sorting timed (printed)`, async () => {
  const {page} = await openPage(pages.large, viewports[1]);
  assert.equal((await shownRows(page)).length, timing.rows);
  const filter = await timeChange(page, {word: timing.word});
  assert.equal(
      (await shownRows(page)).length, timing.matching,
      `"${timing.word}" leaves ${timing.matching} rows`);
  const clear = await timeChange(page, {word: ''});
  assert.equal((await shownRows(page)).length, timing.rows);
  const again = await timeChange(page, {word: timing.word});
  await timeChange(page, {word: ''});
  const ascending = await timeChange(page, {sort: true});
  const descending = await timeChange(page, {sort: true});
  const ms = (t) => `${t.layout.toFixed(1)} ms (script ${t.script.toFixed(1)} ms; ` +
      `${t.frame.toFixed(1)} ms to the next frame)`;
  console.log(
      `# ${timing.rows} rows in ${env.version}:\n` +
      `#   filter to ${timing.matching} rows  ${ms(filter)}\n` +
      `#   clear the filter       ${ms(clear)}\n` +
      `#   filter again           ${ms(again)}\n` +
      `#   sort by price, up      ${ms(ascending)}\n` +
      `#   sort by price, down    ${ms(descending)}`);
  await page.close();
});
