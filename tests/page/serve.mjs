// Serves shell/dist on 127.0.0.1 and, with --open, shows the podcast page in a Chromium app window.
import { spawn } from 'node:child_process';
import { startServer } from './harness.mjs';

const server = await startServer();
const url = `${server.url}/index.html`;
console.log(`Zorvek Podcast: ${url}`);
if (process.argv.includes('--open')) {
  const args = ['--no-first-run', '--disable-background-networking', `--app=${url}`, '--window-size=1440,900'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  const browser = spawn('/usr/bin/chromium', args, { stdio: 'ignore' });
  browser.on('exit', async (code) => {
    await server.close();
    process.exit(code ?? 0);
  });
}
