// window.Notification backed by the notification plug-in. The permission is not asked of the
// plug-in at load: it reads "denied" until the page calls Notification.requestPermission().
(() => {
  const bridge = window.__KESTROVALE__;
  if (!bridge) return;
  let permission = "default";
  function Notification(title, options) {
    const request = Object.assign({}, options, { title: String(title) });
    bridge.invoke("plugin:notification|notify", { options: request }).catch(() => {});
  }
  Notification.requestPermission = () =>
    bridge.invoke("plugin:notification|request_permission").then((answer) => {
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      return permission;
    });
  // Read-only for the page: there is no setter.
  Object.defineProperty(Notification, "permission", { enumerable: true, get: () => permission });
  window.Notification = Notification;
  permission = "denied";
})();
