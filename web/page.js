// The page around the WebAssembly build of d88cut and d88info's listing. The
// module is compiled once when the page loads; every image is cut in a fresh
// instance of it, so nothing of one image reaches another image's files.
"use strict";

const OUTPUTS = ["DRIVER", "MUS00", "MUS01", "1A00", "GAME"];

const input = document.getElementById("image");
const drop = document.getElementById("drop");
const state = document.getElementById("state");
const outcome = document.getElementById("outcome");
const messages = document.getElementById("messages");
const listing = document.getElementById("listing");
const filesBody = document.querySelector("#files tbody");
const saveAll = document.getElementById("save-all");
const map = document.getElementById("map");
const chooser = document.getElementById("disk-choice");
const diskSelect = document.getElementById("disk");
let compiled = null;
let links = [];
// The number of the last run started: a run that a later choice superseded
// draws nothing.
let latestRun = 0;
// The last image shown and its listings, for a cut of another of its disks.
let shown = null;

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A fresh instance of the compiled module whose two output streams go to
// `lines`, one entry per line, in the order the tool writes them.
function freshInstance(lines) {
  return createD88Module({
    noInitialRun: true,
    print: (line) => lines.push(line),
    printErr: (line) => lines.push(line),
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then(receive);
      return {};
    },
  });
}

// The words of the file table for the plan's result of a file; a file of a
// run that never started was not cut at all.
const RESULTS = {
  "whole": "whole",
  "in part": "in part",
  "not found": "not at all",
  "not written": "not written",
};

function plural(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

function resultOf(file) {
  if (!file) return "not at all";
  const flagged = file.flagged.length;
  if (file.result === "whole" && flagged > 0)
    return "whole, " + plural(flagged, "flagged sector", "flagged sectors");
  return RESULTS[file.result];
}

function hex(count) {
  return count.toString(16).padStart(4, "0");
}

function idWords(sector) {
  return "C " + sector.c + " H " + sector.h + " R " + sector.r + " N " + sector.n;
}

// Which bytes of a file written in part its run did not read: they hold what
// an earlier read left behind. A file put together from runs says it of each
// run that fell short.
function unreadWords(file, stop) {
  if (stop.bytes >= stop.wanted) return null;
  if (stop.wanted === file.wanted)
    return "bytes " + hex(stop.bytes) + " to " + hex(stop.wanted - 1) +
      " are not from its region";
  const part = stop.bytes === 0 ? "the " + hex(stop.wanted)
    : "the last " + hex(stop.wanted - stop.bytes) + " of the " + hex(stop.wanted);
  return part + " bytes from track " + stop.track + " are not from its region";
}

// Why a file is as it is, in the tool's words: where each of its runs
// stopped and why, which of its bytes are not from its region, the flags of
// the sectors it was cut from, why it was not written.
function reasonOf(file) {
  if (!file) return "";
  const reasons = file.flagged.map((sector) => idWords(sector) + ": " + sector.flags);
  for (const stop of file.stops) {
    reasons.push(idWords(stop) + ": " + stop.why);
    if (file.result === "in part") reasons.push(unreadWords(file, stop));
  }
  if (file.write_error !== null) reasons.push("cannot write: " + file.write_error);
  return reasons.filter((reason) => reason !== null).join("; ");
}

function readOutput(module, name) {
  try {
    return module.FS.readFile("/work/" + name);
  } catch (error) {
    return null;
  }
}

function link(href, name, text) {
  const anchor = document.createElement("a");
  anchor.href = href;
  anchor.download = name;
  anchor.textContent = text;
  return anchor;
}

function blobUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  links.push(url);
  return url;
}

// The five files, each with why it is as it is and a link that saves it,
// and one zip of them all.
function showFiles(module, outcomes, imageName) {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  filesBody.replaceChildren();
  const byName = new Map(outcomes.map((file) => [file.name, file]));
  const written = {};
  for (const name of OUTPUTS) {
    const bytes = readOutput(module, name);
    const row = filesBody.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = resultOf(byName.get(name));
    const why = row.insertCell();
    why.className = "why";
    why.textContent = reasonOf(byName.get(name));
    const size = row.insertCell();
    size.className = "size";
    size.textContent = bytes === null ? "—" : bytes.length.toLocaleString("en") + " bytes";
    const save = row.insertCell();
    if (bytes === null) continue;
    written[name] = bytes;
    save.append(link(blobUrl(bytes, "application/octet-stream"), name, "Save " + name));
  }
  const zipName = imageName.replace(/\.[^.]*$/, "") + ".zip";
  saveAll.hidden = Object.keys(written).length === 0;
  saveAll.download = zipName;
  saveAll.textContent = "Save all files as " + zipName;
  saveAll.href = saveAll.hidden ? "#" : blobUrl(fflate.zipSync(written), "application/zip");
}

// The flagged sectors whose bytes went into files that were written, each
// counted once however many files took it.
function flaggedSectors(outcomes) {
  const offsets = new Set();
  for (const file of outcomes) {
    if (file.result !== "whole" && file.result !== "in part") continue;
    const flagged = new Set(file.flagged.map((sector) => sector.offset));
    for (const offset of file.sectors) if (flagged.has(offset)) offsets.add(offset);
  }
  return offsets.size;
}

// Success, a caution (whole, but from flagged sectors), or failure.
function showOutcome(status, flagged) {
  outcome.setAttribute("data-flagged", String(flagged));
  if (status !== 0) {
    outcome.dataset.look = "failure";
    outcome.textContent = "Not every file was cut whole (exit status " + status + ").";
  } else if (flagged > 0) {
    outcome.dataset.look = "caution";
    outcome.textContent = "All five files were cut whole (exit status 0), but " +
      plural(flagged, "flagged sector", "flagged sectors") +
      " went into them: the files may hold bad bytes.";
  } else {
    outcome.dataset.look = "success";
    outcome.textContent = "All five files were cut whole (exit status 0).";
  }
}

// The words of the legend for each look the module gives a sector.
const LOOKS = {
  "whole": "whole", "deleted": "deleted data", "status": "bad status",
  "short": "short data", "duplicate": "duplicate ID", "out-of-place": "out of place",
};

function describeSector(track, sector, files) {
  return "track " + track + ": " + idWords(sector) + ", " + sector.data_size + " bytes, " +
    (sector.flags === null ? "no flags" : sector.flags) + ", at offset " + sector.offset +
    (files.length ? ", into " + files.join(" and ") : "");
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function legend() {
  const list = element("ul", "legend");
  for (const [look, words] of Object.entries(LOOKS)) {
    const item = element("li");
    item.append(element("span", "cell " + look), " " + words);
    list.append(item);
  }
  const read = element("li");
  read.append(element("span", "cell whole read"), " read into a file");
  list.append(read);
  return list;
}

// A row per track index up to the last present track; a cell per sector.
function diskMap(disk, filesAt) {
  const tracks = new Map(disk.tracks.map((track) => [track.track, track]));
  const last = Math.max(-1, ...tracks.keys());
  const grid = element("div", "disk-map");
  grid.setAttribute("role", "grid");
  grid.setAttribute("aria-label", "Disk " + disk.index + ", a row per track");
  for (let index = 0; index <= last; ++index) {
    const row = element("div", "track");
    row.setAttribute("role", "row");
    row.dataset.track = String(index);
    row.append(element("span", "label", String(index).padStart(3, " ")));
    const track = tracks.get(index);
    if (!track) {
      row.dataset.state = "absent";
      row.append(element("span", "note", "no track"));
    } else if (track.same_as !== undefined) {
      row.append(element("span", "note", "same as track " + track.same_as));
    }
    const names = new Set();
    (track ? track.sectors : []).forEach((sector, position) => {
      const files = filesAt.get(sector.offset) || [];
      const look = sector.look;
      const cell = element("span", "cell " + look + (files.length ? " read" : ""));
      cell.setAttribute("role", "gridcell");
      cell.tabIndex = -1;
      cell.dataset.track = String(index);
      cell.dataset.index = String(position);
      cell.dataset.r = String(sector.r);
      cell.dataset.state = look;
      if (files.length) cell.dataset.file = files.join(" ");
      cell.title = describeSector(index, sector, files);
      cell.setAttribute("aria-label", cell.title);
      files.forEach((name) => names.add(name));
      row.append(cell);
    });
    if (names.size) row.append(element("span", "files", [...names].join(" ")));
    grid.append(row);
  }
  return grid;
}

// The sectors whose bytes went into files that were written, by where each
// lies in the image, with the names of those files.
function filesBySector(outcomes) {
  const filesAt = new Map();
  for (const file of outcomes) {
    if (file.result !== "whole" && file.result !== "in part") continue;
    for (const offset of file.sectors)
      filesAt.set(offset, (filesAt.get(offset) || []).concat(file.name));
  }
  return filesAt;
}

// The chosen disk, with its name, and the files cut from it on its sectors.
function showMap(disk, outcomes) {
  const detail = element("p", "cell-info", "Point at or focus a sector to see what it holds.");
  detail.setAttribute("aria-live", "polite");
  map.replaceChildren(legend(), detail);
  if (disk) {
    map.append(element("h4", null, diskWords(disk)));
    map.append(diskMap(disk, filesBySector(outcomes)));
  }
  const first = map.querySelector(".cell[data-track]");
  if (first) first.tabIndex = 0;
  map.dataset.drawn = "true";
}

function diskWords(disk) {
  return "Disk " + disk.index + ": \u201c" + disk.name + "\u201d" +
    (disk.media ? ", " + disk.media : "");
}

// A chooser of the image's disks when it holds more than one, disk 0 first.
function showChooser(info, chosen) {
  const disks = info.disks || [];
  chooser.hidden = disks.length < 2;
  diskSelect.replaceChildren(...disks.map((disk) => {
    const option = element("option", null, diskWords(disk));
    option.value = String(disk.index);
    option.selected = disk.index === chosen;
    return option;
  }));
}

// The map is walked with the arrow keys, one sector or one track at a time.
function neighbour(cell, key) {
  if (key === "ArrowLeft") return cell.previousElementSibling;
  if (key === "ArrowRight") return cell.nextElementSibling;
  let row = cell.parentElement;
  do {
    row = key === "ArrowUp" ? row.previousElementSibling : row.nextElementSibling;
  } while (row && !row.querySelector(".cell"));
  if (!row) return null;
  const cells = row.querySelectorAll(".cell");
  return cells[Math.min(Number(cell.dataset.index), cells.length - 1)];
}

map.addEventListener("keydown", (event) => {
  const cell = event.target.closest(".cell[data-track]");
  if (!cell || !event.key.startsWith("Arrow")) return;
  const next = neighbour(cell, event.key);
  if (!next || !next.matches(".cell[data-track]")) return;
  event.preventDefault();
  cell.tabIndex = -1;
  next.tabIndex = 0;
  next.focus();
});
for (const kind of ["focusin", "mouseover"]) {
  map.addEventListener(kind, (event) => {
    const cell = event.target.closest(".cell[data-track]");
    if (cell) map.querySelector(".cell-info").textContent = cell.title;
  });
}

// Copies the file into the room the module reserved for it, a piece at a
// time, so that the page never holds a second copy of a large image; the
// count of bytes that arrived.
async function copyImage(module, at, file) {
  const reader = file.stream().getReader();
  let arrived = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return arrived;
    const room = file.size - arrived;
    module.HEAPU8.set(value.length > room ? value.subarray(0, room) : value, at + arrived);
    arrived += Math.min(value.length, room);
  }
}

// What the module tells of the image chosen, by run: the listings once per
// image, the cut of the chosen disk each time.
async function runModule(file, disk, listed) {
  const lines = { listed: [], printed: [] };
  let into = lines.listed;
  const module = await freshInstance({ push: (line) => into.push(line) });
  module._umask(0o022);  // the module's file system starts with 0777
  module.FS.mkdir("/work");
  module.FS.chdir("/work");
  into = lines.printed;
  const at = module.ccall("d88webReserve", "number", ["number", "string"], [file.size, file.name]);
  if (at === 0) return { module, lines, status: 1, outcomes: [], info: null };
  module._d88webOpen(await copyImage(module, at, file));
  let info = listed && listed.info;
  if (!listed) {
    into = lines.listed;
    module.ccall("d88webList", "number", ["string"], [file.name]);
    info = JSON.parse(module.ccall("d88webInfo", "string", ["string"], [file.name]));
    into = lines.printed;
  }
  const status = module.ccall("d88webCut", "number", ["string", "number"], [file.name, disk]);
  const outcomes = JSON.parse(module.ccall("d88webOutcomes", "string", [], []));
  return { module, lines: listed ? { ...lines, listed: listed.lines } : lines, status,
           outcomes, info };
}

// Why no file was cut: the module's words, or for an image without a disk,
// what it is instead.
function refusalWords(run, file) {
  if (run.info === null || run.info.error !== "no disk") return run.lines.printed.join(" ");
  return "no disk in " + file.name + ": " +
    (file.size === 0 ? "the file is empty." : "it holds no whole D88 disk.");
}

// `disk` is the one cut, -1 for the first as d88cut cuts it unasked.
function showRun(run, file, disk) {
  const chosen = Math.max(disk, 0);
  document.getElementById("image-name").textContent = file.name;
  listing.textContent = run.lines.listed.length ? run.lines.listed.join("\n") + "\n" : "";
  messages.textContent = run.lines.printed.length ? run.lines.printed.join("\n") + "\n" : "";
  document.getElementById("result").hidden = false;
  const ran = run.outcomes.length > 0;
  document.getElementById("cut").hidden = !ran;
  const info = run.info || {};
  showChooser(info, chosen);
  if (ran) {
    showFiles(run.module, run.outcomes, file.name);
    showOutcome(run.status, flaggedSectors(run.outcomes));
  } else {
    outcome.dataset.look = "failure";
    outcome.setAttribute("data-flagged", "0");
    outcome.textContent = refusalWords(run, file);
  }
  showMap((info.disks || [])[chosen], run.outcomes);
  outcome.setAttribute("data-status", String(run.status));
  state.textContent = "Done. Choose or drop another image to cut it.";
}

// Lists the image and cuts its chosen disk into the module's own working
// directory; a later choice supersedes the run, which then shows nothing.
async function cut(file, disk, listed) {
  const run = ++latestRun;
  outcome.removeAttribute("data-status");
  outcome.textContent = "";
  delete map.dataset.drawn;
  state.textContent = "Cutting " + file.name + "…";
  const done = await runModule(file, disk, listed);
  if (run !== latestRun) return;
  shown = { file, listed: { lines: done.lines.listed, info: done.info } };
  showRun(done, file, disk);
}

function cutChosen(file, disk, listed) {
  if (!file || compiled === null) return;
  const run = latestRun + 1;
  cut(file, disk, listed).catch((error) => {
    if (run === latestRun) state.textContent = "The image could not be cut: " + error;
  });
}

// The box lies inside the page: one listener on the page serves both, so a
// drop is cut once.
input.addEventListener("change", () => cutChosen(input.files[0], -1, null));
diskSelect.addEventListener("change", () =>
  cutChosen(shown.file, Number(diskSelect.value), shown.listed));
document.body.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
document.body.addEventListener("dragleave", () => drop.classList.remove("over"));
document.body.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  cutChosen(event.dataTransfer.files[0], -1, null);
});

WebAssembly.compile(base64Bytes(D88_WASM_BASE64)).then((module) => {
  compiled = module;
  state.textContent = "Ready. Nothing is uploaded.";
}, (error) => {
  state.textContent = "This browser cannot run the tool: " + error;
});
