// How long the page's module takes to restore a set, for comparison with
// `dvxtool extract` on the same machine (a benchmark, not a test):
//   node web/test/extract_bench.mjs build/web/web/dvx_web.js FOLDER [RUNS]
// FOLDER holds the volume files of one set. Prints the best of RUNS runs
// (default 3) of: taking the files in and listing the set; testing and
// restoring it, the restored files copied out as the page copies them.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const [modulePath, folder, runs = "3"] = process.argv.slice(2);
const DvxModule = createRequire(import.meta.url)(path.resolve(modulePath));
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const volumes = fs.readdirSync(folder).sort().map((f) => [f, fs.readFileSync(path.join(folder, f))]);

async function once() {
  const m = await DvxModule();
  const withBytes = (bytes, use) => {
    const at = m._dvx_alloc(bytes.length);
    m.HEAPU8.set(bytes, at);
    try {
      return use(at, bytes.length);
    } finally {
      m._dvx_free(at);
    }
  };
  const answer = () => {
    const at = m._dvx_answer();
    return JSON.parse(decoder.decode(m.HEAPU8.subarray(at, at + m._dvx_answer_length())));
  };
  const start = performance.now();
  for (const [name, bytes] of volumes) {
    withBytes(encoder.encode(name), (n, nl) => withBytes(bytes, (at, l) => m._dvx_add_file(n, nl, at, l)));
  }
  m._dvx_find();
  const set = answer().sets[0];
  withBytes(encoder.encode(set), (at, l) => m._dvx_open(at, l));
  const listing = answer();
  const listed = performance.now();
  do m._dvx_step(256); while (!answer().done);
  m._dvx_report();
  const ok = answer().ok;
  let bytes = 0;
  listing.files.forEach((_, i) => {
    const at = m._dvx_file_bytes(i);
    bytes += m.HEAPU8.slice(at, at + m._dvx_file_length(i)).length;
  });
  return { ok, bytes, list: listed - start, restore: performance.now() - listed };
}

let best = null;
for (let i = 0; i < Number(runs); i++) {
  const r = await once();
  if (!best || r.list + r.restore < best.list + best.restore) best = r;
}
console.log(`set ok: ${best.ok}, ${best.bytes} bytes restored; files in and listed: ` +
  `${best.list.toFixed(0)} ms, tested and restored: ${best.restore.toFixed(0)} ms`);
