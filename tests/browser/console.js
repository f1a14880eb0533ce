// The web console in Debian's Chromium, driven through the DevTools
// protocol as a person would use it: sign in with the printed link, open the
// runs, a run, search a loan, its account and its chart; settle a dry run,
// then for real; replace, revert, close; a refused action; the Spanish page.
// Every page's screenshot is kept in WORKDIR; any console message, page
// error, or a run of the script planted in the data fails the test.
//   node console.js LINK WORKDIR
"use strict";
const puppeteer = require("puppeteer-core");

const [link, dir] = process.argv.slice(2);
const base = new URL(link).origin;
const problems = [];

function check(condition, what) {
  if (!condition) throw new Error(what);
}

async function main() {
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium", headless: true, args,
    userDataDir: `${dir}/profile`, defaultViewport: { width: 1100, height: 900 },
  });
  try {
    const page = await browser.newPage();
    page.on("console", (m) => problems.push(`console ${m.type()}: ${m.text()}`));
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("dialog", async (d) => { problems.push(`dialog: ${d.message()}`); await d.dismiss(); });
    let shots = 0;
    // A page that is still being laid out has no size yet: taken again.
    const shot = async (name) => {
      const path = `${dir}/${String(++shots).padStart(2, "0")}-${name}.png`;
      for (let tries = 1; ; ++tries) {
        try {
          await page.waitForFunction(() => document.readyState === "complete");
          await page.screenshot({ path, fullPage: true });
          return;
        } catch (e) {
          if (tries === 5) throw e;
          await new Promise((done) => setTimeout(done, 300));
        }
      }
    };
    const heading = async () => page.$eval("h1", (h) => h.textContent);
    const planted = async () => page.evaluate(() => window.planted === undefined);
    const go = async (path) => {
      const answer = await page.goto(base + path, { waitUntil: "load" });
      return answer.status();
    };
    const submit = async (selector) => {
      await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click(selector)]);
    };
    // An action's page follows it until it ended.
    const ended = async () => {
      await page.waitForFunction(
        () => document.readyState === "complete" && document.querySelector("pre.said") &&
          !document.querySelector("[data-running]"), { timeout: 60000 });
      return page.$eval("pre.said", (p) => p.textContent);
    };

    await page.goto(link, { waitUntil: "load" });
    check((await heading()) === "Runs", "the sign-in link leads to the runs");
    await shot("runs");
    await go("/run?id=1");
    check((await heading()) === "Run 1", "run 1 opens");
    check(await planted(), "the script planted in the data ran on the run's page");
    check((await page.$$("table.entries tbody tr")).length === 19, "run 1 shows its 19 entries");
    await shot("run");
    // The planted employee id shows as its text.
    const cells = await page.$$eval("table.entries td", (t) => t.map((c) => c.textContent));
    check(cells.some((c) => c.includes("<script>")), "the planted id shows as text");

    await page.select("form.search select", "loan");
    await page.type("form.search input[name=q]", "1003");
    await submit("form.search button");
    const loans = await page.$$eval("table.entries tbody tr td:first-child", (t) => t.map((c) => c.textContent));
    check(loans.length === 4 && loans.every((l) => l === "1003"), `the search finds loan 1003's entries: ${loans}`);
    await submit("table.entries tbody tr td:first-child a");
    check((await heading()) === "Loan 1003", "the loan's page opens");
    await submit("table.results a[href*='#account']");
    const account = await page.$eval("pre.account", (p) => p.textContent);
    check(account.startsWith("Loan 1003, employee E-0103"), `the account: ${account.slice(0, 80)}`);
    await shot("account");
    await go("/schedule?loan=1003");
    check((await page.$$("figure.chart svg rect")).length > 10, "the schedule's chart is drawn");
    await shot("schedule");

    // The month-end of the next period: a dry run, then for real.
    await go("/actions");
    await page.type("form.filter input[name=period]", "2024-02");
    await submit("form.filter button");
    let said = await ended();
    check(said.includes("dry run: nothing was written"), `the dry run: ${said}`);
    await page.reload({ waitUntil: "load" });
    await shot("dry-run");
    await submit("form.action button");
    said = await ended();
    check(/ended \(exit code 0\)/.test(await page.content()), `the settle: ${said}`);
    await shot("settled");
    // Replace it, as a dry run first; revert the replacing run; close.
    await go("/actions");
    const forms = await page.$$("form.filter");
    await forms[1].$eval("input[name=period]", (i) => { i.value = "2024-02"; });
    await Promise.all([page.waitForNavigation(), forms[1].$eval("button", (b) => b.click())]);
    await ended();
    await submit("form.action button");
    said = await ended();
    check(/ended \(exit code 0\)/.test(await page.content()), `the replace: ${said}`);
    await go("/confirm?kind=revert&run=3");
    check((await page.content()).includes("Reverting run 3"), "the revert says what changes");
    await shot("confirm-revert");
    await submit("form.action button");
    await ended();
    check((await page.content()).includes("run 3 reverted"), "run 3 reverted");
    await go("/confirm?kind=close&period=2024-01");
    await submit("form.action button");
    await ended();
    check((await page.content()).includes("period 2024-01 closed"), "period 2024-01 closed");
    // Closing it again is the command's refusal, shown as it says it.
    await go("/confirm?kind=close&period=2024-01");
    await submit("form.action button");
    said = await ended();
    check(said.startsWith("duvak: ") && /exit code 1[0-9]/.test(await page.content()), `the refusal: ${said}`);
    await shot("refused");
    await go("/history?period=2024-01");
    check((await page.$$("table.actions tbody tr")).length === 2, "the history of 2024-01");

    // The Spanish page, by the switch.
    await go("/runs?lang=es");
    check((await heading()) === "Corridas", "the Spanish runs page");
    check((await page.$eval("html", (h) => h.lang)) === "es", "the page's language is Spanish");
    await shot("corridas");
    await go("/run?id=1");
    check(await planted(), "the script planted in the data ran on the Spanish page");
  } finally {
    await browser.close();
  }
  if (problems.length > 0) throw new Error(problems.join("\n"));
}

main().then(() => console.log("the console works in the browser"), (e) => {
  console.error(`FAIL: ${e.message}`);
  process.exit(1);
});
