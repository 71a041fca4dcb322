// A click on a link that opens a new window (target "_blank", or Ctrl or Shift held) opens the
// address in the system's default handler when its protocol is one the opener takes; any other
// click is left to the webview.
(() => {
  const bridge = window.__KESTROVALE__;
  if (!bridge) return;
  const protocols = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node.tagName === "A");
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    if (!protocols.has(link.protocol)) return;
    event.preventDefault();
    bridge.invoke("plugin:opener|open_url", { url: link.href }).catch(() => {});
  });
})();
