// Runs before anything is painted: what the first paint would show.
window.firstPaint = {
  theme: document.documentElement.getAttribute("data-theme"),
  background: getComputedStyle(document.documentElement).backgroundColor,
};

// A page that never finishes (a script that does not load or parse) still
// ends the run, as a failure.
setTimeout(() => {
  window.webkit.messageHandlers.corvane.postMessage({
    cmd: "ui_selftest_report",
    args: { result: { failures: ["the check did not finish"], ok: false } },
  });
}, 30000);
