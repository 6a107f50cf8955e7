// Builds the pages the browser checks look at, the way a user does: dbftool
// writes the product table, the settings file holds the shop's settings, and
// the real wareloom-cli runs Build Local in a program folder and a home of
// its own.
import {spawnSync} from 'node:child_process';
import {chmodSync, copyFileSync, existsSync, mkdirSync, renameSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {fields, products, settings} from './fixture.mjs';

// One value of the settings file, quoted the way QSettings reads it back as
// a single string (a comma would otherwise make it a list).
function iniValue(text) {
  return '"' + text.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n') + '"';
}

function iniText(sections) {
  let text = '';
  for (const [section, keys] of Object.entries(sections)) {
    text += `[${section}]\n`;
    for (const [key, value] of Object.entries(keys)) text += `${key}=${iniValue(value)}\n`;
    text += '\n';
  }
  return text;
}

function run(program, args, options) {
  const result = spawnSync(program, args, {encoding: 'utf8', ...options});
  if (result.error) throw result.error;
  return result;
}

function mustRun(program, args, options) {
  const result = run(program, args, options);
  if (result.status !== 0) {
    throw new Error(
        `${program} ${args.join(' ')} exited with ${result.status}:\n` +
        `${result.stdout}${result.stderr}`);
  }
  return result;
}

// A shop in `folder`: the program folder with wareloom-cli and catalog.dbf
// holding `rows`, a home with the settings, and a working folder where the
// page is written. `tools` names the built wareloom-cli and dbftool.
export function makeShop(tools, folder, rows) {
  const program = join(folder, 'program');
  const home = join(folder, 'home');
  const work = join(folder, 'work');
  for (const f of [program, join(home, 'config'), work]) mkdirSync(f, {recursive: true});
  const cli = join(program, 'wareloom-cli');
  copyFileSync(tools.cli, cli);
  chmodSync(cli, 0o755);
  const table = join(program, 'catalog.dbf');
  mustRun(tools.dbftool, ['create', table, ...fields]);
  mustRun(
      tools.dbftool, ['append', table],
      {input: rows.map((r) => JSON.stringify(r)).join('\n') + '\n'});
  writeFileSync(join(home, 'config', 'WareloomStandard.ini'), iniText(settings));
  const env = {...process.env};
  delete env.LC_ALL;
  delete env.LANGUAGE;
  Object.assign(env, {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    LANG: 'en_CA.UTF-8',
    QT_QPA_PLATFORM: 'offscreen',
  });
  return {cli, work, env};
}

// Runs Build Local for `shop` (with `--style` when `style` is given) and
// moves the page to `target`; throws when it fails.
export function buildPage(shop, style, target) {
  const args = style ? ['build', '--style', style] : ['build'];
  const result = run(shop.cli, args, {cwd: shop.work, env: shop.env});
  if (result.status !== 0 || result.stdout !== 'catalog.htm created\n') {
    throw new Error(
        `wareloom-cli ${args.join(' ')} exited with ${result.status}:\n` +
        `${result.stdout}${result.stderr}`);
  }
  const page = join(shop.work, 'catalog.htm');
  if (!existsSync(page)) throw new Error('wareloom-cli build wrote no catalog.htm');
  renameSync(page, target);
}

// The pages of the fixture's shop: `pages.classic` and `pages.modern`, and
// when `largeRows` are given `pages.large`, the modern page of those rows.
export function buildTestPages(tools, work, pages, largeRows) {
  const small = makeShop(tools, join(work, 'small'), products);
  buildPage(small, null, pages.classic);
  buildPage(small, 'modern', pages.modern);
  if (largeRows) buildPage(makeShop(tools, join(work, 'large'), largeRows), 'modern', pages.large);
}
