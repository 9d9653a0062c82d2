// A small element builder, so the views read as the structure they create.

export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
    else if (key === 'class') el.className = value;
    else if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key in el && key !== 'list' && key !== 'type') el[key] = value;
    else el.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

/** A range input for a 0..1 (or other) value that reports on every move. */
export function slider({ label, min = 0, max = 1, step = 0.01, value, onInput, className = '' }) {
  return h('input', {
    type: 'range', min, max, step, value, class: 'slider ' + className,
    'aria-label': label, title: label,
    oninput: (e) => onInput(Number(e.target.value)),
  });
}

/** A button that toggles between two states, shown by aria-pressed. */
export function toggle({ label, pressed = false, title, className = '', onToggle }) {
  const el = h('button', { type: 'button', class: 'toggle ' + className, title: title || label }, label);
  el.setAttribute('aria-pressed', String(pressed));
  el.addEventListener('click', () => {
    const next = el.getAttribute('aria-pressed') !== 'true';
    el.setAttribute('aria-pressed', String(next));
    onToggle(next);
  });
  return el;
}
