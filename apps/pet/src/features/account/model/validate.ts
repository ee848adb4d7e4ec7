// What the service must answer before anything of it is used or cached.

export type JsonObject = Record<string, unknown>;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A sprite list: an array of objects that each carry a text id. */
export function isSpriteList(value: unknown): value is JsonObject[] {
  return Array.isArray(value) && value.every((s) => isObject(s) && typeof s.id === "string");
}

export function isActiveSprite(value: unknown): value is { id: string; manifest: JsonObject } {
  return isObject(value) && typeof value.id === "string" && value.id !== "" && isObject(value.manifest);
}
