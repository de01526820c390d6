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

function resultOf(file) {
  return file ? RESULTS[file.result] : "not at all";
}

function readOutput(module, name) {
  try {
    return module.FS.readFile("/work/" + name);
  } catch (error) {
    return null;
  }
}

function showFiles(module, outcomes) {
  for (const link of links) URL.revokeObjectURL(link);
  links = [];
  filesBody.replaceChildren();
  const byName = new Map(outcomes.map((file) => [file.name, file]));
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
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.download = name;
    link.textContent = "Save " + name;
    links.push(link.href);
    save.append(link);
  }
}

// Lists and cuts one image, handing its bytes straight to the module; the
// files are cut into the module's own working directory.
async function cut(file) {
  outcome.removeAttribute("data-status");
  outcome.textContent = "";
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
  lines = printed;
  const status = module.ccall("d88webCut", "number", types, image);
  const outcomes = JSON.parse(module.ccall("d88webOutcomes", "string", [], []));

  document.getElementById("image-name").textContent = file.name;
  listing.textContent = listed.join("\n") + "\n";
  messages.textContent = printed.length ? printed.join("\n") + "\n" : "";
  showFiles(module, outcomes);
  document.getElementById("result").hidden = false;
  outcome.textContent = status === 0
    ? "All five files were cut whole (exit status 0)."
    : "Not every file was cut whole (exit status " + status + ").";
  outcome.setAttribute("data-status", String(status));
  state.textContent = "Done. Choose or drop another image to cut it.";
}

function cutChosen(file) {
  if (!file || compiled === null) return;
  cut(file).catch((error) => {
    state.textContent = "The image could not be cut: " + error;
  });
}

input.addEventListener("change", () => cutChosen(input.files[0]));
for (const target of [document.body, drop]) {
  target.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  target.addEventListener("dragleave", () => drop.classList.remove("over"));
  target.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    cutChosen(event.dataTransfer.files[0]);
  });
}

WebAssembly.compile(base64Bytes(D88_WASM_BASE64)).then((module) => {
  compiled = module;
  state.textContent = "Ready. Nothing is uploaded.";
}, (error) => {
  state.textContent = "This browser cannot run the tool: " + error;
});
