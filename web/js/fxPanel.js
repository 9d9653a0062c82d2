// The effect-chain editor of the active channel: add an effect of any catalog type, change its
// parameters, bypass or remove it.

import { EFFECTS, EFFECT_TYPES } from './catalogs.js';
import { h, slider, toggle } from './dom.js';

export function createFxPanel(state, actions) {
  const title = h('h2', { class: 'panel-title' });
  const typeSelect = h('select', { class: 'fx-type', 'aria-label': 'Effect type' },
    EFFECT_TYPES.map((type) => h('option', { value: type }, type)));
  const addButton = h('button', {
    type: 'button', class: 'fx-add', title: 'Add the effect at the end of the chain',
    onclick: () => actions.addChannelEffect(state.activeChannel, typeSelect.value),
  }, 'Add');
  const cards = h('div', { class: 'fx-cards' });
  const panel = h('section', { class: 'panel fx-panel', 'aria-label': 'Effect chain' },
    title, h('div', { class: 'fx-add-row' }, typeSelect, addButton), cards);

  function card(channel, effect, index) {
    const element = h('article', { class: 'fx-card' + (effect.enabled ? '' : ' bypassed') },
      h('header', { class: 'fx-card-head' },
        h('span', { class: 'fx-index' }, String(index + 1)),
        h('span', { class: 'fx-name' }, effect.type),
        toggle({
          label: 'Bypass', pressed: !effect.enabled, className: 'small',
          title: 'Pass the audio through this effect unchanged',
          onToggle: (bypassed) => {
            element.classList.toggle('bypassed', bypassed);
            actions.setEffectBypass(channel, effect.id, bypassed);
          },
        }),
        h('button', {
          type: 'button', class: 'small danger', title: 'Remove this effect',
          onclick: () => actions.removeChannelEffect(channel, effect.id),
        }, 'Remove')),
      h('div', { class: 'fx-params' }, EFFECTS[effect.type].map((p) => {
        const value = h('output', { class: 'fx-value' }, effect.params[p.name].toFixed(2));
        return h('label', { class: 'fx-param' },
          h('span', { class: 'fx-param-name' }, p.name),
          slider({
            label: `${effect.type} ${p.name}`, value: effect.params[p.name], step: p.switch ? 1 : 0.01,
            onInput: (v) => {
              value.textContent = v.toFixed(2);
              actions.setEffectParameter(channel, effect.id, p.name, v);
            },
          }),
          value);
      })));
    return element;
  }

  function render() {
    const channel = state.activeChannel;
    const chain = state.channels[channel].chain;
    title.textContent = `Channel ${channel + 1} effects`;
    cards.replaceChildren(...(chain.length
      ? chain.map((effect, i) => card(channel, effect, i))
      : [h('p', { class: 'fx-empty' }, 'No effects on this channel.')]));
  }

  const unsubscribe = [
    state.on('active', render),
    state.on('channel', (channel) => { if (channel === state.activeChannel) render(); }),
  ];
  render();
  return { element: panel, dispose: () => unsubscribe.forEach((off) => off()) };
}
