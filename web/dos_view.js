// The "Restore as on DOS" view: dvx itself (the dvx module, DvxDosModule)
// runs in the page. Its 80 x 25 cells are drawn here with their 16 colours,
// the keys typed on the screen go to it, its tones are played as a square
// wave, the volumes dropped are the disks in drive A: and drive C: is a
// folder in the module's memory whose files come back as one zip when dvx
// has ended. A new module is made for every run: dvx keeps a process's
// state. app.js offers the view a set once it is found (DvxDos.offer).
"use strict";

const DvxDos = (() => {
  const COLUMNS = 80;
  const ROWS = 25;
  // What the module's host files say of a key (keyboard_web.cpp).
  const NO_KEY = -1;
  const INPUT_ENDED = -2;
  const SCAN_UNIT = 0x200000;
  const DRIVE_A = "/A";
  const MEDIA = "/media";
  const DRIVE_C = "/C";
  const EXIT_WORDS = { 0: "completed", 1: "aborted", 3: "ended on a run-time fault",
    4: "stopped (no more keys)", 255: "broken off (a break typed)" };

  // PC scan codes of the keys that give no character.
  const SCAN_CODES = { F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67,
    F10: 68, F11: 133, F12: 134, Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75,
    ArrowRight: 77, End: 79, ArrowDown: 80, PageDown: 81, Insert: 82, Delete: 83 };
  const CONTROL_KEYS = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

  const $ = (id) => document.getElementById(id);

  // ---- The screen ---------------------------------------------------------

  // One row's cells as spans of one attribute each: fN the foreground, bN
  // the background (style.css holds the 16 colours).
  function rowElement(glyphs, attributes, row, cursor) {
    const div = document.createElement("div");
    let run = "";
    let runAttribute = -1;
    const flush = () => {
      if (run === "") return;
      const span = document.createElement("span");
      span.className = `f${runAttribute & 15} b${runAttribute >> 4}`;
      span.textContent = run;
      div.append(span);
      run = "";
    };
    for (let column = 0; column < COLUMNS; column++) {
      const at = row * COLUMNS + column;
      const attribute = attributes[at];
      const glyph = String.fromCharCode(glyphs[at] || 0x20);
      if (cursor && cursor.visible && cursor.row === row && cursor.column === column) {
        flush();
        const span = document.createElement("span");
        span.className = `f${attribute & 15} b${attribute >> 4} cursor`;
        span.textContent = glyph;
        div.append(span);
        continue;
      }
      if (attribute !== runAttribute) flush();
      runAttribute = attribute;
      run += glyph;
    }
    flush();
    return div;
  }

  function drawScreen(glyphs, attributes, cursor) {
    const rows = [];
    for (let row = 0; row < ROWS; row++) rows.push(rowElement(glyphs, attributes, row, cursor));
    $("dos-screen").replaceChildren(...rows);
  }

  function blankScreen() {
    drawScreen(new Uint16Array(COLUMNS * ROWS).fill(0x20), new Uint8Array(COLUMNS * ROWS).fill(7), null);
  }

  // ---- Keys ---------------------------------------------------------------

  // Ctrl-C and Ctrl-Break: a break, as on a terminal, rather than a key.
  const isBreak = (e) => e.key === "Cancel" || (e.ctrlKey && !e.altKey && /^c$/i.test(e.key));

  // A key as the module takes it, or null for one dvx has no use for (left
  // to the browser).
  function pageKey(e) {
    if (e.metaKey || e.altKey) return null;
    if (e.key in CONTROL_KEYS) return CONTROL_KEYS[e.key];
    if (e.key in SCAN_CODES) return SCAN_CODES[e.key] * SCAN_UNIT;
    if (e.ctrlKey) return /^[a-z]$/i.test(e.key) ? e.key.toUpperCase().charCodeAt(0) & 31 : null;
    if ([...e.key].length === 1) return e.key.codePointAt(0);
    return null;
  }

  // ---- Sound --------------------------------------------------------------

  // The speaker as a square wave. The audio starts with the run (a click,
  // which a browser asks for before a page may make sound).
  function makeSpeaker() {
    let audio = null;
    let oscillator = null;
    const played = [];
    try {
      audio = new AudioContext();
    } catch {
      audio = null;
    }
    function stop() {
      if (oscillator) oscillator.stop();
      oscillator = null;
    }
    return {
      played,
      tone(hz) {
        if (hz === 0) return stop();
        played.push(hz);
        $("dos-screen").dataset.tones = played.join(" ");
        if (!audio || !$("dos-sound").checked) return;
        if (!oscillator) {
          const gain = audio.createGain();
          gain.gain.value = 0.05;
          gain.connect(audio.destination);
          oscillator = audio.createOscillator();
          oscillator.type = "square";
          oscillator.connect(gain);
          oscillator.start();
        }
        oscillator.frequency.value = hz;
      },
      close() {
        stop();
        if (audio) audio.close();
      },
    };
  }

  // ---- The drives ---------------------------------------------------------

  const baseName = (name) => name.slice(name.lastIndexOf("/") + 1);
  // A dropped name as a host file name in the module's memory: no folder,
  // no ":" (it separates the media of a drive setting).
  const hostName = (name) => baseName(name).replace(/[\x00-\x1f:]/g, "_") || "_";

  // What drive A: holds for set `offer`: its volume files in a folder, or
  // its floppy images as a list of disks (disk N the image of volume N),
  // with every ddrescue mapfile dropped beside them. Returns the drive
  // setting and the files to write, or an error.
  function driveA(offer) {
    const volumes = offer.volumes.filter((v) => v.label);
    const onImages = volumes.filter((v) => v.label.includes(":"));
    const files = [];
    if (onImages.length === 0) {
      for (const v of volumes) {
        const name = [...offer.files.keys()].find((n) => baseName(n) === v.label);
        if (name) files.push({ path: `${DRIVE_A}/${hostName(name)}`, bytes: offer.files.get(name) });
      }
      return { setting: DRIVE_A, files };
    }
    if (onImages.length !== volumes.length) {
      return { error: "the volumes are partly files and partly on disk images; drop them one way" };
    }
    const imageOf = (v) => v.label.slice(0, v.label.lastIndexOf(":"));
    const images = [...new Set(onImages.map(imageOf))];
    for (const name of images) files.push({ path: `${MEDIA}/${hostName(name)}`, bytes: offer.files.get(name) });
    for (const [name, bytes] of offer.files) {
      if (/\.map$/i.test(name)) files.push({ path: `${MEDIA}/${hostName(name)}`, bytes });
    }
    const highest = Math.max(...onImages.map((v) => v.number));
    const disks = [];
    for (let n = 1; n <= highest; n++) {
      const v = onImages.find((x) => x.number === n) ?? onImages[0];
      disks.push(`${MEDIA}/${hostName(imageOf(v))}`);
    }
    return { setting: disks.join(":"), files };
  }

  // ---- The restored files -------------------------------------------------

  // A modification time as the DOS date and time a zip entry holds (local
  // time, as dvx made the time from the archived stamp).
  function dosStamp(when) {
    const year = Math.max(when.getFullYear(), 1980);
    return {
      date: ((year - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate(),
      time: (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1),
    };
  }

  // Every file on drive C:, with its folders, for the zip.
  function filesOfC(fs, folder = DRIVE_C, prefix = "") {
    const out = [];
    for (const name of fs.readdir(folder).sort()) {
      if (name === "." || name === "..") continue;
      const path = `${folder}/${name}`;
      const stat = fs.stat(path);
      if (fs.isDir(stat.mode)) {
        out.push(...filesOfC(fs, path, `${prefix}${name}/`));
      } else if (fs.isFile(stat.mode)) {
        out.push({ name: prefix + name, bytes: fs.readFile(path), ...dosStamp(stat.mtime) });
      }
    }
    return out;
  }

  // ---- A run --------------------------------------------------------------

  let offered = null;
  let run = null; // the run going on: { keys, ended }
  let restored = [];

  function status(text) {
    $("dos-status").textContent = text;
  }

  // The command line as main() gets it, in the module's memory.
  function argv(m, args) {
    const encoder = new TextEncoder();
    const at = m._malloc(4 * (args.length + 1));
    args.forEach((arg, i) => {
      const bytes = encoder.encode(arg);
      const p = m._malloc(bytes.length + 1);
      m.HEAPU8.set(bytes, p);
      m.HEAPU8[p + bytes.length] = 0;
      m.HEAPU32[(at >> 2) + i] = p;
    });
    m.HEAPU32[(at >> 2) + args.length] = 0;
    return at;
  }

  function setRunning(running) {
    $("dos-run").disabled = running;
    $("dos-stop").hidden = !running;
    $("dos-args").disabled = running;
    document.body.dataset.dos = running ? "running" : "ended";
  }

  async function start() {
    if (run || !offered) return;
    const drive = driveA(offered);
    if (drive.error) {
      status(`dvx cannot run on this set: ${drive.error}.`);
      return;
    }
    const args = ["DVX", ...$("dos-args").value.trim().split(/\s+/).filter((a) => a !== "")];
    const keys = [];
    const speaker = makeSpeaker();
    // What dvx writes to standard output and error, outside its screen (the
    // host's hints at the end, the answer to --help).
    const hostLines = [];
    run = { keys, ended: false, breakTyped: false };
    restored = [];
    $("dos-downloads").hidden = true;
    $("dos-host-output").hidden = true;
    $("dos-screen").dataset.tones = "";
    setRunning(true);
    status("dvx is running: type on the screen.");
    $("dos-screen").focus();
    const dvxPage = {
      show: (glyphs, attributes, column, row, visible) =>
        drawScreen(glyphs, attributes, { column, row, visible }),
      peekKey: () => (keys.length > 0 ? keys[0] : run.ended ? INPUT_ENDED : NO_KEY),
      takeKey: () => {
        if (keys.length > 0) return keys.shift();
        // dvx waits for a key (a look that finds none is made only then).
        if (!run.ended) document.body.dataset.dosWaiting = "key";
        return run.ended ? INPUT_ENDED : NO_KEY;
      },
      takeBreak: () => {
        const typed = run.breakTyped;
        run.breakTyped = false;
        return typed;
      },
      tone: (hz) => speaker.tone(hz),
    };
    let code = null;
    let m = null;
    try {
      m = await DvxDosModule({
        dvxPage,
        print: (line) => hostLines.push(line),
        printErr: (line) => hostLines.push(line),
        preRun: [(module) => {
          for (const folder of [DRIVE_A, MEDIA, DRIVE_C]) module.FS.mkdir(folder);
          for (const f of drive.files) module.FS.writeFile(f.path, f.bytes);
          module.ENV.DVX_DRIVE_A = drive.setting;
          module.ENV.DVX_DRIVE_C = DRIVE_C;
        }],
      });
      code = await m.ccall("main", "number", ["number", "number"], [args.length, argv(m, args)],
        { async: true });
    } catch (e) {
      if (typeof e?.status === "number") {
        code = e.status;
      } else {
        status(`dvx stopped with an error: ${e}`);
      }
    }
    speaker.close();
    if (code !== null) {
      const words = EXIT_WORDS[code] ?? "ended";
      status(`dvx ${words} (exit code ${code}).`);
      restored = m ? filesOfC(m.FS) : [];
    }
    $("dos-host-output").textContent = hostLines.join("\n");
    $("dos-host-output").hidden = hostLines.length === 0;
    $("dos-downloads").hidden = restored.length === 0;
    $("dos-screen").dataset.exit = code ?? "error";
    run = null;
    delete document.body.dataset.dosWaiting;
    setRunning(false);
  }

  function saveZip() {
    const name = `${offered ? offered.set : "DVX"}-dos.zip`;
    const url = URL.createObjectURL(new Blob([DvxZip.write(restored)], { type: "application/zip" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- Wiring -------------------------------------------------------------

  $("dos-screen").addEventListener("keydown", (e) => {
    if (!run) return;
    if (isBreak(e)) {
      e.preventDefault();
      run.breakTyped = true;
      return;
    }
    const key = pageKey(e);
    if (key === null) return;
    e.preventDefault();
    run.keys.push(key);
    delete document.body.dataset.dosWaiting;
  });
  $("dos-run").addEventListener("click", start);
  $("dos-args").addEventListener("keydown", (e) => {
    if (e.key === "Enter") start();
  });
  $("dos-stop").addEventListener("click", () => {
    if (run) run.ended = true;
  });
  $("dos-download-zip").addEventListener("click", saveZip);
  blankScreen();

  return {
    // The set found (name, volumes as the listing gives them) and the files
    // dropped (name -> bytes); null: none.
    offer(set) {
      offered = set;
      if (set) $("dos-args").value = `A:${set.set} C:\\RESTORED`;
    },
    running: () => run !== null,
  };
})();
