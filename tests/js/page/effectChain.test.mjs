// The page's model of a channel's effect chain and the chain description it sends.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EFFECTS, EFFECT_TYPES, INSTRUMENTS } from '../../../web/js/catalogs.js';
import {
  addEffect, chainJson, indexOfEffect, removeEffect, updateEffect,
} from '../../../web/js/effectChain.js';

test('the catalogs hold the engine\'s 18 effect types and 43 instruments', () => {
  assert.equal(EFFECT_TYPES.length, 18);
  assert.equal(INSTRUMENTS.length, 43);
  assert.equal(INSTRUMENTS[0].file, '001_piano.sfz');
  assert.equal(new Set(INSTRUMENTS.map((i) => i.name)).size, 43, 'every instrument has its own display name');
});

test('a chain description carries every effect in order with all its parameters', () => {
  let chain = addEffect([], 'Reverb');
  chain = addEffect(chain, 'NotAnEffect');
  chain = addEffect(chain, 'Fuzz');
  assert.equal(chain.length, 2, 'an unknown type adds nothing');
  const parsed = JSON.parse(chainJson(chain));
  assert.deepEqual(parsed.map((e) => e.type), ['Reverb', 'Fuzz']);
  assert.deepEqual(Object.keys(parsed[0].params), EFFECTS.Reverb.map((p) => p.name));
  assert.equal(parsed[0].params.mode, 0, 'switches start off');
  assert.ok(parsed.every((e) => e.enabled === true));
  assert.ok(parsed.every((e) => Object.values(e.params).every((v) => v >= 0 && v <= 1)));
});

test('removing an effect shifts the indices of the ones after it', () => {
  let chain = ['Delay', 'EQ', 'Chorus'].reduce(addEffect, []);
  const [delay, eq, chorus] = chain.map((e) => e.id);
  chain = removeEffect(chain, eq);
  assert.equal(indexOfEffect(chain, chorus), 1, 'parameter changes of the chorus now go to index 1');
  assert.equal(indexOfEffect(chain, eq), -1);
  assert.deepEqual(JSON.parse(chainJson(chain)).map((e) => e.type), ['Delay', 'Chorus']);
  assert.equal(indexOfEffect(chain, delay), 0);
});

test('parameter and bypass changes are kept for the next structural edit', () => {
  let chain = addEffect(addEffect([], 'Tremolo'), 'Booster');
  const tremolo = chain[0].id;
  chain = updateEffect(chain, tremolo, { params: { rate: 0.9 } });
  chain = updateEffect(chain, tremolo, { enabled: false });
  chain = removeEffect(chain, chain[1].id);
  const [described] = JSON.parse(chainJson(chain));
  assert.equal(described.enabled, false);
  assert.equal(described.params.rate, 0.9);
  assert.equal(described.params.depth, 0.5, 'other parameters untouched');
});
