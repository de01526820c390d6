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
let compiled = null;
let links = [];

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

// The five files, each with a link that saves it, and one zip of them all.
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

// A sector's look: the first of these that applies.
const LOOKS = {
  "whole": "whole", "deleted": "deleted data", "status": "bad status",
  "short": "short data", "duplicate": "duplicate ID", "out-of-place": "out of place",
};

function sectorState(sector, earlier, track, singleSided) {
  if (sector.deleted !== 0) return "deleted";
  if (sector.status !== 0) return "status";
  if (sector.n <= 23 && sector.data_size < 128 * 2 ** sector.n) return "short";
  if (earlier.some((s) => s.c === sector.c && s.h === sector.h && s.r === sector.r &&
                          s.n === sector.n)) return "duplicate";
  const inPlace = (sector.c === Math.floor(track / 2) && sector.h === track % 2) ||
                  (singleSided && sector.c === track && sector.h === 0);
  return inPlace ? "whole" : "out-of-place";
}

function describeSector(track, sector, files) {
  const flags = [];
  if (sector.deleted !== 0) flags.push("deleted data");
  if (sector.status !== 0) flags.push("status " + sector.status.toString(16).padStart(2, "0"));
  return "track " + track + ": C " + sector.c + " H " + sector.h + " R " + sector.r +
    " N " + sector.n + ", " + sector.data_size + " bytes, " +
    (flags.length ? flags.join(", ") : "no flags") + ", at offset " + sector.offset +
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
  const singleSided = disk.media === "1D" || disk.media === "1DD";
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
    (track ? track.sectors : []).forEach((sector, position, sectors) => {
      const files = filesAt.get(sector.offset) || [];
      const look = sectorState(sector, sectors.slice(0, position), index, singleSided);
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

function showMap(info, outcomes) {
  const filesAt = new Map();
  for (const file of outcomes) {
    if (file.result !== "whole" && file.result !== "in part") continue;
    for (const offset of file.sectors)
      filesAt.set(offset, (filesAt.get(offset) || []).concat(file.name));
  }
  const detail = element("p", "cell-info", "Point at or focus a sector to see what it holds.");
  detail.setAttribute("aria-live", "polite");
  map.replaceChildren(legend(), detail);
  for (const disk of info.disks || []) {
    map.append(element("h4", null, "Disk " + disk.index + ": \u201c" + disk.name + "\u201d" +
                                   (disk.media ? ", " + disk.media : "")));
    map.append(diskMap(disk, filesAt));
  }
  const first = map.querySelector(".cell[data-track]");
  if (first) first.tabIndex = 0;
  map.dataset.drawn = "true";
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

// Lists and cuts one image, handing its bytes straight to the module; the
// files are cut into the module's own working directory.
async function cut(file) {
  outcome.removeAttribute("data-status");
  outcome.textContent = "";
  delete map.dataset.drawn;
  state.textContent = "Cutting " + file.name + "…";
  const bytes = new Uint8Array(await file.arrayBuffer());
  const listed = [];
  const printed = [];
  let lines = listed;
  const module = await freshInstance({ push: (line) => lines.push(line) });
  module._umask(0o022);  // the module's file system starts with 0777
  module.FS.mkdir("/work");
  module.FS.chdir("/work");
  const at = module._malloc(Math.max(bytes.length, 1));
  module.HEAPU8.set(bytes, at);
  const image = [at, bytes.length, file.name];
  const types = ["number", "number", "string"];
  module.ccall("d88webList", "number", types, image);
  const info = JSON.parse(module.ccall("d88webInfo", "string", types, image));
  lines = printed;
  const status = module.ccall("d88webCut", "number", types, image);
  const outcomes = JSON.parse(module.ccall("d88webOutcomes", "string", [], []));

  document.getElementById("image-name").textContent = file.name;
  listing.textContent = listed.join("\n") + "\n";
  messages.textContent = printed.length ? printed.join("\n") + "\n" : "";
  document.getElementById("result").hidden = false;
  const ran = outcomes.length > 0;
  document.getElementById("cut").hidden = !ran;
  if (ran) {
    showFiles(module, outcomes, file.name);
    showOutcome(status, flaggedSectors(outcomes));
  } else {
    outcome.dataset.look = "failure";
    outcome.setAttribute("data-flagged", "0");
    outcome.textContent = "no disk in " + file.name + ": " +
      (bytes.length === 0 ? "the file is empty." : "it holds no whole D88 disk.");
  }
  showMap(info, outcomes);
  outcome.setAttribute("data-status", String(status));
  state.textContent = "Done. Choose or drop another image to cut it.";
}

function cutChosen(file) {
  if (!file || compiled === null) return;
  cut(file).catch((error) => {
    state.textContent = "The image could not be cut: " + error;
  });
}

// The box lies inside the page: one listener on the page serves both, so a
// drop is cut once.
input.addEventListener("change", () => cutChosen(input.files[0]));
document.body.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
document.body.addEventListener("dragleave", () => drop.classList.remove("over"));
document.body.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  cutChosen(event.dataTransfer.files[0]);
});

WebAssembly.compile(base64Bytes(D88_WASM_BASE64)).then((module) => {
  compiled = module;
  state.textContent = "Ready. Nothing is uploaded.";
}, (error) => {
  state.textContent = "This browser cannot run the tool: " + error;
});
