// The page's first script, kept small: the window paints what the page already holds (the main
// window's login screen, drawn when the page was built) before the interface's code is fetched
// and run, since WebKit holds the first paint back while a page's scripts are still running.
import "./styles/globals.css";

let started = false;
function start() {
  if (started) return;
  started = true;
  void import("./main");
}

if (document.visibilityState === "visible") {
  // After the frame that paints the page; the timer starts a page that gets no frame all the same.
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 200);
} else {
  start();
}
