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

// What the tool's own lines say of a file it was asked to cut.
function resultOf(name, lines, bytes) {
  if (lines.includes("not found ... " + name)) return "not at all";
  if (lines.some((line) => line.startsWith("cannot write " + name + ":")))
    return "not written";
  if (bytes === null) return "not at all";
  if (lines.some((line) => line.startsWith("short read ... " + name + " ")))
    return "in part";
  return "whole";
}

function readOutput(module, name) {
  try {
    return module.FS.readFile("/work/" + name);
  } catch (error) {
    return null;
  }
}

function showFiles(module, lines) {
  for (const link of links) URL.revokeObjectURL(link);
  links = [];
  filesBody.replaceChildren();
  for (const name of OUTPUTS) {
    const bytes = readOutput(module, name);
    const row = filesBody.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = resultOf(name, lines, bytes);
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

// Lists and cuts one image; the image lies in the tool's working directory
// under the name it has here, as it would on the command line.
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
  module.FS.writeFile("/work/" + file.name, bytes);
  module.ccall("d88webList", "number", ["string"], [file.name]);
  lines = printed;
  const status = module.callMain([file.name]);

  document.getElementById("image-name").textContent = file.name;
  listing.textContent = listed.join("\n") + "\n";
  messages.textContent = printed.length ? printed.join("\n") + "\n" : "";
  showFiles(module, printed);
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
