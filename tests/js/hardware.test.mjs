// Hardware snapshots: cached getter values and the __qorOnIO subscription.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadBridge, plain } from './support/bridgeHarness.mjs';

const PAYLOAD = {
  inputName: 'system', outputName: 'system', sampleRate: 48000, bufferSize: 1024, bitDepth: 32,
  numInputs: 2, numOutputs: 1, inputDevices: ['system', 'usb'], outputDevices: ['system'],
};

test('a hardware event fills the device getters and the snapshot', () => {
  for (const asText of [false, true]) {
    const b = loadBridge();
    b.backend.push('qor_hardware', asText ? JSON.stringify(PAYLOAD) : PAYLOAD);
    assert.deepEqual(plain(b.Q.getHardwareInfo()), {
      inputName: 'system', outputName: 'system', sampleRate: 48000, bufferSize: 1024, bitDepth: 32,
      numInputs: 2, numOutputs: 1, inputs: 2, outputs: 1,
    });
    assert.deepEqual(plain(b.Q.getAvailableInputDevices()), ['system', 'usb']);
    assert.deepEqual(plain(b.Q.getAvailableDevices()), ['system']);
    assert.equal(b.Q.getNumInputChannels(), 2);
    assert.equal(b.Q.getNumOutputChannels(), 1);
    assert.deepEqual(plain(b.ctx.__qorIO), {
      inputName: 'system', outputName: 'system', numInputs: 2, numOutputs: 1, sampleRate: 48000,
      bufferSize: 1024, bitDepth: 32, inputs: ['system', 'usb'], outputs: ['system'],
    });
  }
});

test('missing fields take their defaults; counts are integers', () => {
  const b = loadBridge();
  b.backend.push('qor_hardware', { numInputs: '3', numOutputs: 1.7, inputDevices: 'nope' });
  assert.deepEqual(plain(b.Q.getHardwareInfo()), {
    inputName: '', outputName: '', sampleRate: 0, bufferSize: 0, bitDepth: 0,
    numInputs: 3, numOutputs: 1, inputs: 3, outputs: 1,
  });
  assert.deepEqual(plain(b.ctx.__qorIO.inputs), []);
});

test('an event refreshes values a getter call had cached, and older getter answers lose', async () => {
  const b = loadBridge();
  b.Q.getNumInputChannels();
  const older = b.backend.calls('getNumInputChannels')[0];
  b.backend.push('qor_hardware', PAYLOAD);
  b.backend.answer(older, 8);
  await new Promise((r) => setImmediate(r));
  assert.equal(b.Q.getNumInputChannels(), 2);
});

test('empty or garbled payloads change nothing', () => {
  const b = loadBridge({ globals: { expo: { modules: {} }, __qorIO: { fromPage: true } } });
  for (const junk of [null, '', '{x', undefined]) b.backend.push('qor_hardware', junk);
  assert.deepEqual(plain(b.ctx.__qorIO), { fromPage: true }, 'page value kept before the first snapshot');
  assert.deepEqual(plain(b.Q.getHardwareInfo()), {});
});

test('__qorOnIO: immediate call with the latest snapshot, guarded listeners, unsubscribe', () => {
  const b = loadBridge();
  assert.equal(b.ctx.__qorIO, null);
  assert.equal(typeof b.ctx.__qorOnIO('not a function'), 'function');

  const early = [];
  b.ctx.__qorOnIO((s) => early.push(s.numInputs));
  assert.deepEqual(early, [], 'no snapshot yet, no call');
  b.ctx.__qorOnIO(() => {
    throw new Error('listener bug');
  });
  b.backend.push('qor_hardware', PAYLOAD);
  assert.deepEqual(early, [2], 'a throwing listener does not stop the others');

  const late = [];
  const off = b.ctx.__qorOnIO((s) => late.push(s.outputName));
  assert.deepEqual(late, ['system'], 'called at once with the current snapshot');
  off();
  b.backend.push('qor_hardware', { ...PAYLOAD, outputName: 'usb' });
  assert.deepEqual(late, ['system']);
  assert.deepEqual(early, [2, 2]);
});
