// Puts the page together in one folder: the module's JavaScript and its
// WebAssembly in one script, both gzipped for the browser to inflate (a page
// opened from the local disk may not fetch a .wasm file), the zip writer,
// the page and its style, and checks that the whole folder stays within its
// size as served.
// Usage: node bundle_web.js GLUE.js MODULE.wasm ZIP_WRITER.js PAGE_SOURCE_DIR
//                           OUT_DIR MAX_BYTES
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

const [glue, wasm, zipWriter, pageDir, outDir, maxBytes] = process.argv.slice(2);
fs.mkdirSync(outDir, { recursive: true });
const gzipped = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).toString("base64");
fs.writeFileSync(
  path.join(outDir, "d88web.js"),
  `var D88_WASM_GZIP_BASE64 = "${gzipped(wasm)}";\n` +
    `var D88_GLUE_GZIP_BASE64 = "${gzipped(glue)}";\n`);
fs.writeFileSync(
  path.join(outDir, "fflate.js"),
  "/* fflate, MIT licence: https://github.com/101arrowz/fflate */\n" +
    fs.readFileSync(zipWriter, "utf8"));
for (const file of ["index.html", "style.css", "page.js"])
  fs.copyFileSync(path.join(pageDir, file), path.join(outDir, file));

let total = 0;
for (const file of fs.readdirSync(outDir)) {
  const size = fs.statSync(path.join(outDir, file)).size;
  console.log(`${file.padEnd(12)} ${String(size).padStart(8)} bytes`);
  total += size;
}
console.log(`${"together".padEnd(12)} ${String(total).padStart(8)} bytes (at most ${maxBytes})`);
if (total > Number(maxBytes)) {
  console.error(`the page is ${total} bytes, more than ${maxBytes}`);
  process.exit(1);
}
