// The shell's bridge script (zshell/bridge.h): defines window.__zorvekIpc. Called with the bridge's
// script-message channel, the run key and the application's origin, in documents of that origin.
(channel, key, origin) => {
  if (window.__zorvekIpc) return;
  // Taken now: the page's own scripts may replace window.fetch later, and a <base> element must not
  // move the address of a held reply away from the application's origin.
  const fetchOwn = window.fetch.bind(window);
  const envelopeOf = (reply) => {
    const r = JSON.parse(reply);
    if (!('fetch' in r)) return r;
    return fetchOwn(origin + r.fetch, { cache: 'no-store' }).then((response) => {
      if (!response.ok) throw new Error(`the reply could not be fetched (${response.status})`);
      return response.json();
    });
  };
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const bytesOf = (v) => Array.from(v instanceof ArrayBuffer ? new Uint8Array(v)
    : new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
  // JSON.stringify writes a lone surrogate, which is no Unicode text, as an escape ("\ud800") that
  // the shell's JSON reader refuses; it goes as U+FFFD, as the web platform's own encoders send it.
  // Strings and keys are made well formed before they are written, in time linear in their length.
  const wellFormedKeys = (v) => {
    const entries = Object.entries(v);
    if (entries.every(([k]) => k.isWellFormed())) return v;
    return Object.fromEntries(entries.map(([k, x]) => [k.toWellFormed(), x]));
  };
  const wellFormed = (_, v) => {
    if (typeof v === 'string') return v.toWellFormed();
    return v && typeof v === 'object' && !Array.isArray(v) ? wellFormedKeys(v) : v;
  };
  const jsonOf = (call) => JSON.stringify(call, wellFormed);
  // The key comes first, so that the shell can refuse a message without reading the call.
  const invoke = (cmd, args = {}) => {
    const call = isBytes(args) ? { cmd, bytes: bytesOf(args) } : { cmd, args };
    return channel.postMessage(key + jsonOf(call)).then(envelopeOf).then((r) => {
      if ('err' in r) throw r.err;
      return r.ok;
    });
  };
  Object.defineProperty(window, '__zorvekIpc', { value: Object.freeze({ invoke }) });
}
