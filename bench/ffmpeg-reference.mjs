// The reference for the enhancement benchmarks: ffmpeg doing comparable work on the same file, on
// one filter thread like the page (ffmpeg's default filter threading is slower on this machine).
import { execFileSync } from 'node:child_process';

export function ensureFfmpeg() {
  try {
    execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
  } catch {
    console.log('installing ffmpeg for the benchmark (apt-get) …');
    execFileSync('apt-get', ['install', '-y', '-q', 'ffmpeg'], { stdio: 'inherit' });
  }
}

// Equaliser, compressor, loudness meter, gain and limiter at strength 2, written as a 16-bit 48 kHz WAV.
const CHAIN = [
  'highpass=f=80:width_type=q:width=0.7',
  'equalizer=f=250:width_type=q:width=1:gain=-3',
  'equalizer=f=3200:width_type=q:width=0.9:gain=3.8',
  'highshelf=f=10000:gain=1',
  'acompressor=threshold=-26dB:ratio=4:knee=8:attack=6:release=180',
  'ebur128',
  'volume=3dB',
  'alimiter=limit=0.891:level=false',
].join(',');

// Runs the chain on `input` (mixed to one channel when `mono`); returns the seconds it took.
export function ffmpegSeconds(input, output, { mono }) {
  const t0 = process.hrtime.bigint();
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-filter_threads', '1', '-i', input, ...(mono ? ['-ac', '1'] : []),
    '-af', CHAIN, '-ar', '48000', '-c:a', 'pcm_s16le', output]);
  return Number(process.hrtime.bigint() - t0) / 1e9;
}
