// The page's module under node, without a browser: the sets scripts/test-web.sh
// made (see page_test.mjs) read back byte for byte, a damaged one reported
// as dvxtool test reports it, and hostile files taken calmly.
// node module_test.mjs MODULE WORK
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const [modulePath, work] = process.argv.slice(2);
const DvxModule = createRequire(import.meta.url)(path.resolve(modulePath));
const m = await DvxModule();
const encoder = new TextEncoder();
const decoder = new TextDecoder();

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log(`FAIL: ${what}`);
  }
}

function withBytes(bytes, use) {
  const at = m._dvx_alloc(bytes.length);
  m.HEAPU8.set(bytes, at);
  try {
    return use(at, bytes.length);
  } finally {
    m._dvx_free(at);
  }
}
function answer() {
  const at = m._dvx_answer();
  return JSON.parse(decoder.decode(m.HEAPU8.subarray(at, at + m._dvx_answer_length())));
}
function find(files) {
  for (const [name, bytes] of files) {
    withBytes(encoder.encode(name), (n, nl) => withBytes(bytes, (at, l) => m._dvx_add_file(n, nl, at, l)));
  }
  m._dvx_find();
  return answer();
}
// Opens the set, walks it to the end and gives the listing and the report.
function run(setName) {
  withBytes(encoder.encode(setName), (at, l) => m._dvx_open(at, l));
  const listing = answer();
  if (!listing.ok) return { listing };
  let steps = 0;
  do {
    m._dvx_step(64);
    steps++;
  } while (!answer().done && steps < 100000);
  m._dvx_report();
  return { listing, report: answer() };
}
const fileBytes = (i) => m.HEAPU8.slice(m._dvx_file_bytes(i), m._dvx_file_bytes(i) + m._dvx_file_length(i));
const dirFiles = (dir) => fs.readdirSync(path.join(work, dir)).sort()
  .map((f) => [f, new Uint8Array(fs.readFileSync(path.join(work, dir, f)))]);
const original = (name) => {
  const data = path.join(work, "real/data");
  return fs.readFileSync(path.join(data, fs.readdirSync(data).find((f) => f.toUpperCase() === name)));
};

function wholeSet(what, files) {
  const found = find(files);
  check(JSON.stringify(found.sets) === '["REAL"]', `${what}: sets ${JSON.stringify(found.sets)}`);
  const { listing, report } = run("REAL");
  check(listing.ok && report?.ok, `${what}: not ok: ${JSON.stringify(listing.stop ?? listing.error)}`);
  listing.files.forEach((f, i) => {
    check(Buffer.from(fileBytes(i)).equals(original(f.name)), `${what}: ${f.name} differs`);
  });
}

wholeSet("volumes", dirFiles("real/set").reverse());
wholeSet("images", dirFiles("real/images"));

// Damaged sets: the statuses and ranges dvxtool test gives. A set without
// its second volume; the set on two images, the first with sectors its
// ddrescue mapfile calls unreadable.
for (const [what, files, json] of [["damaged", dirFiles("damaged/set"), "damaged/test.json"],
  ["mapped", dirFiles("mapped"), "mapped.json"]]) {
  const expected = JSON.parse(fs.readFileSync(path.join(work, json), "utf8"));
  find(files);
  const { report } = run("REAL");
  check(report && !report.ok, `${what}: reported ok`);
  expected.files.forEach((f, i) => {
    const got = report?.files[i] ?? {};
    const ranges = (x) => JSON.stringify([x.lost, x.suspect]);
    check(got.status === f.status && ranges(got) === ranges(f),
      `${what}: ${f.name} ${got.status} ${ranges(got)}, dvxtool: ${f.status} ${ranges(f)}`);
  });
  check(expected.files.some((f) => f.status !== "ok"), `${what}: dvxtool finds no damage`);
  const states = report?.volumes.map((v) => v.status).join(" ");
  const dvxtoolStates = expected.volumes.map((v) => v.status).join(" ");
  check(states === dvxtoolStates, `${what}: volumes ${states}, dvxtool: ${dvxtoolStates}`);
}

// Hostile and stray files: each is said to be what it is, nothing breaks.
{
  const v01 = new Uint8Array(fs.readFileSync(path.join(work, "real/set/REAL.V01")));
  const image = dirFiles("real/images")[0][1];
  const cases = [
    { what: "random bytes named like a volume", name: "JUNK.V01", bytes: Uint8Array.from({ length: 5000 }, (_, i) => (i * 7919) % 251), kind: "volume" },
    { what: "an empty volume", name: "NONE.V01", bytes: new Uint8Array(0), kind: "volume" },
    { what: "a cut first volume", name: "CUT.V01", bytes: v01.slice(0, 30), kind: "volume" },
    { what: "a text file", name: "notes.txt", bytes: encoder.encode("hello\n"), kind: "not-a-set" },
    { what: "a cut floppy image", name: "cut.img", bytes: image.slice(0, 4096), kind: "image" },
    { what: "an ImageDisk header and nothing else", name: "bad.imd", bytes: encoder.encode("IMD 1.18: 01/01/2000 00:00:00\r\n\x1a"), kind: "damaged-image" },
    { what: "a mapfile alone", name: "disk.map", bytes: encoder.encode("0 +\n0 1000 +\n"), kind: "not-a-set" },
  ];
  for (const c of cases) {
    const found = find([[c.name, c.bytes]]);
    const note = found.notes.find((n) => n.name === c.name);
    check(note?.kind === c.kind, `${c.what}: taken for ${note?.kind} (${note?.text}), not ${c.kind}`);
    for (const name of found.sets) {
      const { listing, report } = run(name);
      check(listing.ok === false || report !== undefined, `${c.what}: the walk did not end`);
    }
  }
}

console.log(failures === 0 ? "module tests passed" : `${failures} module checks failed`);
process.exit(failures === 0 ? 0 : 1);
