// One channel's effect chain as the page keeps it. Structural edits (add, remove) replace the
// whole chain in the engine from this description, so the page and the engine never disagree on
// the order of effects; parameter and bypass changes go to the running effect by index.

import { EFFECTS, defaultParameterValue } from './catalogs.js';

let nextId = 1;

export function createEffect(type) {
  if (!Object.prototype.hasOwnProperty.call(EFFECTS, type)) return null;
  const values = {};
  for (const p of EFFECTS[type]) values[p.name] = defaultParameterValue(p.name);
  return { id: nextId++, type, enabled: true, params: values };
}

/** An effect of the page's chain for one a project describes ({type, bypass, params}). */
export function effectFromDescription(description) {
  const effect = createEffect(description.type);
  if (!effect) return null;
  return { ...effect, enabled: !description.bypass, params: { ...effect.params, ...description.params } };
}

export function addEffect(chain, type) {
  const effect = createEffect(type);
  return effect ? [...chain, effect] : chain;
}

export function removeEffect(chain, id) {
  return chain.filter((e) => e.id !== id);
}

export function updateEffect(chain, id, change) {
  return chain.map((e) => (e.id === id ? { ...e, ...change, params: { ...e.params, ...(change.params || {}) } } : e));
}

export function indexOfEffect(chain, id) {
  return chain.findIndex((e) => e.id === id);
}

/** The chain description the engine applies: type, enabled and every parameter. */
export function chainJson(chain) {
  return JSON.stringify(chain.map((e) => ({ type: e.type, enabled: e.enabled, params: e.params })));
}
