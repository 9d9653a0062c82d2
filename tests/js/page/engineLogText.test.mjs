// The engine log report: the message is news, the live diagnostics behind it are not.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { splitEngineLog } from '../../../web/js/engineLogText.js';

test('an engine report is split into its message and its changing diagnostics', () => {
  const report = (cycles) => `🎹 Instrumento carregado no Canal 1\nSFZ ok\n\n--- DIAGNÓSTICO EM TEMPO REAL ---\nCiclos de Áudio: ${cycles}\n`;
  assert.deepEqual(splitEngineLog(report(5)), {
    message: '🎹 Instrumento carregado no Canal 1\nSFZ ok', diagnostics: 'Ciclos de Áudio: 5',
  });
  assert.equal(splitEngineLog(report(5)).message, splitEngineLog(report(6)).message, 'new counters are no new message');
  assert.deepEqual(splitEngineLog('plain line'), { message: 'plain line', diagnostics: '' });
  assert.deepEqual(splitEngineLog(undefined), { message: '', diagnostics: '' });
  assert.equal(splitEngineLog('\n\n--- DIAGNÓSTICO EM TEMPO REAL ---\nx').message, '', 'no message yet');
});
