// The run key as the application's own page holds it: the bridge script posts it in front of every
// call, so a page script that watches the channel can read it.
export function runKey(win) {
  return win.eval(`
    const proto = Object.getPrototypeOf(window.webkit.messageHandlers.zorvekIpc);
    const post = proto.postMessage;
    let seen = '';
    proto.postMessage = function (text) { seen = text; return post.call(this, text); };
    try { await window.__zorvekIpc.invoke('plugin:app|name', {}); } finally { proto.postMessage = post; }
    return seen.slice(0, 32);`);
}
