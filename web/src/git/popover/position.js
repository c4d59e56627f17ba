// Where the popover goes relative to its trigger: below when there is room, else above,
// always inside the window.

const MARGIN = 12;
const GAP = 8;
const MAX_WIDTH = 388;
const MAX_HEIGHT = 650;
const PREFERRED_ROOM = 320;
const CRAMPED_ROOM = 180;

const clamp = (value, low, high) => Math.max(low, Math.min(value, high));

// `anchor`: the trigger's {top, bottom, right}; `height`: the popover's own height.
export function popoverPlacement(anchor, viewport, height) {
  const width = Math.max(0, Math.min(MAX_WIDTH, viewport.width - 2 * MARGIN));
  const roomBelow = viewport.height - anchor.bottom - GAP - MARGIN;
  const roomAbove = anchor.top - GAP - MARGIN;
  const below = roomBelow >= Math.min(PREFERRED_ROOM, viewport.height * 0.6) || roomBelow >= roomAbove;
  const room = below ? roomBelow : roomAbove;
  const cramped = room < CRAMPED_ROOM;
  const maxHeight = Math.min(MAX_HEIGHT, cramped ? viewport.height - 2 * MARGIN : room);
  const left = clamp(anchor.right - width, MARGIN, viewport.width - width - MARGIN);
  const shown = Math.min(height, maxHeight);
  let top;
  if (cramped) top = MARGIN;
  else top = below ? anchor.bottom + GAP : anchor.top - GAP - shown;
  top = clamp(top, MARGIN, viewport.height - shown - MARGIN);
  return { top, left, width, maxHeight, below };
}
