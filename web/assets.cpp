/*
 * Holds the console's style sheet and script as raw string literals, which console.cpp sends for
 * /static/console.css and /static/console.js.
 */
#include "web/assets.hpp"

namespace duvak::web {

// The selectors match tags and classes written in console.cpp, such as dl.summary, p.refusal and
// td.number, so a class renamed there has to be renamed here too. The shared colours are the
// custom properties of :root.
const char* const kConsoleCss =
    R"css(:root { color-scheme: light; --line: #d0d4da; --ink: #1d2733; --mute: #5b6673; --accent: #1f5fa8; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, sans-serif; color: var(--ink); background: #f7f8fa; }
header { background: #1d2733; color: #fff; }
header nav { display: flex; gap: 1.2em; align-items: center; padding: .6em 1.2em; flex-wrap: wrap; }
header a { color: #fff; text-decoration: none; }
header .brand { font-weight: 700; letter-spacing: .04em; }
header .database { color: #b9c3cf; font-family: ui-monospace, monospace; font-size: 90%; }
header .languages { margin-left: auto; display: flex; gap: .6em; }
header form { margin: 0; display: flex; gap: .5em; align-items: center; }
main { padding: 1em 1.5em 3em; max-width: 75em; }
h1 { font-size: 1.5em; margin: .4em 0 .6em; }
h2 { font-size: 1.15em; margin: 1.4em 0 .5em; }
table { border-collapse: collapse; background: #fff; border: 1px solid var(--line); }
th, td { padding: .3em .7em; border-bottom: 1px solid var(--line); text-align: left; }
th { background: #eef1f4; font-weight: 600; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
a { color: var(--accent); }
form.filter, form.search, form.sign-in { display: flex; gap: .8em; align-items: end; margin: 0 0 1em; flex-wrap: wrap; }
form.sign-in { flex-direction: column; align-items: start; }
input, select, button { font: inherit; padding: .25em .5em; }
button { background: var(--accent); color: #fff; border: 0; border-radius: 3px; padding: .35em .9em; cursor: pointer; }
dl.summary { display: grid; grid-template-columns: max-content auto; gap: .2em 1.2em; }
dl.summary dt { color: var(--mute); }
dl.summary dd { margin: 0; }
p.refusal { background: #fdecea; border-left: 4px solid #b3261e; padding: .6em 1em; }
p.pages a { margin-right: 1em; }
pre { background: #fff; border: 1px solid var(--line); padding: .7em 1em; overflow-x: auto; }
p.note { color: var(--mute); }
figure.chart { margin: 0 0 1em; }
figure.chart svg { max-width: 100%; height: auto; }
)css";

// The marker data-running is written by action_summary only while the action runs. The page
// therefore reloads itself 700 ms after each load, and the first load after the command has ended
// lacks the marker and stops the cycle. It has to be a served file, since the console's security
// policy allows no inline script.
const char* const kConsoleJs = R"js("use strict";
// The pages work without this script; it only adds comforts.
document.documentElement.classList.add("scripted");
// An action's page follows it while it runs.
if (document.querySelector("[data-running]")) {
  setTimeout(function () { location.reload(); }, 700);
}
)js";

}  // namespace duvak::web
