// The page: files dropped or chosen go to the module, which finds the set,
// lists it, tests it and restores its files; the page shows each answer and
// offers the files as one zip or one by one. Nothing is sent anywhere.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const modulePromise = DvxModule();
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // Every file dropped since the last "Start again", by name: a set's
  // volumes may come in several drops.
  let dropped = new Map();
  let listing = null;
  let report = null;

  function setState(state) {
    document.body.dataset.state = state;
  }

  // ---- The module ---------------------------------------------------------

  function answer(m) {
    const at = m._dvx_answer();
    return JSON.parse(decoder.decode(m.HEAPU8.subarray(at, at + m._dvx_answer_length())));
  }

  function withBytes(m, bytes, use) {
    const at = m._dvx_alloc(bytes.length);
    m.HEAPU8.set(bytes, at);
    try {
      return use(at, bytes.length);
    } finally {
      m._dvx_free(at);
    }
  }

  function addFile(m, name, bytes) {
    withBytes(m, encoder.encode(name), (nameAt, nameLength) =>
      withBytes(m, bytes, (at, length) => m._dvx_add_file(nameAt, nameLength, at, length)));
  }

  function fileBytes(m, index) {
    const at = m._dvx_file_bytes(index);
    return m.HEAPU8.slice(at, at + m._dvx_file_length(index));
  }

  // ---- Messages and progress ----------------------------------------------

  function say(text, kind = "info") {
    const p = document.createElement("p");
    p.className = kind;
    p.textContent = text;
    $("messages").append(p);
  }

  function progress(text, done, total) {
    $("busy").hidden = false;
    $("progress-text").textContent = text;
    $("progress").value = total > 0 ? done / total : 0;
  }

  const nextFrame = () => new Promise((resolve) => setTimeout(resolve, 0));
  const grouped = (n) => n.toLocaleString("en-US");
  const plural = (n, word) => `${grouped(n)} ${word}${n === 1 ? "" : "s"}`;

  // ---- Reading the dropped files ------------------------------------------

  // One piece of work at a time: files dropped while a set is being read
  // wait for the next drop.
  let working = false;

  async function takeFiles(files) {
    if (working) return;
    working = true;
    setState("busy");
    const unreadable = [];
    let count = 0;
    try {
      for (const file of files) {
        progress(`Reading ${file.name}`, count++, files.length);
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (!DvxZip.isZip(bytes)) {
          dropped.set(file.name, bytes);
          continue;
        }
        try {
          for (const member of await DvxZip.read(bytes)) dropped.set(member.name, member.bytes);
        } catch (error) {
          unreadable.push(`${file.name}: the zip cannot be read: ${error.message}.`);
        }
      }
      await findSets(unreadable);
    } finally {
      working = false;
    }
  }

  const NOTE_KIND = { "not-a-set": "warning", "damaged-image": "error" };

  async function findSets(unreadable) {
    const m = await modulePromise;
    clearSet();
    for (const text of unreadable) say(text, "error");
    for (const [name, bytes] of dropped) addFile(m, name, bytes);
    m._dvx_find();
    const found = answer(m);
    $("clear").hidden = dropped.size === 0;
    for (const note of found.notes) {
      const kind = NOTE_KIND[note.kind];
      if (kind) say(`${note.name}: ${note.text}.`, kind);
    }
    if (found.sets.length === 0) {
      say("No archive set was found among these files. A set is a series of volume files " +
        "named like VX.V01, VX.V02, ..., or floppy images holding them.", "error");
      $("busy").hidden = true;
      setState("no-set");
    } else if (found.sets.length === 1) {
      await openSet(found.sets[0]);
    } else {
      chooseSet(found.sets);
    }
  }

  function chooseSet(names) {
    $("busy").hidden = true;
    $("set-choice").hidden = false;
    const buttons = $("set-buttons");
    buttons.replaceChildren();
    for (const name of names) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = name;
      b.addEventListener("click", async () => {
        if (working) return;
        working = true;
        $("set-choice").hidden = true;
        try {
          await openSet(name);
        } finally {
          working = false;
        }
      });
      buttons.append(b);
    }
    setState("choose-set");
  }

  // ---- The listing --------------------------------------------------------

  function volumesLine(volumes) {
    const words = volumes.map((v) => (v.status === "present" ? `${v.number}` : `${v.number} (${v.status})`));
    return `Volumes: ${words.join(", ")}`;
  }

  async function openSet(name) {
    const m = await modulePromise;
    withBytes(m, encoder.encode(name), (at, length) => m._dvx_open(at, length));
    listing = answer(m);
    $("listing").hidden = false;
    $("set-title").textContent = `Set ${listing.set}`;
    if (listing.volumes) $("volumes").textContent = volumesLine(listing.volumes);
    if (!listing.ok) {
      say(`Set ${listing.set}: ${listing.error}.`, "error");
      $("busy").hidden = true;
      setState("no-set");
      return;
    }
    $("summary").textContent =
      `${plural(listing.files.length, "file")}, ${plural(listing.total, "byte")}.`;
    fillTable(listing.files);
    if (listing.stop) say(stopText(listing.stop, listing.files), "warning");
    setState("listed");
    await runTest(m);
  }

  // Why the walk through the set stopped, with the files it could not reach.
  function stopText(stop, files) {
    const at = files.findIndex((f) => f.name === stop.file);
    if (stop.fault === "missing-volume" && at >= 0) {
      const after = files.length - at - 1;
      const more = after > 0 ? ` and the ${plural(after, "file")} after it` : "";
      return `Volume ${stop.volume} is missing: ${stop.file}${more} cannot be read whole. ` +
        "Drop that volume too, or see below what can be saved without it.";
    }
    return `The set is damaged: ${stop.file ? stop.file + ": " : ""}${stop.message}.`;
  }

  function cell(row, text, className) {
    const td = document.createElement("td");
    if (className) td.className = className;
    td.textContent = text;
    row.append(td);
    return td;
  }

  function fillTable(files) {
    const body = $("files").tBodies[0];
    body.replaceChildren();
    files.forEach((f, index) => {
      const row = document.createElement("tr");
      row.dataset.index = index;
      row.dataset.name = f.name;
      cell(row, f.name, "name");
      cell(row, grouped(f.size), "number size");
      cell(row, f.date ? f.date.replace("T", " ") : "(no valid date)", "date");
      cell(row, f.volume ? String(f.volume) : "-", "number volume");
      cell(row, "", "test");
      cell(row, "", "save");
      body.append(row);
    });
  }

  // ---- The test and the restore -------------------------------------------

  async function runTest(m) {
    for (;;) {
      m._dvx_step(256);
      const step = answer(m);
      progress(`Testing and restoring: ${grouped(step.bytes)} of ${plural(step.total, "byte")}`,
        step.bytes, step.total);
      if (step.done) break;
      await nextFrame();
    }
    m._dvx_report();
    report = answer(m);
    $("busy").hidden = true;
    showReport(report);
    setState("tested");
  }

  function rangesText(ranges) {
    return ranges.map(([begin, end]) => `${grouped(begin)} to ${grouped(end - 1)}`).join(", ");
  }

  // "2,000 of 5,000 bytes lost: bytes 1,000 to 2,999"
  function statusWords(f) {
    const lostBytes = f.lost.reduce((n, [b, e]) => n + e - b, 0);
    const words = [];
    if (f.status === "partial") {
      words.push(`only the first ${grouped(f.placed)} of ${plural(f.size, "byte")} could be restored`);
    } else if (f.status === "lost") {
      words.push("nothing of it could be restored");
    } else if (lostBytes > 0) {
      words.push(`${grouped(lostBytes)} of ${plural(f.size, "byte")} lost: bytes ${rangesText(f.lost)}`);
    }
    if (f.suspect.length > 0) words.push(`read with a data error: bytes ${rangesText(f.suspect)}`);
    if (f.tooLarge) words.push("too large to hold in the page");
    return words.join("; ");
  }

  // The file as a bar: green restored, red lost, amber suspect.
  function bar(f) {
    const div = document.createElement("div");
    div.className = "bar";
    div.title = statusWords(f);
    const size = Math.max(f.size, 1);
    const add = (kind, begin, end) => {
      const span = document.createElement("span");
      span.className = kind;
      span.style.left = `${(100 * begin) / size}%`;
      span.style.width = `${(100 * (end - begin)) / size}%`;
      div.append(span);
    };
    for (const [b, e] of f.lost) add("lost", b, e);
    for (const [b, e] of f.suspect) add("suspect", b, e);
    return div;
  }

  const STATUS_WORD = { ok: "ok", damaged: "damaged", partial: "partial", lost: "lost",
    suspect: "suspect" };

  function showReport(rep) {
    const rows = $("files").tBodies[0].rows;
    const counts = {};
    rep.files.forEach((f, index) => {
      counts[f.status] = (counts[f.status] || 0) + 1;
      const row = rows[index];
      row.dataset.status = f.status;
      const test = row.cells[4];
      test.replaceChildren();
      const word = document.createElement("span");
      word.className = `status status-${f.status}`;
      word.textContent = STATUS_WORD[f.status] || f.status;
      test.append(word);
      if (f.status !== "ok") {
        const words = document.createElement("div");
        words.className = "words";
        words.textContent = statusWords(f);
        test.append(words, bar(f));
      }
      const save = row.cells[5];
      save.replaceChildren();
      if (f.held) {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = "Save";
        b.addEventListener("click", () => saveFile(index));
        save.append(b);
      }
    });
    const order = ["ok", "damaged", "partial", "lost", "suspect"];
    const parts = order.filter((s) => counts[s]).map((s) => `${counts[s]} ${s}`);
    if (rep.ok) {
      say(`Test: every file is whole (${plural(rep.files.length, "file")} checked: every packed ` +
        "block decoded to its length, every length fits the directory).", "info");
    } else {
      say(`Test: the set is damaged: ${parts.join(", ")}.`, "error");
      // A missing volume the listing stopped at has been named already.
      const named = listing.stop?.fault === "missing-volume" ? listing.stop.volume : 0;
      const others = rep.volumes.filter((v) => v.status !== "present" && v.number !== named);
      for (const v of others) say(`Volume ${v.number}: ${v.status}.`, "warning");
    }
    const damaged = rep.files.some((f) => f.held && !["ok", "suspect"].includes(f.status));
    $("with-damaged-label").hidden = !damaged;
    $("downloads").hidden = !rep.files.some((f) => f.held);
  }

  // ---- Downloads ----------------------------------------------------------

  // A name from the set as a file name: plain DOS names pass unchanged;
  // nothing that could name a folder gets through.
  function safeName(name) {
    const cleaned = name.replace(/[\x00-\x1f\x7f/\\:]/g, "_");
    return cleaned === "" || cleaned === "." || cleaned === ".." ? `_${cleaned}` : cleaned;
  }

  function save(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function saveFile(index) {
    const m = await modulePromise;
    save(safeName(listing.files[index].name), fileBytes(m, index));
  }

  async function saveZip() {
    const m = await modulePromise;
    const withDamaged = $("with-damaged").checked;
    const files = [];
    report.files.forEach((f, index) => {
      const whole = f.status === "ok" || f.status === "suspect";
      if (!f.held || (!whole && !withDamaged)) return;
      const entry = listing.files[index];
      files.push({ name: safeName(entry.name), bytes: fileBytes(m, index), time: entry.time,
        date: entry.dosDate });
    });
    save(`${safeName(listing.set)}.zip`, DvxZip.write(files));
  }

  // ---- Wiring -------------------------------------------------------------

  function clearSet() {
    $("messages").replaceChildren();
    $("listing").hidden = true;
    $("downloads").hidden = true;
    $("set-choice").hidden = true;
    $("files").tBodies[0].replaceChildren();
    listing = null;
    report = null;
  }

  const drop = $("drop");
  drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    takeFiles([...e.dataTransfer.files]);
  });
  $("choose").addEventListener("change", (e) => {
    takeFiles([...e.target.files]);
    e.target.value = "";
  });
  $("clear").addEventListener("click", () => {
    if (working) return;
    dropped = new Map();
    clearSet();
    $("clear").hidden = true;
    setState("idle");
  });
  $("download-zip").addEventListener("click", saveZip);
  modulePromise.then(
    () => setState("idle"),
    (error) => say(`The page cannot start its reader: ${error}`, "error"));
})();
