// What every browser check needs: the npm packages (installed outside the
// source tree by npm_modules), Debian's chromium started with the flags this
// machine's closed network needs, and a clean skip when either is missing.
import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {delimiter, join} from 'node:path';
import {pathToFileURL} from 'node:url';

// CTest's SKIP_RETURN_CODE for the browser tests.
export const kSkip = 77;

export function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(kSkip);
}

// The browser: WARELOOM_CHROMIUM, or chromium on PATH.
function findChromium() {
  const named = process.env.WARELOOM_CHROMIUM;
  if (named) return existsSync(named) ? named : '';
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  return '';
}

// Chromium's flags here: no background connections (the network is closed
// and refuses them), a profile of its own, and --no-sandbox only for root,
// which Chromium refuses to sandbox.
export function chromiumFlags(profile) {
  const flags = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`
  ];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  return flags;
}

// Finds the browser and the packages or skips the test. Returns the
// packages' loader and a launcher of the browser.
export async function browserEnvironment() {
  const chromium = findChromium();
  if (!chromium) {
    skip('chromium was not found (WARELOOM_CHROMIUM or PATH; scripts/deps --test installs it)');
  }
  const folder = process.env.WARELOOM_BROWSER_MODULES;
  if (!folder || !existsSync(join(folder, 'installed'))) {
    skip(
        `the npm packages are not installed in ${folder || '(no folder)'} ` +
        '(scripts/deps --test installs them)');
  }
  const require = createRequire(join(folder, 'package.json'));
  const puppeteer = require('puppeteer-core');
  const version = execFileSync(chromium, ['--version'], {encoding: 'utf8'}).trim();
  const profiles = [];
  return {
    chromium,
    version,
    puppeteer,
    axeSource: require('fs').readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'),
    axeVersion: require('axe-core/package.json').version,
    // lighthouse is an ES module only.
    async lighthouse() {
      const main = join(folder, 'node_modules', 'lighthouse', 'core', 'index.js');
      return (await import(pathToFileURL(main).href)).default;
    },
    lighthouseVersion: require('lighthouse/package.json').version,
    async launch() {
      const profile = mkdtempSync(join(tmpdir(), 'wareloom-chromium-'));
      profiles.push(profile);
      // The flags are all ours: puppeteer's defaults would add its own
      // profile folder and flags.
      return puppeteer.launch({
        executablePath: chromium,
        headless: true,
        ignoreDefaultArgs: true,
        args: [...chromiumFlags(profile), '--remote-debugging-port=0', 'about:blank'],
      });
    },
    cleanUp() {
      for (const p of profiles) rmSync(p, {recursive: true, force: true});
    },
  };
}
