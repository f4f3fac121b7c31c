// Min, median and max of delays in milliseconds, as one line of a benchmark's report.
export function delayStats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const ms = (x) => `${Math.round(x)} ms`;
  return `min ${ms(s[0])}, median ${ms(s[Math.floor((s.length - 1) / 2)])}, max ${ms(s[s.length - 1])} (${s.length})`;
}
