// The engine log as the engine reports it: its latest message followed by a block of live
// diagnostics whose counters change on every read. Only a new message is news.

const DIAGNOSTICS_MARK = '\n\n--- DIAGNÓSTICO EM TEMPO REAL ---';

/** Splits a report into its message and its diagnostics (empty when there are none). */
export function splitEngineLog(text) {
  if (typeof text !== 'string') return { message: '', diagnostics: '' };
  const at = text.indexOf(DIAGNOSTICS_MARK);
  if (at < 0) return { message: text.trim(), diagnostics: '' };
  return {
    message: text.slice(0, at).trim(),
    diagnostics: text.slice(at + DIAGNOSTICS_MARK.length).trim(),
  };
}
