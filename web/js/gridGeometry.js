// Geometry of the pad grid: channels are rows, scenes are columns. How many scene columns to
// show, where a scene lies, how to scroll it into view and how arrow keys move between cells.

export const CHANNELS = 16;
export const MAX_SCENES = 128;
export const MIN_VISIBLE_SCENES = 16;
/** Empty columns kept after the last loaded scene, so there is always room to load more. */
export const SPARE_SCENES = 4;

/** Scene columns to draw for the highest scene holding content (-1 when none). */
export function visibleSceneCount(highestLoadedScene) {
  const wanted = Math.max(MIN_VISIBLE_SCENES, highestLoadedScene + 1 + SPARE_SCENES);
  return Math.min(MAX_SCENES, Math.ceil(wanted / 4) * 4);
}

/** Left edge and width of a scene column, in pixels from the start of the scrolled pad area. */
export function sceneSpan(scene, cellWidth, gap) {
  return { left: scene * (cellWidth + gap), width: cellWidth };
}

/** The scene column under a horizontal position of the pad area (scroll included), or -1 in a gap
 *  or outside the columns. */
export function sceneAt(x, cellWidth, gap, sceneCount) {
  if (x < 0) return -1;
  const pitch = cellWidth + gap;
  const scene = Math.floor(x / pitch);
  if (scene >= sceneCount || x - scene * pitch >= cellWidth) return -1;
  return scene;
}

/** The horizontal scroll position that shows a scene whole, moving as little as possible. */
export function scrollToShow(scene, scrollLeft, viewWidth, cellWidth, gap) {
  const { left, width } = sceneSpan(scene, cellWidth, gap);
  if (left < scrollLeft) return left;
  if (left + width > scrollLeft + viewWidth) return Math.max(0, left + width - viewWidth);
  return scrollLeft;
}

const MOVES = Object.freeze({
  ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0],
});

/** The cell an arrow key moves focus to; the same cell at an edge, null for other keys. */
export function moveCell(channel, scene, key, sceneCount) {
  const move = MOVES[key];
  if (!move) return null;
  return {
    channel: Math.min(CHANNELS - 1, Math.max(0, channel + move[0])),
    scene: Math.min(sceneCount - 1, Math.max(0, scene + move[1])),
  };
}
