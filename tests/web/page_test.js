// Drives the page in headless Chromium, served on 127.0.0.1, and holds it to
// the native d88cut on the same images: the same lines, the same files byte
// for byte, the same exit status, and no request once the page has loaded.
// Usage: node page_test.js PAGE_DIR NATIVE_D88CUT MAKE_SAMPLE SCREENSHOT
"use strict";
const { chromium } = require("playwright-core");
const { execFileSync, spawnSync } = require("child_process");
const assert = require("assert/strict");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const [pageDir, nativeTool, makeSample, screenshot] = process.argv.slice(2);
const OUTPUTS = ["DRIVER", "MUS00", "MUS01", "1A00", "GAME"];
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serve(dir) {
  const server = http.createServer((request, response) => {
    const file = path.join(dir, path.normalize(decodeURIComponent(
      new URL(request.url, "http://127.0.0.1").pathname)).replace(/^[/\\]+/, "") || "index.html");
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error("no Chromium on PATH; set CHROMIUM to its path");
}

// What the native tool writes for the image, run the way a user runs it: the
// image in the working directory, both streams into one pipe.
function nativeRun(image) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "d88cut-native-"));
  fs.copyFileSync(image, path.join(dir, path.basename(image)));
  const run = spawnSync("sh", ["-c", 'exec "$0" "$1" 2>&1', nativeTool, path.basename(image)],
                        { cwd: dir, encoding: "utf8" });
  const files = {};
  for (const name of OUTPUTS) {
    const file = path.join(dir, name);
    if (fs.existsSync(file)) files[name] = fs.readFileSync(file);
  }
  fs.rmSync(dir, { recursive: true });
  return { status: run.status, lines: run.stdout, files };
}

// Chooses the image on the page and waits until the run is over.
async function cutOnPage(page, image) {
  const started = Date.now();
  await page.setInputFiles("#image", image);
  await page.waitForSelector("#outcome[data-status]");
  const milliseconds = Date.now() - started;
  const status = Number(await page.getAttribute("#outcome", "data-status"));
  const lines = await page.textContent("#messages");
  const files = {};
  for (const name of OUTPUTS) {
    const link = await page.$(`a[download="${name}"]`);
    if (link === null) continue;
    const bytes = await page.evaluate(
      async (href) => Array.from(new Uint8Array(await (await fetch(href)).arrayBuffer())),
      await link.getAttribute("href"));
    files[name] = Buffer.from(bytes);
  }
  return { status, lines, files, milliseconds };
}

function expectSameAsNative(got, want, name) {
  assert.equal(got.status, want.status, `${name}: exit status`);
  assert.equal(got.lines, want.lines, `${name}: the tool's lines`);
  assert.deepEqual(Object.keys(got.files).sort(), Object.keys(want.files).sort(),
                   `${name}: which files were written`);
  for (const file of Object.keys(want.files))
    assert.ok(got.files[file].equals(want.files[file]), `${name}: ${file} byte for byte`);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "d88cut-page-"));
  const sample = path.join(work, "sample.d88");
  const damaged = path.join(work, "damaged.d88");
  execFileSync(makeSample, [sample]);
  execFileSync(makeSample, ["--damaged", damaged]);
  const server = await serve(path.resolve(pageDir));
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => document.getElementById("state").textContent.startsWith("Ready"));
    const requests = [];
    page.on("request", (request) => {
      if (!request.url().startsWith("blob:")) requests.push(request.url());
    });

    const sampleRun = await cutOnPage(page, sample);
    const nativeSample = nativeRun(sample);
    assert.equal(nativeSample.status, 0);
    expectSameAsNative(sampleRun, nativeSample, "sample");
    console.log(`the sample image was cut in ${sampleRun.milliseconds} ms, from choosing it to the links`);
    assert.match(await page.textContent("#listing"), /disk 0 at offset 0: "SAMPLE", 2DD/);
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot, fullPage: true });

    // The damaged image right after the sample: its files must not hold
    // anything of the sample's, whatever the work buffer kept.
    const damagedRun = await cutOnPage(page, damaged);
    const nativeDamaged = nativeRun(damaged);
    assert.equal(nativeDamaged.status, 1);
    expectSameAsNative(damagedRun, nativeDamaged, "damaged");
    assert.match(await page.textContent("#listing"), /C 8 H 0 R 2 N 1: data CRC error \(status b0\)/);
    const results = await page.$$eval("#files tbody tr", (rows) =>
      rows.map((row) => Array.from(row.cells, (cell) => cell.textContent).slice(0, 2).join(" ")));
    assert.deepEqual(results, ["DRIVER whole", "MUS00 whole", "MUS01 not at all",
                               "1A00 whole", "GAME in part"]);

    assert.deepEqual(requests, [], "requests after the page loaded");
    console.log("the page gave the native tool's lines, files and status for both images");

    // Opened from the local disk, where a browser fetches no .wasm file.
    const local = await browser.newPage();
    await local.goto("file://" + path.resolve(pageDir, "index.html"));
    await local.waitForFunction(() => document.getElementById("state").textContent.startsWith("Ready"));
    expectSameAsNative(await cutOnPage(local, sample), nativeSample, "sample from the local disk");
    console.log("the page works opened from the local disk");
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
