// A real MCP client (the protocol's own SDK) starts tavra-mcp over stdio and reads the
// history of a real Tavra running in the test's X session, answering Tavra's approval
// question with xdotool as a user would.
//
// Run inside scripts/x11-session.sh with TAVRA_PROGRAM_DIR set to the built programs' folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const programs = process.env.TAVRA_PROGRAM_DIR;
const scratch = mkdtempSync(join(tmpdir(), 'tavra-mcp-e2e-'));
const dataDir = join(scratch, 'data');
const configHome = join(scratch, 'config');
const requestOptions = { timeout: 20_000 };
const secret = 'AKIAIOSFODNN7EXAMPLQ';
let tavra;
const clients = []; // closed at the end even when a test fails, so their programs end

async function waitFor(what, check, seconds = 15) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const copiers = []; // xclip serving a copy until the next one takes the clipboard over

// Copies the text as another application does, and waits until Tavra has read it: xclip, kept
// in the foreground, numbers the requests for the text, and waits for the second once the first is
// answered.
async function copy(text) {
  const xclip = spawn('xclip', ['-verbose', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'pipe'] });
  copiers.push(xclip);
  let said = '';
  xclip.stderr.on('data', (chunk) => { said += chunk; });
  xclip.stdin.end(text);
  await waitFor(`Tavra to read "${text}"`, () => said.includes('Waiting for selection request number 2'));
}

async function connect(name) {
  const client = new Client({ name: 'tavra-e2e', version: '1.0.0' });
  // The SDK passes only a few variables of its own on; the rest goes in `env`.
  const transport = new StdioClientTransport({
    command: join(programs, 'tavra-mcp'),
    env: { ORVEL_DATA_DIR: dataDir, MCP_CLIENT_NAME: name, PATH: process.env.PATH, HOME: process.env.HOME },
  });
  await client.connect(transport, requestOptions);
  return client;
}

function textOf(result) {
  return result.content.map((part) => part.text).join('');
}

function visibleTavraWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tavra$']).toString().trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

// Answers Tavra's question (the newest window titled "Tavra") with keys typed into it, then
// waits until it is gone.
async function answerPrompt(keys) {
  let window = '';
  await waitFor('the approval question', () => {
    window = visibleTavraWindows().at(-1) ?? '';
    return window !== '';
  });
  execFileSync('xdotool', ['windowactivate', '--sync', window]);
  execFileSync('xdotool', ['key', ...keys]);
  await waitFor('the question to close', () => !visibleTavraWindows().includes(window));
}

before(async () => {
  mkdirSync(join(configHome, 'Tavra'), { recursive: true });
  writeFileSync(join(configHome, 'Tavra', 'com.velmorecraft.tavra.json'), JSON.stringify({ mcpEnabled: true }));
  const env = { ...process.env, ORVEL_DATA_DIR: dataDir, XDG_CONFIG_HOME: configHome };
  execFileSync(join(programs, 'tavra'), ['--seed-demo'], { env });
  tavra = spawn(join(programs, 'tavra'), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  tavra.stderr.on('data', (chunk) => { log += chunk; });
  await waitFor('the bridge socket', () => existsSync(join(dataDir, 'bridge.sock')));
  // What is on the clipboard before capture runs is never taken in.
  await waitFor('capture to run', () => log.includes('capture running'));
  await copy('quarterly report draft for the board');
  await copy(`xyzzy credentials ${secret}`);
});

after(async () => {
  await Promise.allSettled(clients.map((client) => client.close()));
  if (tavra && tavra.exitCode === null) tavra.kill('SIGKILL');
  for (const xclip of copiers) if (xclip.exitCode === null) xclip.kill();
  rmSync(scratch, { recursive: true, force: true });
});

test('tools, approval for an hour, search and get, secrets withheld, a second tool asked again', async () => {
  const first = await connect('Editor one');
  clients.push(first);
  const tools = await first.listTools(undefined, requestOptions);
  assert.deepEqual(tools.tools.map((tool) => tool.name), ['search_history', 'get_item']);

  const searching = first.callTool({ name: 'search_history', arguments: { query: 'quarterly' } }, undefined, requestOptions);
  await answerPrompt(['Tab', 'space']); // from "Allow Once" to "Allow for 1 Hour"
  const found = textOf(await searching);
  assert.match(found, /^\[\d+\] text · .+\nquarterly report draft for the board/);

  // The hour is in force: no question this time.
  const id = Number(found.match(/^\[(\d+)\]/)[1]);
  const item = await first.callTool({ name: 'get_item', arguments: { id } }, undefined, requestOptions);
  assert.equal(textOf(item), 'quarterly report draft for the board');
  const hidden = await first.callTool({ name: 'search_history', arguments: { query: 'xyzzy' } }, undefined, requestOptions);
  assert.equal(textOf(hidden), 'Nothing matches.');
  assert.ok(!textOf(hidden).includes(secret));
  await first.close();

  // Another process running the same program is asked again.
  const second = await connect('Editor two');
  clients.push(second);
  const denied = second.callTool({ name: 'search_history', arguments: { query: 'quarterly' } }, undefined, requestOptions);
  await answerPrompt(['Escape']);
  const answer = await denied;
  assert.equal(answer.isError, true);
  assert.equal(textOf(answer), 'The user declined this request.');
  await second.close();
});

test('with Tavra gone the tool says so', async () => {
  tavra.kill('SIGTERM');
  await waitFor('Tavra to quit', () => tavra.exitCode !== null || tavra.signalCode !== null);
  const client = await connect('Editor three');
  const result = await client.callTool({ name: 'search_history', arguments: { query: 'x' } }, undefined, requestOptions);
  assert.equal(textOf(result), "Tavra isn't running.");
  await client.close();
});
