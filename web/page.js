// The page around the WebAssembly build of d88cut and d88info's listing. The
// module is compiled and started once when the page loads; every choice of
// images is then run in that one instance, one choice at a time, each with
// its own state in the module and its own empty working directory.
"use strict";

const OUTPUTS = ["DRIVER", "MUS00", "MUS01", "1A00", "GAME"];
// The run's record, written beside the files and saved in their zip.
const MANIFEST = "MANIFEST.json";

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
const exitStatus = document.getElementById("exit-status");
let instance = null;
// Where the instance's output lines go: the run at hand's list.
let sink = [];
// The runs in the instance, one after another: each waits for the last.
let queue = Promise.resolve();
let links = [];
// The number of the last run started: a run that a later choice superseded
// draws nothing.
let latestRun = 0;
// The last images shown and their listings, for a cut of another disk.
let shown = null;

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The one instance of the compiled module, whose two output streams go to
// the sink, one entry per line, in the order the tool writes them.
function startInstance(compiled) {
  return createD88Module({
    noInitialRun: true,
    print: (line) => sink.push(line),
    printErr: (line) => sink.push(line),
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then(receive);
      return {};
    },
  }).then((module) => {
    module._umask(0o022);  // the module's file system starts with 0777
    module.FS.mkdir("/work");
    module.FS.chdir("/work");
    return module;
  });
}


function plural(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

// The plan's result of a file in the words the record and the module use;
// a file of a run that never started was not cut at all.
function resultOf(file) {
  if (!file) return "not at all";
  const flagged = file.flagged.length;
  if (file.result === "whole" && flagged > 0)
    return "whole, " + plural(flagged, "flagged sector", "flagged sectors");
  return file.result;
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
    return "bytes " + stop.bytes + " to " + (stop.wanted - 1) +
      " are not from its region";
  const part = stop.bytes === 0 ? "the " + stop.wanted
    : "the last " + (stop.wanted - stop.bytes) + " of the " + stop.wanted;
  return part + " bytes from track " + stop.track + " are not from its region";
}

// The tool's warning for a file every byte of which is one value.
function fillerWords(file) {
  return "every byte is " + file.filler.toString(16).padStart(2, "0") +
    ": the disk may be blank or not the one these files come from";
}

// Why a file is as it is, in the tool's words: the flags of the sectors it
// was cut from (and, salvaging, the dump each came from), where each of its
// runs stopped and why, which of its bytes are not from its region, which
// dumps gave its sectors, why it was not written.
function reasonOf(file, names) {
  if (!file) return "";
  const where = (sector) => names.length > 1 ? " (in " + names[sector.image] + ")" : "";
  const reasons = file.flagged.map((sector) => idWords(sector) + ": " + sector.flags +
                                   where(sector));
  for (const stop of file.stops) {
    reasons.push(idWords(stop) + ": " + stop.why);
    if (file.result === "in part") reasons.push(unreadWords(file, stop));
  }
  reasons.push(file.salvaged);
  if (file.filler !== null) reasons.push(fillerWords(file));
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

// The files a run left in the working directory, by name (null: none).
function takeOutputs(module) {
  return Object.fromEntries([...OUTPUTS, MANIFEST].map((name) => [name, readOutput(module, name)]));
}

// Empties the working directory of what the last run wrote.
function clearOutputs(module) {
  for (const name of module.FS.readdir("/work"))
    if (name !== "." && name !== "..") module.FS.unlink("/work/" + name);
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

function digestCell(row, digests, which) {
  const cell = row.insertCell();
  cell.className = "digest " + which;
  cell.textContent = digests ? digests[which] : "—";
}

// The five files, each with why it is as it is, its CRC-32 and SHA-1 and a
// link that saves it, and one zip of them all with the run's manifest.
function showFiles(outputs, outcomes, names) {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  filesBody.replaceChildren();
  const byName = new Map(outcomes.map((file) => [file.name, file]));
  const written = {};
  for (const name of OUTPUTS) {
    const bytes = outputs[name];
    const row = filesBody.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = resultOf(byName.get(name));
    const why = row.insertCell();
    why.className = "why";
    why.textContent = reasonOf(byName.get(name), names);
    const size = row.insertCell();
    size.className = "size";
    size.textContent = bytes === null ? "—" : bytes.length.toLocaleString("en") + " bytes";
    const digests = bytes === null ? null : byName.get(name).digests;
    digestCell(row, digests, "crc32");
    digestCell(row, digests, "sha1");
    const save = row.insertCell();
    if (bytes === null) continue;
    written[name] = bytes;
    const inPart = byName.get(name).result === "in part" ? " (in part)" : "";
    save.append(link(blobUrl(bytes, "application/octet-stream"), name, "Save " + name + inPart));
  }
  const zipName = names[0].replace(/\.[^.]*$/, "") + ".zip";
  saveAll.hidden = Object.keys(written).length === 0;
  const manifest = outputs[MANIFEST];
  if (manifest !== null) written[MANIFEST] = manifest;
  saveAll.download = zipName;
  saveAll.textContent = "Save all files" + (manifest === null ? "" : " and " + MANIFEST) +
    " as " + zipName;
  saveAll.href = saveAll.hidden ? "#" : blobUrl(fflate.zipSync(written), "application/zip");
}

function wasWritten(file) {
  return file.result === "whole" || file.result === "in part";
}

// A sector the cut read, by the image it lies in and where.
function sectorKey(sector) {
  return sector.image + ":" + sector.offset;
}

// The flagged sectors whose bytes went into files that were written, each
// counted once however many files took it.
function flaggedSectors(outcomes) {
  const keys = new Set();
  for (const file of outcomes.filter(wasWritten)) {
    const flagged = new Set(file.flagged.map(sectorKey));
    for (const sector of file.sectors)
      if (flagged.has(sectorKey(sector))) keys.add(sectorKey(sector));
  }
  return keys.size;
}

// Success, a caution (whole, but from flagged sectors, or a file of one
// value throughout), or failure.
function showOutcome(status, flagged, filled) {
  outcome.setAttribute("data-flagged", String(flagged));
  const cautions = [];
  if (flagged > 0)
    cautions.push(plural(flagged, "flagged sector", "flagged sectors") +
      " went into them: the files may hold bad bytes");
  // The files of one value are named together, as the warning names each.
  const byWords = new Map();
  for (const file of filled)
    byWords.set(fillerWords(file), [...(byWords.get(fillerWords(file)) || []), file.name]);
  for (const [words, names] of byWords) cautions.push(names.join(", ") + ": " + words);
  if (status !== 0) {
    outcome.dataset.look = "failure";
    outcome.textContent = "Not every file was cut whole.";
  } else if (cautions.length > 0) {
    outcome.dataset.look = "caution";
    outcome.textContent = "All five files were cut whole, but " +
      cautions.join("; ") + ".";
  } else {
    outcome.dataset.look = "success";
    outcome.textContent = "All five files were cut whole.";
  }
}

// The words of the legend for each look the module gives a sector, for the
// looks a salvage gives where it stopped, and for a sector a file wanted
// that the disk lacks.
const LOOKS = {
  "whole": "whole", "deleted": "deleted data", "status": "bad status",
  "short": "short data", "duplicate": "duplicate ID", "out-of-place": "out of place",
};
const SALVAGE_LOOKS = { "disagree": "the dumps disagree", "lost": "whole in no dump" };

function describeSector(track, sector, mark, names) {
  const words = "track " + track + ": " + idWords(sector);
  if (mark.wanted) {
    return words + ": wanted by " + mark.wanted.join(" and ") + ", which " +
      (names.length > 1 ? "no dump holds" : "the disk lacks");
  }
  if (sector.offset === undefined) return words + ": " + mark.why;
  const image = sector.image || 0;
  return words + ", " + sector.data_size + " bytes, " +
    (sector.flags === null ? "no flags" : sector.flags) + ", at offset " + sector.offset +
    (names.length > 1 ? " of " + names[image] : "") +
    (mark.files.length ? ", into " + mark.files.join(" and ") : "") +
    (mark.image !== undefined && mark.image !== image ? ", taken from " + names[mark.image] : "") +
    (mark.why ? ": " + mark.why : "");
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function legendItem(className, words) {
  const item = element("li");
  item.append(element("span", "cell " + className), " " + words);
  return item;
}

function legend(salvaging, wanted) {
  const list = element("ul", "legend");
  const looks = salvaging ? { ...LOOKS, ...SALVAGE_LOOKS } : LOOKS;
  for (const [look, words] of Object.entries(looks)) list.append(legendItem(look, words));
  list.append(legendItem("whole read", "read into a file"));
  if (salvaging) list.append(legendItem("whole read elsewhere", "taken from another dump"));
  if (wanted) list.append(legendItem("wanted", "wanted by a file, not on the disk"));
  return list;
}

function sameId(a, b) {
  return a.c === b.c && a.h === b.h && a.r === b.r && a.n === b.n;
}

function sectorsOf(disk, track) {
  const found = disk && disk.tracks.find((each) => each.track === track);
  return (found && found.sectors) || [];
}

// What the cut did to the sectors of the first image's disk: for each, the
// files its bytes went into and the image they were taken from, and where a
// salvage stopped, why. A sector of another dump stands where the first
// image holds its track and ID (the sector a run there finds); one the first
// image lacks is added to its track's row, with its look in its own dump.
function cutMarks(disks, outcomes) {
  const marks = new Map();
  const added = new Map();
  const markOf = (track, find, made) => {
    const extra = added.get(track) || [];
    let sector = sectorsOf(disks[0], track).find(find) || extra.find(find);
    if (!sector) {
      sector = made();
      added.set(track, extra.concat(sector));
    }
    if (!marks.has(sector)) marks.set(sector, { files: [] });
    return marks.get(sector);
  };
  for (const file of outcomes.filter(wasWritten)) {
    for (const read of file.sectors) {
      const own = sectorsOf(disks[read.image], read.track)
        .find((sector) => sector.offset === read.offset);
      const mark = markOf(read.track,
                          (sector) => read.image === 0 ? sector.offset === read.offset
                                                       : sameId(sector, read),
                          () => ({ ...own, image: read.image }));
      if (mark.image === undefined) mark.image = read.image;
      mark.files.push(file.name);
    }
  }
  for (const stop of outcomes.flatMap((file) => file.stops)) {
    if (stop.salvage === "none") continue;
    const mark = markOf(stop.track, (sector) => sameId(sector, stop),
                        () => ({ c: stop.c, h: stop.h, r: stop.r, n: stop.n }));
    mark.state = stop.salvage;
    mark.why = stop.why;
  }
  return { marks, added, wanted: wantedSectors(disks, outcomes, added) };
}

// The sectors that runs which stopped sought and that no image holds (nor a
// cell added for the salvage stands for), by track, each with the files
// that wanted it.
function wantedSectors(disks, outcomes, added) {
  const wanted = new Map();
  const held = (sought) => (added.get(sought.track) || []).some((sector) => sameId(sector, sought)) ||
    disks.some((disk) => sectorsOf(disk, sought.track).some((sector) => sameId(sector, sought)));
  for (const file of outcomes) {
    for (const sought of file.stops.flatMap((stop) => stop.sought)) {
      if (held(sought)) continue;
      const list = wanted.get(sought.track) || [];
      let entry = list.find((each) => sameId(each.sector, sought));
      if (!entry) {
        entry = { sector: { c: sought.c, h: sought.h, r: sought.r, n: sought.n },
                  mark: { files: [], wanted: [] } };
        wanted.set(sought.track, list.concat(entry));
      }
      if (!entry.mark.wanted.includes(file.name)) entry.mark.wanted.push(file.name);
    }
  }
  return wanted;
}

// What each cell of the map stands for, for the panel that shows its bytes.
let cellSectors = new WeakMap();

function sectorCell(index, position, sector, mark, names) {
  const look = mark.wanted ? "wanted" : mark.state || sector.look;
  const elsewhere = mark.image !== undefined && mark.image !== 0;
  const cell = element("span", "cell " + look + (mark.files.length ? " read" : "") +
                       (elsewhere ? " elsewhere" : ""));
  cell.setAttribute("role", "gridcell");
  cell.tabIndex = -1;
  cell.dataset.track = String(index);
  cell.dataset.index = String(position);
  cell.dataset.r = String(sector.r);
  cell.dataset.state = look;
  if (mark.files.length) {
    cell.dataset.file = mark.files.join(" ");
    cell.dataset.source = String(mark.image);
  }
  if (mark.wanted) cell.dataset.wanted = mark.wanted.join(" ");
  cell.title = describeSector(index, sector, mark, names);
  cell.setAttribute("aria-label", cell.title);
  cellSectors.set(cell, { sector, mark });
  return cell;
}

// Whether the disk's track indexes pair as the two sides of its cylinders:
// all but a one-sided disk's, whose table has an entry per cylinder.
function twoSided(disk) {
  return !/^1D/.test(disk.media || "");
}

// One track's place in its row: a cell per sector in stored order, then
// those the cut found only in other dumps, then those files wanted that the
// disk lacks. The files its sectors went into join `files`, those that
// wanted what it lacks `wanting`.
function trackPlace(index, track, cut, names, { files, wanting }, lastPresent) {
  const place = element("span", "side");
  place.dataset.track = String(index);
  if (!track && index <= lastPresent) {
    place.dataset.state = "absent";
    place.append(element("span", "note", "no track"));
  } else if (track && track.same_as !== undefined) {
    place.append(element("span", "note", "same as track " + track.same_as));
  }
  const sectors = ((track && track.sectors) || []).concat(cut.added.get(index) || []);
  sectors.forEach((sector, position) => {
    const mark = cut.marks.get(sector) || { files: [] };
    mark.files.forEach((name) => files.add(name));
    place.append(sectorCell(index, position, sector, mark, names));
  });
  const wanted = cut.wanted.get(index) || [];
  wanted.forEach(({ sector, mark }, position) =>
    place.append(sectorCell(index, sectors.length + position, sector, mark, names)));
  if (wanted.length) {
    const by = new Set(wanted.flatMap((entry) => entry.mark.wanted));
    by.forEach((name) => wanting.add(name));
    place.dataset.wanted = [...by].join(" ");
    if (index > lastPresent) place.dataset.state = "wanted";
  }
  return place;
}

// A row per cylinder (side 0, then side 1) or, for a one-sided disk, per
// track, up to the last present track or the last a file wanted.
function diskMap(disk, cut, names) {
  const tracks = new Map(disk.tracks.map((track) => [track.track, track]));
  const lastPresent = Math.max(-1, ...tracks.keys(), ...cut.added.keys());
  const last = Math.max(lastPresent, ...cut.wanted.keys());
  const sides = twoSided(disk) ? 2 : 1;
  const grid = element("div", "disk-map sides-" + sides);
  grid.setAttribute("role", "grid");
  grid.setAttribute("aria-label", "Disk " + disk.index + (sides === 2
    ? ", a row per cylinder: side 0, then side 1" : ", a row per track"));
  if (sides === 2) {
    const head = element("div", "heading");
    head.setAttribute("role", "row");
    for (const words of ["cyl", "side 0", "side 1", ""]) {
      const header = element("span", null, words);
      header.setAttribute("role", "columnheader");
      head.append(header);
    }
    grid.append(head);
  }
  for (let first = 0; first <= last; first += sides) {
    const row = element("div", "track");
    row.setAttribute("role", "row");
    row.append(element("span", "label", String(first / sides).padStart(3, " ")));
    const named = { files: new Set(), wanting: new Set() };
    for (let index = first; index < first + sides; ++index)
      row.append(trackPlace(index, tracks.get(index), cut, names, named, lastPresent));
    const files = element("span", "files", [...named.files].join(" "));
    if (named.wanting.size)
      files.append(element("span", "wanted-by", (named.files.size ? " " : "") + "wanted by " +
                           [...named.wanting].join(" ")));
    row.append(files);
    grid.append(row);
  }
  return grid;
}

const panel = document.getElementById("panel");
const pointed = document.getElementById("pointed");
const sectorPanel = document.getElementById("sector");
// What the map drawn shows: the run it is of, its images and disks.
let drawn = null;

// The chosen disk of the first image, with its name, and the files cut from
// it (or salvaged from its dumps) on its sectors.
function showMap(disks, outcomes, names, run) {
  cellSectors = new WeakMap();
  drawn = disks[0] ? { run, disks, names } : null;
  map.replaceChildren();
  panel.hidden = !drawn;
  sectorPanel.hidden = true;
  pointed.hidden = false;
  pointed.textContent = "Point at or focus a sector to see what it holds; " +
    "choose it (a click, or Enter) to see its bytes.";
  if (drawn) {
    const cut = cutMarks(disks, outcomes);
    map.append(legend(names.length > 1, cut.wanted.size > 0),
               element("h4", null, diskWords(disks[0])), diskMap(disks[0], cut, names));
  }
  const first = map.querySelector(".cell[data-track]");
  if (first) first.tabIndex = 0;
  map.dataset.drawn = "true";
}

// Where a sector of the map lies in image `image`: the same sector when it
// is that image's, else the first there with its ID; with its rank among
// the track's sectors of its R, as d88info's --copy counts them, from 1.
function copyIn(image, track, sector) {
  const sectors = sectorsOf(drawn.disks[image], track);
  const own = sector.offset !== undefined && (sector.image || 0) === image;
  const at = sectors.findIndex((each) => own ? each.offset === sector.offset
                                             : sameId(each, sector));
  if (at < 0) return null;
  return { r: sectors[at].r,
           copy: 1 + sectors.slice(0, at).filter((each) => each.r === sectors[at].r).length };
}

// Each image's copy of the sector as d88info --sector shows it, the one
// the cut took named.
function sectorCopies(cell, sector, mark) {
  const track = Number(cell.dataset.track);
  const copies = [];
  drawn.names.forEach((name, image) => {
    const found = drawn.disks[image] && copyIn(image, track, sector);
    if (!found) return;
    const text = instance.ccall("d88webSector", "string",
      ["number", "number", "number", "number", "number"],
      [image, drawn.disks[image].index, track, found.r, found.copy]);
    const taken = drawn.names.length > 1 && mark.files.length > 0 && mark.image === image;
    const hex = element("pre", "hex", text);
    hex.dataset.image = String(image);
    hex.tabIndex = 0;
    if (taken) hex.dataset.taken = "true";
    if (drawn.names.length > 1)
      copies.push(element("h5", null, name + (taken ? ": the copy taken" : "")));
    copies.push(hex);
  });
  return copies;
}

// Opens the cell's sector in the panel: what it is, then its bytes.
function chooseCell(cell) {
  if (!drawn || drawn.run !== latestRun) return;
  const { sector, mark } = cellSectors.get(cell);
  for (const chosen of map.querySelectorAll('.cell[aria-selected="true"]'))
    chosen.removeAttribute("aria-selected");
  cell.setAttribute("aria-selected", "true");
  sectorPanel.dataset.track = cell.dataset.track;
  sectorPanel.dataset.r = cell.dataset.r;
  sectorPanel.replaceChildren(element("p", "described", cell.title),
                              ...(mark.wanted ? [] : sectorCopies(cell, sector, mark)));
  sectorPanel.hidden = false;
  pointed.hidden = true;
  // The panel stands beside the map, held in view; at the map's end it can
  // sit higher than the window's top, and is brought in with the cell.
  panel.scrollTop = 0;
  panel.scrollIntoView({ block: "nearest" });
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

// The map is walked with the arrow keys, one sector or one row at a time.
function neighbour(cell, key) {
  const row = cell.closest(".track");
  const cells = [...row.querySelectorAll(".cell")];
  const at = cells.indexOf(cell);
  if (key === "ArrowLeft") return cells[at - 1];
  if (key === "ArrowRight") return cells[at + 1];
  let next = row;
  do {
    next = key === "ArrowUp" ? next.previousElementSibling : next.nextElementSibling;
  } while (next && !next.querySelector(".cell"));
  if (!next) return null;
  const nextCells = next.querySelectorAll(".cell");
  return nextCells[Math.min(at, nextCells.length - 1)];
}

map.addEventListener("keydown", (event) => {
  const cell = event.target.closest(".cell[data-track]");
  if (!cell) return;
  if (event.key === "Enter") {
    event.preventDefault();
    chooseCell(cell);
    return;
  }
  if (!event.key.startsWith("Arrow")) return;
  const next = neighbour(cell, event.key);
  if (!next) return;
  event.preventDefault();
  cell.tabIndex = -1;
  next.tabIndex = 0;
  next.focus();
});
map.addEventListener("click", (event) => {
  const cell = event.target.closest(".cell[data-track]");
  if (cell) chooseCell(cell);
});
for (const kind of ["focusin", "mouseover"]) {
  map.addEventListener(kind, (event) => {
    const cell = event.target.closest(".cell[data-track]");
    if (!cell || cell.getAttribute("aria-selected") === "true") return;
    pointed.textContent = cell.title;
    pointed.hidden = false;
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

// What the module tells of the images chosen, by run: the listings once
// per choice, the cut of the chosen disk each time, and its manifest. Several
// images are dumps of one disk, salvaged from in the order given.
async function runModule(files, disk, listed) {
  const module = instance;
  const lines = { listed: [], printed: [] };
  sink = lines.printed;
  clearOutputs(module);
  module._d88webChoose();
  let reserved = true;
  for (const file of files) {
    const at = module.ccall("d88webReserve", "number", ["number", "string"],
                            [file.size, file.name]);
    if (at === 0) reserved = false;
    else module._d88webOpen(await copyImage(module, at, file));
  }
  if (!reserved) return { outputs: {}, lines, status: 1, outcomes: [], infos: [] };
  let infos = listed && listed.infos;
  if (!listed) {
    sink = lines.listed;
    infos = files.map((file, index) => {
      if (index > 0) lines.listed.push("");
      module._d88webList(index);
      return JSON.parse(module.ccall("d88webInfo", "string", ["number"], [index]));
    });
    sink = lines.printed;
  }
  const status = module._d88webCut(disk);
  const outcomes = JSON.parse(module.ccall("d88webOutcomes", "string", [], []));
  const unrecorded = outcomes.length > 0 &&
    module.ccall("d88webManifest", "number", ["string"], ["/work/" + MANIFEST]);
  return { outputs: takeOutputs(module),
           lines: listed ? { ...lines, listed: listed.lines } : lines,
           status: unrecorded ? 1 : status, outcomes, infos };
}

// Runs the choice once the runs before it are done: the instance serves one
// run at a time.
function queueRun(files, disk, listed) {
  const run = queue.then(() => runModule(files, disk, listed));
  queue = run.catch(() => {});
  return run;
}

// Why no file was cut: the module's words, or for one image without a disk,
// what it is instead.
function refusalWords(run, files) {
  const info = run.infos[0];
  if (files.length > 1 || !info || info.error !== "no disk") return run.lines.printed.join(" ");
  return "no disk in " + files[0].name + ": " +
    (files[0].size === 0 ? "the file is empty." : "it holds no whole D88 disk.");
}

// `disk` is the one cut, -1 for the first as d88cut cuts it unasked.
function showRun(run, files, disk, number) {
  const chosen = Math.max(disk, 0);
  const names = files.map((file) => file.name);
  document.getElementById("image-name").textContent = names.join(", ");
  listing.textContent = run.lines.listed.length ? run.lines.listed.join("\n") + "\n" : "";
  messages.textContent = run.lines.printed.length ? run.lines.printed.join("\n") + "\n" : "";
  document.getElementById("result").hidden = false;
  const ran = run.outcomes.length > 0;
  document.getElementById("cut").hidden = !ran;
  showChooser(run.infos[0] || {}, chosen);
  if (ran) {
    showFiles(run.outputs, run.outcomes, names);
    showOutcome(run.status, flaggedSectors(run.outcomes),
                run.outcomes.filter((file) => wasWritten(file) && file.filler !== null));
  } else {
    outcome.dataset.look = "failure";
    outcome.setAttribute("data-flagged", "0");
    outcome.textContent = refusalWords(run, files);
  }
  showMap(run.infos.map((info) => ((info && info.disks) || [])[chosen]), run.outcomes, names,
          number);
  exitStatus.textContent = "d88cut's exit status: " + run.status;
  outcome.setAttribute("data-status", String(run.status));
  state.textContent = "Done. Choose or drop another image to cut it.";
}

// Lists the images and cuts their chosen disk into the module's own working
// directory; a later choice supersedes the run, which then shows nothing.
async function cut(files, disk, listed) {
  const run = ++latestRun;
  outcome.removeAttribute("data-status");
  outcome.textContent = "";
  delete map.dataset.drawn;
  state.textContent = "Cutting " + files.map((file) => file.name).join(", ") + "…";
  const done = await queueRun(files, disk, listed);
  if (run !== latestRun) return;
  shown = { files, listed: { lines: done.lines.listed, infos: done.infos } };
  showRun(done, files, disk, run);
}

function cutChosen(fileList, disk, listed) {
  const files = Array.from(fileList || []);
  if (files.length === 0 || instance === null) return;
  const run = latestRun + 1;
  cut(files, disk, listed).catch((error) => {
    if (run === latestRun) state.textContent = "The image could not be cut: " + error;
  });
}

// The box lies inside the page: one listener on the page serves both, so a
// drop is cut once.
input.addEventListener("change", () => cutChosen(input.files, -1, null));
diskSelect.addEventListener("change", () =>
  cutChosen(shown.files, Number(diskSelect.value), shown.listed));
document.body.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
document.body.addEventListener("dragleave", () => drop.classList.remove("over"));
document.body.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  cutChosen(event.dataTransfer.files, -1, null);
});

// What the page carries gzipped in base64, as the browser inflates it.
function inflated(base64) {
  const gzipped = new Blob([base64Bytes(base64)]).stream();
  return new Response(gzipped.pipeThrough(new DecompressionStream("gzip")));
}

// The module's JavaScript, run as a script of the page's own: it defines
// createD88Module.
function runModuleScript() {
  return inflated(D88_GLUE_GZIP_BASE64).blob().then((text) => new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    script.onload = resolve;
    script.onerror = () => reject(new Error("the module's script did not run"));
    document.head.append(script);
  }));
}

Promise.resolve().then(() => Promise.all([
  inflated(D88_WASM_GZIP_BASE64).arrayBuffer().then(WebAssembly.compile),
  runModuleScript(),
])).then(([compiled]) => startInstance(compiled)).then((module) => {
  instance = module;
  state.textContent = "Ready. Nothing is uploaded.";
}, (error) => {
  state.textContent = "This browser cannot run the tool: " + error;
});
