// The answer to the program's close request: with unsaved changes the musician is asked to save,
// discard or cancel first; a quit that goes ahead (nothing unsaved, saved, or discarded) takes the
// recovery copy with it, so only work that was never settled is offered at the next start.

/** `answer(text)` reaches the program: "asking", "quit" or "stay". */
export function createQuitGuard({ session, recovery, answer }) {
  let deciding = false;
  return async function onQuitRequest() {
    if (deciding) return;
    deciding = true;
    try {
      if (session.dirty) {
        answer('asking');
        if (!(await session.settle('quitting'))) {
          answer('stay');
          return;
        }
      }
      await recovery.discard();
      answer('quit');
    } catch (e) {
      // The musician stays with the work rather than losing it to a failure here.
      answer('stay');
    } finally {
      deciding = false;
    }
  };
}
