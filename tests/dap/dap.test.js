// dravik-cli dap driven by the stock Debug Adapter Protocol test client.
//
// Each test works in a fresh temporary folder (the programs, their out.a,
// the media folder, the per-user data folder) that it removes at the end.
// DRAVIK_CLI names the tool (default: the build folder's).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const cp = require('node:child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const root = path.resolve(__dirname, '..', '..');
const cli = process.env.DRAVIK_CLI || path.join(root, 'build', 'dravik-cli');
// Generous: the machine may be busy; no test depends on being quick.
const kTimeout = 120000;

const programs = {
  'gcd.pl0': fs.readFileSync(path.join(root, 'examples', 'gcd.pl0'), 'utf8'),
  'hanoi.pl0': fs.readFileSync(path.join(root, 'examples', 'hanoi.pl0'), 'utf8'),
  'loop.pl0': 'var i;\nbegin\n  i := 0;\n  while 0 = 0 do\n    i := i + 1\nend.\n',
  'div.pl0': 'var a, z;\nbegin\n  a := 5; z := 0;\n  print a / z\nend.\n',
  'count.pl0': 'var i;\nbegin\n  i := 0;\n  while 0 = 0 do\n  begin\n    i := i + 1;\n    print i\n  end\nend.\n',
  'bad.a': '        incl self-load.a\n        bogus 12\n',
};

function workFolder() {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'dravik-dap-')));
  for (const [name, text] of Object.entries(programs)) fs.writeFileSync(path.join(dir, name), text);
  return dir;
}

function environment(dir) {
  return { ...process.env, HOME: dir, XDG_DATA_HOME: path.join(dir, 'data'), XDG_CONFIG_HOME: path.join(dir, 'config') };
}

// A client on a new adapter in `dir`; the test's end stops both and removes dir.
async function session(t, dir) {
  const dc = new DebugClient(cli, 'dap', 'dravik', { cwd: dir, env: environment(dir) });
  dc.defaultTimeout = kTimeout;
  await dc.start();
  t.after(async () => {
    await dc.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return dc;
}

function launchArgs(dir, program, extra = {}) {
  return { program: path.join(dir, program), media: path.join(dir, 'media'), ...extra };
}

// Launches, sets breakpoints when the adapter is ready, and starts the run.
async function launchWith(dc, args, configure = async () => {}) {
  const ready = dc.waitForEvent('initialized').then(async () => {
    await configure();
    await dc.configurationDoneRequest();
  });
  await dc.launch(args);
  await ready;
}

async function frames(dc) {
  return (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
}

async function scope(dc, frameId, name) {
  const scopes = (await dc.scopesRequest({ frameId })).body.scopes;
  const ref = scopes.find((s) => s.name === name).variablesReference;
  const vars = (await dc.variablesRequest({ variablesReference: ref })).body.variables;
  return Object.fromEntries(vars.map((v) => [v.name, v.value]));
}

// `dravik-cli run` of the same program with --break/--watch: the
// instruction count of its stop, from --state.
function runStopCount(dir, program, option, where) {
  const state = path.join(dir, 'state.json');
  const result = cp.spawnSync(cli, ['run', program, '--media', path.join(dir, 'media-run'), option, where,
    '--state', state], { cwd: dir, env: environment(dir), stdio: ['ignore', 'pipe', 'pipe'] });
  assert.strictEqual(result.status, 4, result.stderr.toString());
  return JSON.parse(fs.readFileSync(state, 'utf8')).instructions;
}

test('a breakpoint on a PL/0 line stops there with the variables, at the count of run --break', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  const stopped = dc.waitForEvent('stopped');
  await launchWith(dc, launchArgs(dir, 'gcd.pl0'), async () => {
    const bp = await dc.setBreakpointsRequest({ source: { path: path.join(dir, 'gcd.pl0') }, breakpoints: [{ line: 18 }] });
    assert.strictEqual(bp.body.breakpoints[0].verified, true);
    assert.strictEqual(bp.body.breakpoints[0].line, 18);
  });
  const event = await stopped;
  assert.strictEqual(event.body.reason, 'breakpoint');
  const f = await frames(dc);
  assert.deepStrictEqual(f.map((x) => [x.name, x.line]), [['gcd', 18], ['main', 27]]);
  assert.strictEqual(f[0].source.path, path.join(dir, 'gcd.pl0'));
  assert.deepStrictEqual(await scope(dc, f[1].id, 'Globals'), { a: '1071', b: '462', x: '1071', y: '462', t: '0' });
  assert.strictEqual(event.body.instructions, runStopCount(dir, 'gcd.pl0', '--break', 'gcd.pl0:18'));
  // Set while stopped, read back, and seen by the program.
  const globals = (await dc.scopesRequest({ frameId: f[1].id })).body.scopes.find((s) => s.name === 'Globals');
  const set = await dc.setVariableRequest({ variablesReference: globals.variablesReference, name: 'y', value: '7' });
  assert.strictEqual(set.body.value, '7');
  assert.strictEqual((await dc.evaluateRequest({ expression: 'y', frameId: f[0].id })).body.result, '7');
  const registers = await scope(dc, f[0].id, 'Registers');
  assert.match(registers.IC, /^\d+ \(0[0-7]*\)$/);
  assert.ok('SENSE SWITCH 6' in registers && 'MQ' in registers && 'P' in registers);
});

test('hanoi at its first print shows one frame per active call, each with its own locals', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  const stopped = dc.waitForEvent('stopped');
  await launchWith(dc, launchArgs(dir, 'hanoi.pl0'), () =>
    dc.setBreakpointsRequest({ source: { path: path.join(dir, 'hanoi.pl0') }, breakpoints: [{ line: 22 }] }));
  await stopped;
  const f = await frames(dc);
  assert.deepStrictEqual(f.map((x) => [x.name, x.line]),
    [['move', 22], ['move', 21], ['move', 21], ['move', 21], ['main', 31]]);
  const locals = [];
  for (const frame of f.slice(0, 4)) {
    const v = await scope(dc, frame.id, 'Locals');
    locals.push([v.myfrom, v.myto]);
  }
  assert.deepStrictEqual(locals, [['1', '2'], ['1', '3'], ['1', '2'], ['1', '3']]);
  assert.deepStrictEqual(await scope(dc, f[4].id, 'Locals'), { n: '0', from: '1', to: '3', moves: '0' });
});

test('next steps over a call, stepIn goes into it, stepOut comes back', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  let stopped = dc.waitForEvent('stopped');
  await launchWith(dc, launchArgs(dir, 'gcd.pl0'), () =>
    dc.setBreakpointsRequest({ source: { path: path.join(dir, 'gcd.pl0') }, breakpoints: [{ line: 27 }] }));
  await stopped;
  const printed = dc.assertOutput('stdout', '21\n23562\n');
  const steps = [
    ['next', [['main', 28]]],
    ['stepIn', [['gcd', 14], ['main', 28]]],
    ['next', [['gcd', 15], ['main', 28]]],
    // Back after the call, which ends line 28.
    ['stepOut', [['main', 29]]],
  ];
  for (const [request, expected] of steps) {
    stopped = dc.waitForEvent('stopped');
    await dc.send(request, { threadId: 1 });
    assert.strictEqual((await stopped).body.reason, 'step', request);
    assert.deepStrictEqual((await frames(dc)).map((x) => [x.name, x.line]), expected, request);
  }
  await printed;
  // One instruction.
  const before = Number((await frames(dc))[0].instructionPointerReference);
  stopped = dc.waitForEvent('stopped');
  await dc.nextRequest({ threadId: 1, granularity: 'instruction' });
  assert.strictEqual((await stopped).body.reason, 'step');
  assert.strictEqual(Number((await frames(dc))[0].instructionPointerReference), before + 1);
});

test('a data breakpoint on a variable stops after its first change, at the count of run --watch', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  const stopped = dc.waitForEvent('stopped');
  await launchWith(dc, launchArgs(dir, 'gcd.pl0'), async () => {
    const info = await dc.dataBreakpointInfoRequest({ name: 't' });
    assert.strictEqual(info.body.dataId, 't');
    const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
  });
  const event = await stopped;
  assert.strictEqual(event.body.reason, 'data breakpoint');
  // Stopped after the store that ends line 18: before line 19.
  assert.strictEqual((await frames(dc))[0].line, 19);
  assert.strictEqual((await dc.evaluateRequest({ expression: 't' })).body.result, '147');
  assert.strictEqual(event.body.instructions, runStopCount(dir, 'gcd.pl0', '--watch', 't'));
});

test('pause stops an endless loop between two instructions; terminate ends it', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  await launchWith(dc, launchArgs(dir, 'loop.pl0'));
  const stopped = dc.waitForEvent('stopped');
  await dc.pauseRequest({ threadId: 1 });
  assert.strictEqual((await stopped).body.reason, 'pause');
  assert.strictEqual((await frames(dc))[0].name, 'main');
  const terminated = dc.waitForEvent('terminated');
  await dc.terminateRequest({});
  await terminated;
});

// Pauses fall where they fall: most of this loop's time is its printing,
// so most of them land with a line half sent to the printer. Each continue
// must go on with that very line: the printed numbers run 1, 2, 3, ...
// without a gap, a repeat or a copy check, and terminate puts out the last
// half line whole.
test('pauses inside a printed line are invisible: continue goes on with the line', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  const lines = [];
  let more = () => {};
  dc.on('output', (event) => {
    if (event.body.category !== 'stdout') return;
    lines.push(...event.body.output.split('\n').filter((x) => x !== ''));
    more();
  });
  // Resolves once the program has printed more lines than now.
  const printedMore = () => {
    const seen = lines.length;
    return new Promise((resolve) => {
      more = () => { if (lines.length > seen) resolve(); };
    });
  };
  let exited = null;
  dc.on('exited', (event) => { exited = event.body.exitCode; });
  await launchWith(dc, launchArgs(dir, 'count.pl0'));
  for (let round = 0; round < 6; round++) {
    await printedMore();
    const stopped = dc.waitForEvent('stopped');
    await dc.pauseRequest({ threadId: 1 });
    assert.strictEqual((await stopped).body.reason, 'pause');
    assert.strictEqual(exited, null, 'the run ended at a pause');
    await dc.continueRequest({ threadId: 1 });
  }
  const stopped = dc.waitForEvent('stopped');
  await dc.pauseRequest({ threadId: 1 });
  await stopped;
  const terminated = dc.waitForEvent('terminated');
  await dc.terminateRequest({});
  await terminated;
  assert.ok(lines.length > 0);
  assert.deepStrictEqual(lines.map(Number), lines.map((_, k) => k + 1));
});

test('a divide check is an exception stop, and the run then exits as run does', async (t) => {
  for (const filters of [['DIV. CHECK'], []]) {
    const dir = workFolder();
    const dc = await session(t, dir);
    const stopped = filters.length ? dc.waitForEvent('stopped') : null;
    const exited = dc.waitForEvent('exited');
    await launchWith(dc, launchArgs(dir, 'div.pl0'), () => dc.setExceptionBreakpointsRequest({ filters }));
    if (stopped) {
      const event = await stopped;
      assert.strictEqual(event.body.reason, 'exception');
      assert.strictEqual(event.body.text, 'DIV. CHECK');
      assert.strictEqual((await frames(dc))[0].line, 4);
      await dc.continueRequest({ threadId: 1 });
    }
    assert.strictEqual((await exited).body.exitCode, 1);
  }
});

test('continue to the end gives the printed lines and the exit code of run', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  const expected = cp.spawnSync(cli, ['run', 'hanoi.pl0', '--media', path.join(dir, 'media-run')],
    { cwd: dir, env: environment(dir), stdio: ['ignore', 'pipe', 'pipe'] });
  const printed = dc.assertOutput('stdout', expected.stdout.toString());
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  await launchWith(dc, launchArgs(dir, 'hanoi.pl0'));
  await printed;
  assert.strictEqual((await exited).body.exitCode, expected.status);
  await terminated;
});

test('maxInstructions ends the launch as run --max-instructions does, the half line put out', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  // 31000 instructions end in the middle of a line.
  const expected = cp.spawnSync(cli, ['run', 'count.pl0', '--media', path.join(dir, 'media-run'),
    '--max-instructions', '31000'], { cwd: dir, env: environment(dir), stdio: ['ignore', 'pipe', 'pipe'] });
  assert.strictEqual(expected.status, 3, expected.stderr.toString());
  let printed = '';
  dc.on('output', (event) => { if (event.body.category === 'stdout') printed += event.body.output; });
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  await launchWith(dc, launchArgs(dir, 'count.pl0', { maxInstructions: 31000 }));
  assert.strictEqual((await exited).body.exitCode, 3);
  await terminated;
  assert.strictEqual(printed, expected.stdout.toString());
});

test('disassemble and readMemory at the instruction pointer', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  const stopped = dc.waitForEvent('stopped');
  await launchWith(dc, launchArgs(dir, 'gcd.pl0', { stopOnEntry: true }));
  assert.strictEqual((await stopped).body.reason, 'entry');
  const f = await frames(dc);
  const ip = f[0].instructionPointerReference;
  const dis = await dc.send('disassemble', { memoryReference: ip, instructionCount: 3, resolveSymbols: true });
  assert.deepStrictEqual(dis.body.instructions.map((i) => i.address), [ip, String(+ip + 1), String(+ip + 2)]);
  const mem = await dc.send('readMemory', { memoryReference: ip, count: 12 });
  const bytes = Buffer.from(mem.body.data, 'base64');
  assert.strictEqual(bytes.length, 12);
  for (let i = 0; i < 3; i++) {
    const word = bytes.readUInt32LE(4 * i);
    assert.ok(word < 1 << 18);
    assert.strictEqual(word.toString(8).padStart(6, '0'), dis.body.instructions[i].instructionBytes);
  }
  // Written back as read; a word of more than 18 bits is refused.
  await dc.send('writeMemory', { memoryReference: ip, data: mem.body.data });
  await assert.rejects(dc.send('writeMemory', { memoryReference: ip, data: Buffer.from([0, 0, 4, 0]).toString('base64') }),
    /more than 18 bits/);
});

test('a program that fails to assemble fails the launch with its FILE:LINE', async (t) => {
  const dir = workFolder();
  const dc = await session(t, dir);
  await dc.initializeRequest();
  await assert.rejects(dc.launchRequest(launchArgs(dir, 'bad.a')), /bad\.a:2: Invalid op: bogus/);
  // The adapter keeps answering.
  assert.strictEqual((await dc.threadsRequest()).body.threads[0].name, 'IBM 701');
  await assert.rejects(dc.launchRequest({ program: 7 }), /'program' must be a string/);
  await assert.rejects(dc.send('stepBack', { threadId: 1 }), /does not support/);
});

// The raw stream: what an editor that is not well may send.
function rawAdapter(input) {
  const dir = workFolder();
  try {
    return cp.spawnSync(cli, ['dap'], { cwd: dir, env: environment(dir), input, timeout: kTimeout });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function frame(json) {
  return `Content-Length: ${Buffer.byteLength(json)}\r\n\r\n${json}`;
}

test('bad input gets error responses; a broken stream ends with a message and status 2', () => {
  const answered = rawAdapter(frame('{"seq":1,"type":"request","command"') + frame('[1,2]') +
    frame('{"seq":3,"type":"request","command":"frobnicate"}'));
  assert.strictEqual(answered.status, 0);
  const out = answered.stdout.toString();
  assert.match(out, /"request_seq":0,"success":false,"command":"","message":"invalid JSON/);
  assert.match(out, /"success":false,"command":"","message":"a message must be a JSON object"/);
  assert.match(out, /"request_seq":3,"success":false,"command":"frobnicate","message":"dravik-cli dap does not support/);
  for (const broken of ['Content-Length: x\r\n\r\n{}', 'Content-Length: 50\r\n\r\n{}', 'Nonsense\r\n\r\n']) {
    const result = rawAdapter(broken);
    assert.strictEqual(result.status, 2, broken);
    assert.match(result.stderr.toString(), /^dravik-cli dap: /);
  }
});

test('--port listens on 127.0.0.1 for one client after another, each with its own launch', async (t) => {
  const dir = workFolder();
  // A port that was free a moment ago.
  const port = await new Promise((resolve) => {
    const probe = require('node:net').createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
  const server = cp.spawn(cli, ['dap', '--port', String(port)], { cwd: dir, env: environment(dir), stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => {
    server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  await new Promise((resolve, reject) => {
    let text = '';
    server.stderr.on('data', (d) => { text += d; if (text.includes('listening on 127.0.0.1:')) resolve(); });
    server.on('exit', (code) => reject(new Error(`dravik-cli dap --port ended with ${code}: ${text}`)));
  });
  for (let client = 0; client < 2; client++) {
    const dc = new DebugClient(cli, 'dap', 'dravik');
    dc.defaultTimeout = kTimeout;
    await dc.start(port);
    const exited = dc.waitForEvent('exited', kTimeout);
    await launchWith(dc, launchArgs(dir, 'gcd.pl0'));
    assert.strictEqual((await exited).body.exitCode, 0);
    await dc.stop();
  }
  assert.strictEqual(server.stdout.read(), null);   // nothing but the protocol, and that on the socket
});
