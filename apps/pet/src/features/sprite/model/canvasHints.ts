// What a canvas tells whoever watches the page for change (the overlay's paint
// region): a canvas says nothing when it draws, so the GLB pet's canvas marks
// when it may not.

/** On a canvas that draws nothing by itself for now (its frame loop is held). */
export const STILL_CANVAS_ATTRIBUTE = "data-still";
