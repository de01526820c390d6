// Drives the page in headless Chromium, served on 127.0.0.1, and holds it to
// the native d88cut on the same images: the same lines, the same files byte
// for byte, the same exit status, and no request once the page has loaded.
// The map's cells are held to where the builder put each sector, to the
// looks the native d88info gives them, and the files each sector went into
// to what the plan reads.
// The panel that shows a sector chosen on the map is held to the native
// d88info --sector and to the bytes the builder put there.
// Usage: node page_test.js PAGE_DIR NATIVE_D88CUT NATIVE_D88INFO MAKE_SAMPLE
//                          SCREENSHOT MAP_SCREENSHOT SECTOR_SCREENSHOT
"use strict";
const { chromium } = require("playwright-core");
const { execFileSync, spawnSync } = require("child_process");
const assert = require("assert/strict");
const crypto = require("crypto");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");

const [pageDir, nativeTool, nativeInfo, makeSample, screenshot, mapScreenshot,
       sectorScreenshot] = process.argv.slice(2);
const { unzipSync, zipSync } = require("fflate");
const OUTPUTS = ["DRIVER", "MUS00", "MUS01", "1A00", "GAME"];
const MANIFEST = "MANIFEST.json";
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

// What the native tool writes for the image, or with several a salvage from
// them, run the way a user runs it: the images in the working directory,
// both streams into one pipe, and its manifest beside the files.
function nativeRun(images, options = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "d88cut-native-"));
  const names = [].concat(images).map((image) => {
    fs.copyFileSync(image, path.join(dir, path.basename(image)));
    return path.basename(image);
  });
  const salvage = names.length > 1 ? ["--salvage"] : [];
  const run = spawnSync("sh", ["-c", 'exec "$0" "$@" 2>&1', nativeTool, ...options,
                              "--manifest", MANIFEST, ...salvage, ...names],
                        { cwd: dir, encoding: "utf8" });
  const files = {};
  for (const name of OUTPUTS) {
    const file = path.join(dir, name);
    if (fs.existsSync(file)) files[name] = fs.readFileSync(file);
  }
  const manifest = path.join(dir, MANIFEST);
  const recorded = fs.existsSync(manifest) ? fs.readFileSync(manifest) : null;
  fs.rmSync(dir, { recursive: true });
  return { status: run.status, lines: run.stdout, files, manifest: recorded };
}

// Chooses the image on the page and waits until the run is over and the map
// is drawn.
async function cutOnPage(page, image) {
  const started = Date.now();
  await page.setInputFiles("#image", image);
  return { ...(await runShown(page)), milliseconds: Date.now() - started };
}

// What the page shows once its run is over and the map is drawn.
async function runShown(page) {
  await page.waitForSelector("#outcome[data-status]");
  await page.waitForSelector("#map[data-drawn]");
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
  return { status, lines, files };
}

function expectSameAsNative(got, want, name) {
  assert.equal(got.status, want.status, `${name}: exit status`);
  assert.equal(got.lines, want.lines, `${name}: the tool's lines`);
  assert.deepEqual(Object.keys(got.files).sort(), Object.keys(want.files).sort(),
                   `${name}: which files were written`);
  for (const file of Object.keys(want.files))
    assert.ok(got.files[file].equals(want.files[file]), `${name}: ${file} byte for byte`);
}

// What the plan reads, by the rules of its regions: from the record on, as
// many as are wanted, stopping at the first one missing or short; each of
// the files that is written takes them.
const REGIONS = [
  { name: "DRIVER", runs: [[16, 1, 16]] }, { name: "MUS00", runs: [[16, 1, 4]] },
  { name: "MUS01", runs: [[30, 1, 4]] }, { name: "1A00", runs: [[84, 7, 8]] },
  { name: "GAME", runs: [[18, 1, 16], [20, 1, 16], [22, 1, 16], [24, 1, 16]] },
];

function sectorsRead(layout, runs) {
  const offsets = [];
  for (const [track, first, count] of runs) {
    const sectors = layout.tracks[track] || [];
    for (let r = first; r < first + count; ++r) {
      const sector = sectors.find((s) => s.c === Math.floor(track / 2) &&
                                         s.h === track % 2 && s.r === r && s.n === 1);
      if (!sector) break;
      offsets.push(sector.offset);
      if (sector.data_size < 256) break;
    }
  }
  return offsets;
}

function filesBySector(layout, written, base) {
  const files = new Map();
  for (const region of REGIONS) {
    if (!written.includes(region.name)) continue;
    for (const offset of sectorsRead(layout, region.runs))
      files.set(base + offset, (files.get(base + offset) || []).concat(region.name));
  }
  return files;
}

// The looks d88info gives the sectors of one disk of the image, by track.
function nativeLooks(image, disk) {
  const listed = JSON.parse(execFileSync(nativeInfo, ["--json", image], { encoding: "utf8" }));
  const looks = new Map();
  for (const track of listed.disks[disk].tracks)
    looks.set(track.track, track.sectors.map((sector) => sector.look));
  return looks;
}

// Every cell of the map against the builder's layout of the disk and the
// looks the native d88info gives its sectors; `base` is where the disk
// starts in the image.
async function expectMap(page, layout, written, name, image, disk = 0, base = 0) {
  const cells = await page.$$eval('#map .cell[data-track]:not([data-state="wanted"])',
                                  (all) => all.map((cell) => ({
    track: Number(cell.dataset.track), index: Number(cell.dataset.index),
    r: Number(cell.dataset.r), state: cell.dataset.state, file: cell.dataset.file || "",
  })));
  const files = filesBySector(layout, written, base);
  const looks = nativeLooks(image, disk);
  const want = [];
  const present = Object.keys(layout.tracks).map(Number);
  for (const track of present.sort((a, b) => a - b)) {
    layout.tracks[track].forEach((sector, index) => want.push({
      track, index, r: sector.r, state: looks.get(track)[index],
      file: (files.get(base + sector.offset) || []).join(" "),
    }));
  }
  assert.deepEqual(cells, want, `${name}: the map's cells`);
  const absent = await page.$$eval('#map [data-state="absent"]',
                                   (rows) => rows.map((row) => Number(row.dataset.track)));
  const last = Math.max(...present);
  const missing = [];
  for (let track = 0; track < last; ++track) if (!present.includes(track)) missing.push(track);
  assert.deepEqual(absent, missing, `${name}: the absent tracks`);
}

// The zip the page offers: the files written, byte for byte, and the run's
// manifest as the native tool writes it.
async function expectZip(page, native, name) {
  const zipped = await page.evaluate(async () => Array.from(new Uint8Array(
    await (await fetch(document.getElementById("save-all").href)).arrayBuffer())));
  const entries = unzipSync(new Uint8Array(zipped));
  assert.deepEqual(Object.keys(entries).sort(), [...Object.keys(native.files), MANIFEST].sort(),
                   `${name}: the zip's entries`);
  for (const file of Object.keys(native.files))
    assert.ok(Buffer.from(entries[file]).equals(native.files[file]), `${name}: zip: ${file}`);
  assert.equal(Buffer.from(entries[MANIFEST]).toString("utf8"), native.manifest.toString("utf8"),
               `${name}: the zip's ${MANIFEST}`);
}

// Each written file's CRC-32 and SHA-1 in the table, against its bytes.
async function expectDigests(page, files, name) {
  const shown = (await fileRows(page)).map((cells) => cells.slice(4, 6));
  const want = OUTPUTS.map((file) => files[file] ? [
    zlib.crc32(files[file]).toString(16).padStart(8, "0"),
    crypto.createHash("sha1").update(files[file]).digest("hex")] : ["—", "—"]);
  assert.deepEqual(shown, want, `${name}: the files' CRC-32 and SHA-1`);
}

async function expectOutcome(page, look, flagged, name) {
  assert.equal(await page.getAttribute("#outcome", "data-look"), look, `${name}: the look`);
  assert.equal(await page.getAttribute("#outcome", "data-flagged"), String(flagged),
               `${name}: the flagged sectors`);
}

// The cells of each row of the file table, as text.
async function fileRows(page) {
  return page.$$eval("#files tbody tr", (rows) =>
    rows.map((row) => Array.from(row.cells, (cell) => cell.textContent)));
}

async function fileTable(page) {
  return (await fileRows(page)).map((cells) => cells.slice(0, 2).join(" "));
}

async function reasons(page) {
  return (await fileRows(page)).map((cells) => cells[2]);
}

// Drops the images on the page together, as their files, and waits for the
// run's end.
async function dropAndShow(page, images) {
  await dropFiles(page, images.map((image) => ({
    name: path.basename(image), bytes: Array.from(fs.readFileSync(image)) })));
  return runShown(page);
}

// The cells whose bytes went into files: track, R, the files and the dump
// they came from, and the look.
async function sourcedCells(page) {
  return byTrackAndRecord(await page.$$eval("#map .cell[data-file]", (all) => all.map((cell) => [
    Number(cell.dataset.track), Number(cell.dataset.r), cell.dataset.file,
    Number(cell.dataset.source), cell.dataset.state])));
}

async function stateCells(page, state) {
  return byTrackAndRecord(await page.$$eval(`#map .cell[data-state="${state}"]`, (all) =>
    all.map((cell) => [Number(cell.dataset.track), Number(cell.dataset.r)])));
}

function byTrackAndRecord(cells) {
  return cells.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}

// The cells a salvage over dumps whose copies agree reads, by the plan's
// regions: each sector from the first dump whose copy is clean (whole, no
// deleted mark, no status), else the first whose copy is whole, with the
// look of the first dump's copy, or where it has none of the copy taken.
function expectedSources(layouts, looks) {
  const cells = new Map();
  for (const region of REGIONS) {
    for (const [track, first, count] of region.runs) {
      for (let r = first; r < first + count; ++r) {
        const copies = layouts.map((layout) => (layout.tracks[track] || []).findIndex((s) =>
          s.c === Math.floor(track / 2) && s.h === track % 2 && s.r === r && s.n === 1));
        const copy = (dump) => layouts[dump].tracks[track][copies[dump]];
        const whole = copies.map((at, dump) => at >= 0 && copy(dump).data_size >= 256);
        const clean = whole.map((is, dump) => is && !copy(dump).deleted && !copy(dump).status);
        const source = clean.includes(true) ? clean.indexOf(true) : whole.indexOf(true);
        assert.ok(source >= 0, `track ${track} R ${r} is whole in some dump`);
        const shown = copies[0] >= 0 ? 0 : source;
        const key = track + " " + r;
        const cell = cells.get(key) ||
          [track, r, [], source, looks[shown].get(track)[copies[shown]]];
        cell[2].push(region.name);
        cells.set(key, cell);
      }
    }
  }
  return byTrackAndRecord([...cells.values()].map((cell) =>
    [cell[0], cell[1], cell[2].join(" "), cell[3], cell[4]]));
}

// Hands files to the page as one drop; each is a name and its bytes, or a
// count of MiB of zeros, made of one MiB blob however many times it recurs.
async function dropFiles(page, files) {
  const transfer = await transferOf(page, files);
  await page.dispatchEvent("#drop", "drop", { dataTransfer: transfer });
}

// The files as a drop would hand them, in the page.
async function transferOf(page, files) {
  return page.evaluateHandle((files) => {
    const transfer = new DataTransfer();
    for (const { name, bytes, zeroMiB } of files) {
      const parts = bytes ? [new Uint8Array(bytes)]
        : Array(zeroMiB).fill(new Blob([new Uint8Array(1 << 20)]));
      transfer.items.add(new File(parts, name));
    }
    return transfer;
  }, files);
}

// The image file as a drop would hand it, read from the disk by the page.
async function stagedTransfer(page, image) {
  const staging = await page.evaluateHandle(() => {
    const staging = document.createElement("input");
    staging.type = "file";
    return staging;
  });
  await staging.setInputFiles(image);
  return page.evaluateHandle((staging) => {
    const transfer = new DataTransfer();
    transfer.items.add(staging.files[0]);
    return transfer;
  }, staging);
}

// Counts how often data-status is set from now on.
async function countStatusSets(page) {
  await page.evaluate(() => {
    const counting = window.statusSets !== undefined;
    window.statusSets = 0;
    if (counting) return;
    new MutationObserver((changes) => {
      window.statusSets += changes.filter((change) =>
        change.target.hasAttribute("data-status")).length;
    }).observe(document.getElementById("outcome"), { attributeFilter: ["data-status"] });
  });
}

// The tracks of each row of the map, side 0 then side 1.
async function mapRows(page) {
  return page.$$eval("#map .disk-map .track", (rows) => rows.map((row) =>
    Array.from(row.querySelectorAll(".side"), (side) => Number(side.dataset.track))));
}

// Rows of the tracks 0 to `last`, `sides` to a row.
function rowsOf(last, sides) {
  const rows = [];
  for (let first = 0; first <= last; first += sides)
    rows.push(Array.from({ length: sides }, (_, side) => first + side));
  return rows;
}

// The sectors each run of the plan sought from where it stopped that the
// disk lacks, with the files that wanted them, by the plan's regions; and
// the tracks that hold them.
function expectedWanted(layout) {
  const wanted = new Map();
  for (const region of REGIONS) {
    for (const [track, first, count] of region.runs) {
      const sectors = layout.tracks[track] || [];
      let stopped = false;
      for (let r = first; r < first + count; ++r) {
        const sector = sectors.find((s) => s.r === r);
        stopped = stopped || !sector || sector.data_size < 256;
        if (!stopped || sector) continue;
        const key = track + " " + r;
        wanted.set(key, [track, r, [...((wanted.get(key) || [])[2] || []), region.name]]);
      }
    }
  }
  return byTrackAndRecord([...wanted.values()].map(([track, r, files]) =>
    [track, r, files.join(" ")]));
}

async function wantedCells(page) {
  return byTrackAndRecord(await page.$$eval('#map .cell[data-state="wanted"]', (all) =>
    all.map((cell) => [Number(cell.dataset.track), Number(cell.dataset.r), cell.dataset.wanted])));
}

// Chooses the cell by a click, or by Enter once it has the focus, and reads
// the panel: the track and R it shows, and each image's copy as text.
async function chooseSector(page, selector, byKey) {
  const cell = await page.$(selector);
  assert.ok(cell, `a cell ${selector}`);
  if (byKey) {
    await cell.focus();
    await page.keyboard.press("Enter");
  } else {
    await cell.click();
  }
  return page.$eval("#sector", (panel) => ({
    track: Number(panel.dataset.track), r: Number(panel.dataset.r), hidden: panel.hidden,
    copies: Array.from(panel.querySelectorAll("pre.hex"), (pre) => ({
      image: Number(pre.dataset.image), taken: pre.dataset.taken === "true",
      text: pre.textContent })),
  }));
}

// What the native d88info --sector prints of the sector stored `index`th
// on the track, named by its R and its rank among the track's sectors of
// that R, from 1.
function nativeSector(image, layout, track, index) {
  const sectors = layout.tracks[track];
  const copy = 1 + sectors.slice(0, index).filter((s) => s.r === sectors[index].r).length;
  return execFileSync(nativeInfo, ["--sector", String(track), String(sectors[index].r),
                                   "--copy", String(copy), image], { encoding: "utf8" });
}

// The bytes a hex dump's rows show, against the data the builder put in
// the sector.
function expectDumpedBytes(text, image, sector, name) {
  const shown = [];
  for (const [, bytes] of text.matchAll(/^[0-9a-f]{8}  ((?:[0-9a-f]{2} +)+) \|/gm))
    shown.push(...bytes.trim().split(/ +/).map((byte) => parseInt(byte, 16)));
  const data = fs.readFileSync(image).subarray(sector.offset + 16,
                                               sector.offset + 16 + sector.data_size);
  assert.deepEqual(Buffer.from(shown), data, `${name}: the bytes the panel shows`);
}

// Each cell, chosen, shows in the panel what the native d88info --sector
// prints of its sector, the bytes the builder put there.
async function expectPanels(page, image, layout, cases) {
  for (const { name, track, index, byKey } of cases) {
    const shown = await chooseSector(
      page, `#map .cell[data-track="${track}"][data-index="${index}"]`, byKey);
    const sector = layout.tracks[track][index];
    assert.deepEqual(shown, { track, r: sector.r, hidden: false, copies: [
      { image: 0, taken: false, text: nativeSector(image, layout, track, index) }] }, name);
    expectDumpedBytes(shown.copies[0].text, image, sector, name);
  }
}

// Whether the element lies whole within the window.
async function inView(page, selector) {
  return page.$eval(selector, (shown) => {
    const box = shown.getBoundingClientRect();
    return box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
  });
}

// No sideways scroll at each width, with the chosen cell's panel open.
async function expectNoSidewaysScroll(page, widths, cell) {
  for (const width of widths) {
    await page.setViewportSize({ width, height: 800 });
    await chooseSector(page, cell);
    const scrolled = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(scrolled <= width, `the page is ${scrolled} px wide in a window ${width} px wide`);
  }
}

function makeImage(work, name, options) {
  const image = path.join(work, name + ".d88");
  const layout = path.join(work, name + ".json");
  execFileSync(makeSample, [...options, "--layout", layout, image]);
  return { image, layout: JSON.parse(fs.readFileSync(layout, "utf8")) };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "d88cut-page-"));
  const { image: sample, layout: sampleLayout } = makeImage(work, "sample", []);
  const { image: damaged, layout: damagedLayout } = makeImage(work, "damaged", ["--damaged"]);
  const { image: flagged, layout: flaggedLayout } = makeImage(work, "flagged", ["--flagged"]);
  const { image: twoD, layout: twoDLayout } = makeImage(work, "2d", ["--cylinders", "40"]);
  const { image: oneSided } = makeImage(work, "one-sided", ["--one-sided"]);
  const { image: blank } = makeImage(work, "blank", ["--blank"]);
  // Two disks in one image: the damaged one, then the sample.
  const twoDisks = path.join(work, "two.d88");
  fs.writeFileSync(twoDisks, Buffer.concat([fs.readFileSync(damaged), fs.readFileSync(sample)]));
  const secondDisk = fs.statSync(damaged).size;
  // An image long to list: the damaged disk twelve times.
  const large = path.join(work, "large.d88");
  fs.writeFileSync(large, Buffer.concat(Array(12).fill(fs.readFileSync(damaged))));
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
    console.log(`the sample image was cut in ${sampleRun.milliseconds} ms, from choosing it to the map drawn`);
    await expectMap(page, sampleLayout, OUTPUTS, "sample", sample);
    await expectOutcome(page, "success", 0, "sample");
    assert.match(await page.textContent("#listing"), /disk 0 at offset 0: "SAMPLE", 2DD/);
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot, fullPage: true });
    // Two sides to a row: 80 cylinders in 80 rows, whose map fits in 1,400
    // px at 1400x1000; the panel of a cell of the last cylinder, chosen, is
    // in view beside it.
    assert.deepEqual(await mapRows(page), rowsOf(159, 2), "sample: a row per cylinder");
    await page.setViewportSize({ width: 1400, height: 1000 });
    const mapHeight = await page.$eval("#map", (shown) => shown.getBoundingClientRect().height);
    assert.ok(mapHeight <= 1400, `the map of 80 cylinders is ${mapHeight} px high`);
    const lastIndex = sampleLayout.tracks[159].length - 1;
    await expectPanels(page, sample, sampleLayout, [
      { name: "the last cylinder's last cell", track: 159, index: lastIndex }]);
    const lastCell = `#map .cell[data-track="159"][data-index="${lastIndex}"]`;
    assert.ok(await inView(page, "#panel"), "the panel is in view");
    assert.ok(await inView(page, lastCell), "the cell chosen is in view");
    if (sectorScreenshot) await page.screenshot({ path: sectorScreenshot });
    await page.setViewportSize({ width: 1280, height: 720 });
    console.log(`the map of 80 cylinders is ${mapHeight} px high`);

    // The damaged image right after the sample: its files must not hold
    // anything of the sample's, whatever the work buffer kept.
    const damagedRun = await cutOnPage(page, damaged);
    const nativeDamaged = nativeRun(damaged);
    assert.equal(nativeDamaged.status, 1);
    expectSameAsNative(damagedRun, nativeDamaged, "damaged");
    assert.match(await page.textContent("#listing"), /C 8 H 0 R 2 N 1: data CRC error \(status b0\)/);
    assert.deepEqual(await fileTable(page), [
      "DRIVER whole, 1 flagged sector", "MUS00 whole, 1 flagged sector", "MUS01 not found",
      "1A00 whole", "GAME in part"]);
    // The damage the builder put there, beside each file: track 16's R 2 of
    // status b0, track 30 absent, track 20 ending at R 10, track 22's R 16
    // deleted.
    assert.deepEqual(await reasons(page), [
      "C 8 H 0 R 2 N 1: data CRC error (status b0)",
      "C 8 H 0 R 2 N 1: data CRC error (status b0)",
      "C 15 H 0 R 1 N 1: no such track",
      "",
      "C 11 H 0 R 16 N 1: deleted data; C 10 H 0 R 11 N 1: not on the track; " +
        "the last 1536 of the 4096 bytes from track 20 are not from its region"]);
    await expectMap(page, damagedLayout, Object.keys(nativeDamaged.files), "damaged", damaged);
    // Track 16's R 2 went into DRIVER and MUS00 and counts once; track 22's
    // R 16 into GAME.
    await expectOutcome(page, "failure", 2, "damaged");
    assert.equal(await page.textContent("#outcome"), "Not every file was cut whole.");
    assert.equal(await page.textContent("#exit-status"), "d88cut's exit status: 1");
    assert.equal(await page.textContent('a[download="GAME"]'), "Save GAME (in part)");
    assert.equal(await page.textContent('a[download="DRIVER"]'), "Save DRIVER");
    // Track 30, absent, and track 20's R 11 to 16: wanted, with the files.
    assert.deepEqual(await wantedCells(page), expectedWanted(damagedLayout), "damaged: wanted");
    assert.deepEqual(await page.$$eval("#map .side[data-wanted]", (sides) => sides.map((side) =>
      [Number(side.dataset.track), side.dataset.state || "", side.dataset.wanted])),
      [[20, "", "GAME"], [30, "absent", "MUS01"]], "damaged: the tracks with wanted sectors");
    const badStatus = damagedLayout.tracks[16].findIndex((sector) => sector.r === 2);
    await expectPanels(page, damaged, damagedLayout, [
      { name: "a sector of bad status", track: 16, index: badStatus, byKey: true }]);
    const wantedPanel = await chooseSector(page, '#map .cell[data-track="30"][data-r="1"]');
    assert.deepEqual(wantedPanel, { track: 30, r: 1, hidden: false, copies: [] },
                     "a wanted sector's panel");
    assert.match(await page.textContent("#sector"), /wanted by MUS01, which the disk lacks/);
    if (mapScreenshot) {
      await chooseSector(page, `#map .cell[data-track="16"][data-index="${badStatus}"]`);
      await (await page.$(".disk-area")).screenshot({ path: mapScreenshot });
    }
    await expectNoSidewaysScroll(page, [360, 420], '#map .cell[data-track="30"][data-r="1"]');
    await page.setViewportSize({ width: 1280, height: 720 });

    // A 2D disk's 80 tracks end before 1A00's track 84: the words say where.
    expectSameAsNative(await cutOnPage(page, twoD), nativeRun(twoD), "2D");
    assert.equal((await reasons(page))[3],
                 "C 42 H 0 R 7 N 1: no such track (the disk's last track is 79)");
    // 1A00's track 84 lies past the disk's end: wanted, in a row of its own.
    assert.deepEqual(await mapRows(page), rowsOf(85, 2), "2D: the rows up to track 84");
    assert.deepEqual(await wantedCells(page), expectedWanted(twoDLayout), "2D: wanted");
    assert.deepEqual(await page.$$eval('#map .side[data-state="wanted"]', (sides) =>
      sides.map((side) => [Number(side.dataset.track), side.dataset.wanted])), [[84, "1A00"]]);

    // A one-sided disk: a row per track, up to the track 84 1A00 wants.
    await cutOnPage(page, oneSided);
    assert.deepEqual(await mapRows(page), rowsOf(84, 1), "one-sided rows");

    // Every file whole, but one from a flagged sector: a caution.
    const flaggedRun = await cutOnPage(page, flagged);
    const nativeFlagged = nativeRun(flagged);
    assert.equal(nativeFlagged.status, 0);
    expectSameAsNative(flaggedRun, nativeFlagged, "flagged");
    await expectMap(page, flaggedLayout, OUTPUTS, "flagged", flagged);
    await expectOutcome(page, "caution", 1, "flagged");
    assert.match(await page.textContent("#outcome"), /1 flagged sector went into them/);
    // Both copies of track 19's R 5 (the second by its --copy) and track
    // 85's short R 9, each against d88info --sector.
    const copies = flaggedLayout.tracks[19].flatMap((sector, index) => sector.r === 5 ? [index] : []);
    assert.equal(copies.length, 2);
    await expectPanels(page, flagged, flaggedLayout, [
      { name: "a duplicate's first copy", track: 19, index: copies[0] },
      { name: "a duplicate's second copy", track: 19, index: copies[1], byKey: true },
      { name: "a short sector", track: 85,
        index: flaggedLayout.tracks[85].findIndex((sector) => sector.r === 9) }]);

    // All files in one zip, named after the image, exact bytes, with the
    // manifest the native tool writes for the run; each file's digests in
    // the table.
    assert.equal(await page.getAttribute("a#save-all", "download"), "flagged.zip");
    await expectZip(page, nativeFlagged, "flagged");
    await expectDigests(page, nativeFlagged.files, "flagged");
    console.log("the map, the outcome's looks and the zip match the images");

    // A blank disk cuts whole, but no file is what it should be: a caution,
    // with the tool's words beside each file and in the outcome.
    const filler = "every byte is 40: the disk may be blank or not the one these files come from";
    expectSameAsNative(await cutOnPage(page, blank), nativeRun(blank), "blank");
    await expectOutcome(page, "caution", 0, "blank");
    assert.deepEqual(await reasons(page), OUTPUTS.map(() => filler));
    assert.equal(await page.textContent("#outcome"),
                 "All five files were cut whole, but " + OUTPUTS.join(", ") +
                 ": " + filler + ".");

    // Two disks: a chooser of them, disk 0 first and cut; the map and the
    // cut follow the choice.
    expectSameAsNative(await cutOnPage(page, twoDisks), nativeRun(twoDisks), "two disks");
    assert.equal(await page.isVisible("#disk"), true, "a chooser for two disks");
    assert.deepEqual(await page.$$eval("#disk option", (options) => options.map((option) =>
      [option.value, option.textContent, option.selected])),
      [["0", "Disk 0: \u201cDAMAGED\u201d, 2DD", true], ["1", "Disk 1: \u201cSAMPLE\u201d, 2DD", false]]);
    await expectMap(page, damagedLayout, Object.keys(nativeDamaged.files), "disk 0", twoDisks);
    await page.selectOption("#disk", "1");
    expectSameAsNative(await runShown(page), nativeRun(twoDisks, ["--disk", "1"]), "disk 1");
    await expectMap(page, sampleLayout, OUTPUTS, "disk 1", twoDisks, 1, secondDisk);
    assert.equal(await page.$eval("#disk", (chooser) => chooser.value), "1", "the disk chosen");
    console.log("the chooser of disks cuts and maps the disk chosen");

    // Two dumps of one disk dropped together: a salvage from them, in that
    // order, as the native tool's. The damaged dump's flagged sectors and
    // the tracks it lacks are taken from the sample, its cells marked so
    // and added to the rows of its disk; the table says which dump gave how
    // many sectors, as the tool's salvaged lines do.
    const salvage = [damaged, sample];
    const salvaged = await dropAndShow(page, salvage);
    const nativeSalvage = nativeRun(salvage);
    assert.equal(nativeSalvage.status, 0);
    expectSameAsNative(salvaged, nativeSalvage, "salvage");
    assert.deepEqual(await sourcedCells(page), expectedSources(
      [damagedLayout, sampleLayout], [nativeLooks(damaged, 0), nativeLooks(sample, 0)]),
      "salvage: the sources of the cells read");
    const salvagedWords = new Map(nativeSalvage.lines.split("\n")
      .map((line) => line.match(/^salvaged \.\.\. (\S+): (.*)$/)).filter(Boolean)
      .map((match) => [match[1], match[2]]));
    assert.ok(salvagedWords.size > 0, "salvage: salvaged lines");
    assert.deepEqual(await reasons(page), OUTPUTS.map((name) => salvagedWords.get(name) || ""),
                     "salvage: which dump gave how many sectors");
    await expectZip(page, nativeSalvage, "salvage");
    await expectDigests(page, nativeSalvage.files, "salvage");
    // Track 16's R 2, of bad status in the damaged dump, taken from the
    // sample: both copies in the panel, the sample's the one taken.
    const salvagedPanel = await chooseSector(
      page, `#map .cell[data-track="16"][data-index="${badStatus}"]`);
    const sampleIndex = sampleLayout.tracks[16].findIndex((sector) => sector.r === 2);
    assert.deepEqual(salvagedPanel, { track: 16, r: 2, hidden: false, copies: [
      { image: 0, taken: false, text: nativeSector(damaged, damagedLayout, 16, badStatus) },
      { image: 1, taken: true, text: nativeSector(sample, sampleLayout, 16, sampleIndex) }] },
      "salvage: each dump's copy");
    // The damaged dump twice, the second with one byte of track 16's R 3
    // changed: both copies clean and different, refused; track 30 and R 11
    // of track 20 whole in neither.
    const changed = path.join(work, "changed.d88");
    const bytes = fs.readFileSync(damaged);
    bytes[damagedLayout.tracks[16].find((sector) => sector.r === 3).offset + 16 + 5] ^= 0xff;
    fs.writeFileSync(changed, bytes);
    const refused = await dropAndShow(page, [damaged, changed]);
    expectSameAsNative(refused, nativeRun([damaged, changed]), "disagreeing dumps");
    assert.deepEqual(await stateCells(page, "disagree"), [[16, 3]], "the dumps disagree");
    assert.deepEqual(await stateCells(page, "lost"), [[20, 11], [30, 1]], "whole in no dump");
    console.log("two dumps dropped together are salvaged from, each cell with its source");

    // A refused image is told in the tools' words: the lines as the native
    // tool prints them, no table of files, and the outcome's words where the
    // row gives them.
    const refusals = [
      { name: "an empty file", file: { name: "empty.d88", bytes: [] }, native: true,
        words: "no disk in empty.d88: the file is empty." },
      { name: "a zip archive", native: true,
        file: { name: "game.zip", bytes: Array.from(zipSync({ GAME: new Uint8Array(16) })) },
        words: "cannot read game.zip: not a D88 image (a zip archive)" },
      { name: "larger than the tools read from a stream", file: { name: "huge.d88", zeroMiB: 257 },
        words: "cannot read huge.d88: larger than 256 MiB",
        lines: "cannot read huge.d88: larger than 256 MiB\n" },
    ];
    for (const refusal of refusals) {
      await dropFiles(page, [refusal.file]);
      await page.waitForSelector("#outcome[data-status]");
      const run = { status: Number(await page.getAttribute("#outcome", "data-status")),
                    lines: await page.textContent("#messages"), files: {} };
      if (refusal.native) {
        const image = path.join(work, refusal.file.name);
        fs.writeFileSync(image, Buffer.from(refusal.file.bytes));
        expectSameAsNative(run, nativeRun(image), refusal.name);
      } else {
        assert.deepEqual(run, { status: 1, lines: refusal.lines, files: {} }, refusal.name);
      }
      if (refusal.words)
        assert.equal(await page.textContent("#outcome"), refusal.words, refusal.name);
      assert.equal(await page.isVisible("#files"), false, `${refusal.name}: no table of files`);
      assert.equal(await page.$("#map .legend"), null, `${refusal.name}: no legend`);
      assert.equal(await page.isVisible("#panel"), false, `${refusal.name}: no panel`);
    }
    console.log("refused images are told in words");

    // A drop on the box is one run: data-status is set once.
    await countStatusSets(page);
    await dropFiles(page, [{ name: "dropped.d88", bytes: Array.from(fs.readFileSync(sample)) }]);
    await page.waitForFunction(() => window.statusSets > 0);
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.statusSets), 1, "runs for one drop");

    // A large image, then at once a small one: the small one's run is the
    // one shown, and the large one's, ending later, shows nothing.
    const largeRun = await cutOnPage(page, large);
    const drops = [await stagedTransfer(page, large), await transferOf(page,
      [{ name: "flagged.d88", bytes: Array.from(fs.readFileSync(flagged)) }])];
    await countStatusSets(page);
    await page.evaluate((drops) => {
      for (const dataTransfer of drops)
        document.getElementById("drop").dispatchEvent(
          new DragEvent("drop", { dataTransfer, bubbles: true, cancelable: true }));
    }, drops);
    await page.waitForSelector("#outcome[data-status]");
    await page.waitForTimeout(3 * largeRun.milliseconds + 1000);
    assert.equal(await page.evaluate(() => window.statusSets), 1, "runs shown for two drops");
    assert.equal(await page.textContent("#image-name"), "flagged.d88", "the image shown");
    await expectMap(page, flaggedLayout, OUTPUTS, "the second drop", flagged);
    await expectOutcome(page, "caution", 1, "the second drop");
    console.log(`a later drop supersedes a run (the large image alone: ${largeRun.milliseconds} ms)`);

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
