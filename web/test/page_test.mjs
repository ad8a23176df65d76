// Drives the page (build/web/dvx.html, opened from a file) in the system's
// headless Chromium and checks what it shows and gives back against dvxtool
// and the original files. The sets and what dvxtool says of them are made
// beforehand by scripts/test-web.sh in WORK:
//   sample/            the repository's sample set; sample/files: dvxtool's extract
//   real/data          the original files; real/set: their set in 360K volumes,
//   real/images        the same files on 720K floppy images, real/set.zip
//   real/list.json     dvxtool list --json of real/set (sample/list.json likewise)
//   damaged/set        real/set without its second volume; damaged/test.json
//   mapped/            real/images with a ddrescue mapfile for the first; mapped.json
// node page_test.mjs PAGE WORK [SCREENSHOT]
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import puppeteer from "puppeteer-core";

const [pagePath, work, screenshot] = process.argv.slice(2);
const pageUrl = "file://" + path.resolve(pagePath);
const here = path.dirname(new URL(import.meta.url).pathname);

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log(`FAIL: ${what}`);
  }
}
const readJson = (file) => JSON.parse(fs.readFileSync(path.join(work, file), "utf8"));
const filesIn = (dir) => fs.readdirSync(path.join(work, dir)).sort().map((f) => path.join(work, dir, f));

const browser = await puppeteer.launch({
  executablePath: process.env.DVX_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
});

// Requests other than the page itself, and console errors (a refused
// request or a script error shows there), over every page opened.
const requests = [];
const consoleErrors = [];

async function openPage(name) {
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url() !== pageUrl) requests.push(`${name}: ${request.url()}`);
    request.continue();
  });
  page.on("console", (m) => m.type() === "error" && consoleErrors.push(`${name}: ${m.text()}`));
  page.on("pageerror", (e) => consoleErrors.push(`${name}: ${e}`));
  const downloads = fs.mkdtempSync(path.join(work, "downloads-"));
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === "idle", { timeout: 30000 });
  return { page, downloads };
}

async function settled(page) {
  await page.waitForFunction(
    () => ["tested", "no-set", "choose-set"].includes(document.body.dataset.state),
    { timeout: 300000 });
  return page.evaluate(() => document.body.dataset.state);
}

async function choose(page, files) {
  const input = await page.$("#choose");
  await input.uploadFile(...files);
  return settled(page);
}

// A drop as the browser makes it: a DataTransfer of files on the drop zone.
async function drop(page, files) {
  const given = files.map((f) => ({ name: path.basename(f), b64: fs.readFileSync(f).toString("base64") }));
  await page.evaluate((given) => {
    const dt = new DataTransfer();
    for (const f of given) {
      const bytes = Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0));
      dt.items.add(new File([bytes], f.name));
    }
    const zone = document.getElementById("drop");
    zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, given);
  return settled(page);
}

function rows(page) {
  return page.$$eval("#files tbody tr", (trs) => trs.map((tr) => ({
    name: tr.dataset.name,
    size: Number(tr.cells[1].textContent.replace(/,/g, "")),
    date: tr.cells[2].textContent,
    volume: tr.cells[3].textContent,
    status: tr.dataset.status,
    words: tr.querySelector(".words")?.textContent ?? "",
    bar: tr.querySelector(".bar") !== null,
    save: tr.querySelector("button") !== null,
  })));
}

const messages = (page) => page.$$eval("#messages p", (ps) => ps.map((p) => ({ kind: p.className, text: p.textContent })));

// The page's listing against dvxtool list --json.
function checkListing(what, shown, list) {
  check(shown.length === list.files.length, `${what}: ${shown.length} files listed, dvxtool lists ${list.files.length}`);
  list.files.forEach((f, i) => {
    const s = shown[i] ?? {};
    const date = f.date ? f.date.replace("T", " ") : "(no valid date)";
    check(s.name === f.name && s.size === f.size && s.date === date,
      `${what}: row ${i} is ${s.name} ${s.size} ${s.date}, dvxtool says ${f.name} ${f.size} ${date}`);
  });
}

async function download(downloads, name, click) {
  await click();
  const file = path.join(downloads, name);
  for (let i = 0; i < 600 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  check(fs.existsSync(file), `${name} was not downloaded`);
  return file;
}

function checkZip(what, zip, originals, names) {
  try {
    execFileSync("python3", [path.join(here, "zip_check.py"), zip, originals, ...names], { stdio: "pipe" });
  } catch (e) {
    check(false, `${what}: ${e.stdout}${e.stderr}`);
  }
}

async function sampleSetDropped() {
  const { page, downloads } = await openPage("sample");
  const list = readJson("sample/list.json");
  check(await drop(page, filesIn("sample/set").reverse()) === "tested", "sample: not tested");
  checkListing("sample", await rows(page), list);
  check((await rows(page)).every((r) => r.status === "ok"), "sample: a file is not ok");
  const zip = await download(downloads, "VX.zip", () => page.click("#download-zip"));
  checkZip("sample zip", zip, path.join(work, "sample/files"), list.files.map((f) => f.name));
  await page.close();
}

async function realSetChosen() {
  const { page, downloads } = await openPage("real");
  const list = readJson("real/list.json");
  const volumes = filesIn("real/set");
  const shuffled = [...volumes.slice(1), volumes[0]].reverse();
  check(await choose(page, shuffled) === "tested", "real: not tested");
  checkListing("real", await rows(page), list);
  check((await rows(page)).every((r) => r.status === "ok"), "real: a file is not ok");
  const volumesLine = await page.$eval("#volumes", (p) => p.textContent);
  check(volumesLine === `Volumes: ${volumes.map((_, i) => i + 1).join(", ")}`, `real: "${volumesLine}"`);
  const zip = await download(downloads, "REAL.zip", () => page.click("#download-zip"));
  checkZip("real zip", zip, path.join(work, "real/data"), list.files.map((f) => f.name));
  // One file on its own.
  const last = list.files.length - 1;
  const one = await download(downloads, list.files[last].name,
    () => page.click(`#files tbody tr[data-index="${last}"] button`));
  const original = filesIn("real/data").find((f) => path.basename(f).toUpperCase() === list.files[last].name);
  check(fs.readFileSync(one).equals(fs.readFileSync(original)), "real: the file saved alone differs");
  await page.close();
}

async function imagesAndZipChosen() {
  for (const [what, files] of [["images", filesIn("real/images")], ["zip", [path.join(work, "real/set.zip")]]]) {
    const { page, downloads } = await openPage(what);
    const list = readJson("real/list.json");
    check(await choose(page, files) === "tested", `${what}: not tested`);
    checkListing(what, await rows(page), list);
    check((await rows(page)).every((r) => r.status === "ok"), `${what}: a file is not ok`);
    const zip = await download(downloads, "REAL.zip", () => page.click("#download-zip"));
    checkZip(`${what} zip`, zip, path.join(work, "real/data"), list.files.map((f) => f.name));
    await page.close();
  }
}

// A damaged set shows each file's status as dvxtool test gives it, with
// words and a bar for every file not whole.
async function checkDamaged(what, files, json) {
  const { page } = await openPage(what);
  const test = readJson(json);
  check(await choose(page, files) === "tested", `${what}: not tested`);
  const shown = await rows(page);
  check(shown.length === test.files.length, `${what}: not every file listed`);
  test.files.forEach((f, i) => {
    const s = shown[i] ?? {};
    check(s.name === f.name && s.status === f.status,
      `${what}: ${s.name} is ${s.status}, dvxtool test says ${f.name} ${f.status}`);
    if (f.status !== "ok") check(s.bar && s.words !== "", `${what}: ${f.name} shows no bar or words`);
    const lost = f.lost.reduce((n, [b, e]) => n + e - b, 0);
    if (f.status === "damaged") {
      check(s.words.startsWith(`${lost.toLocaleString("en-US")} of `), `${what}: ${f.name} says "${s.words}"`);
    }
  });
  const said = await messages(page);
  check(said.some((m) => m.kind === "error" && m.text.startsWith("Test: the set is damaged")),
    `${what}: the test does not say the set is damaged`);
  return { page, said };
}

async function damagedSet() {
  const { page, said } = await checkDamaged("damaged", filesIn("damaged/set"), "damaged/test.json");
  check(said.some((m) => m.kind === "warning" && m.text.startsWith("Volume 2 is missing")),
    `damaged: no word of the missing volume in ${JSON.stringify(said)}`);
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  await page.close();
}

async function imagesWithMapfile() {
  const { page } = await checkDamaged("mapped", filesIn("mapped"), "mapped.json");
  await page.close();
}

async function notASet() {
  const { page } = await openPage("not a set");
  check(await drop(page, [path.join(work, "real/data/BASH.BIN")]) === "no-set",
    "not a set: the page did not say so");
  const said = await messages(page);
  check(said.some((m) => m.kind === "error" && m.text.startsWith("No archive set was found")),
    `not a set: ${JSON.stringify(said)}`);
  await page.close();
}

// A zip cut short beside the sample set: said to be unreadable, and the set
// is still read.
async function cutZipBesideASet() {
  const { page } = await openPage("cut zip");
  const cut = path.join(work, "cut.zip");
  fs.writeFileSync(cut, fs.readFileSync(path.join(work, "real/set.zip")).subarray(0, 5000));
  check(await drop(page, [cut, ...filesIn("sample/set")]) === "tested", "cut zip: the set was not tested");
  const said = await messages(page);
  check(said.some((m) => m.kind === "error" && m.text.startsWith("cut.zip: the zip cannot be read: ")),
    `cut zip: ${JSON.stringify(said)}`);
  check((await rows(page)).length === readJson("sample/list.json").files.length, "cut zip: the set is not listed");
  await page.close();
}

// Several sets among the files: the page asks which, and reads the one chosen.
async function twoSets() {
  const { page } = await openPage("two sets");
  check(await choose(page, [...filesIn("sample/set"), ...filesIn("real/set")]) === "choose-set",
    "two sets: the page did not ask which");
  const offered = await page.$$eval("#set-buttons button", (bs) => bs.map((b) => b.textContent));
  check(JSON.stringify([...offered].sort()) === '["REAL","VX"]', `two sets: offered ${offered}`);
  await page.click("#set-buttons button:nth-child(" + (offered.indexOf("VX") + 1) + ")");
  await page.waitForFunction(() => document.body.dataset.state === "tested", { timeout: 60000 });
  checkListing("two sets", await rows(page), readJson("sample/list.json"));
  await page.close();
}

const cases = { sampleSetDropped, realSetChosen, imagesAndZipChosen, damagedSet, imagesWithMapfile,
  notASet, cutZipBesideASet, twoSets };
for (const [name, run] of Object.entries(cases)) {
  const before = failures;
  try {
    await run();
  } catch (e) {
    check(false, `${name}: ${e.stack || e}`);
  }
  console.log(`${failures === before ? "ok  " : "FAIL"} ${name}`);
}
check(requests.length === 0, `the page made requests: ${requests.join(", ")}`);
check(consoleErrors.length === 0, `console errors: ${consoleErrors.join(" | ")}`);
await browser.close();
console.log(failures === 0 ? "page tests passed" : `${failures} page checks failed`);
process.exit(failures === 0 ? 0 : 1);
