// window.alert hands its text to the dialog plug-in's native message box and returns at once,
// without waiting for the box to close. window.confirm stays the webview's own modal question.
(() => {
  const bridge = window.__KESTROVALE__;
  if (!bridge) return;
  window.alert = (message) => {
    const text = message === undefined ? "" : String(message);
    bridge.invoke("plugin:dialog|message", { message: text }).catch(() => {});
  };
})();
