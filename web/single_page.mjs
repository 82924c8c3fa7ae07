// Makes trackrev.html, the page as one file that works opened straight from the disk: the style
// and the page's script inlined, and the worker's whole source (the compiled module's script, the
// module itself as base64, the engine, the zip code and the worker) in an inert script element
// that the page starts as a worker from a Blob. Its policy allows exactly these inlined pieces,
// by their hashes, and nothing from anywhere else.
//
//   node single_page.mjs SOURCE_DIR BUILT_DIR OUT_FILE
//
// SOURCE_DIR holds index.html, style.css, app.js, engine.js, zip.js and worker.js; BUILT_DIR the
// compiled trackrev.js and trackrev.wasm.
import { readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';

const [sourceDir, builtDir, outFile] = process.argv.slice(2);
const source = (name) => readFileSync(join(sourceDir, name), 'utf8');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// Replaces the one place `what` stands in `text`; the page's own files are what this expects.
function replaceOnce(text, what, by) {
  const at = text.indexOf(what);
  if (at < 0 || text.indexOf(what, at + 1) >= 0) throw new Error(`index.html: expected "${what}" once`);
  return text.slice(0, at) + by + text.slice(at + what.length);
}

// Inlined text must not end its element early, nor put the parser into a script's escaped state.
function inlinable(text, name) {
  if (/<\/(script|style)|<script|<!--/i.test(text)) throw new Error(`${name} holds markup and cannot be inlined`);
  return text;
}

const style = inlinable(`\n${source('style.css')}`, 'style.css');
const app = inlinable(`\n${source('app.js')}`, 'app.js');
const wasm = readFileSync(join(builtDir, 'trackrev.wasm')).toString('base64');
const worker = inlinable([
  `const embeddedWasm = '${wasm}';`,
  readFileSync(join(builtDir, 'trackrev.js'), 'utf8'),
  source('engine.js'),
  source('zip.js'),
  source('worker.js'),
].join('\n'), 'the worker');

const policy = [
  "default-src 'none'",
  `script-src ${hash(app)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  'img-src blob: data:',
  'worker-src blob:',
].join('; ');

let page = source('index.html');
page = page.replace(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/,
  `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
if (!page.includes(policy)) throw new Error('index.html: no Content-Security-Policy to replace');
page = replaceOnce(page, '<link rel="stylesheet" href="style.css">', `<style>${style}</style>`);
page = replaceOnce(page, '<script src="app.js"></script>',
  `<script type="text/plain" id="worker-source">\n${worker}\n</script>\n<script>${app}</script>`);
writeFileSync(outFile, page);
