// The sprite's behaviour: states, movement, reactions, ambient life and gaze.
export { SpriteBehavior } from "./model/SpriteBehavior";
export type { BehaviorController, BehaviorOptions, BehaviorState, Perch } from "./model/SpriteBehavior";
export { TriggerEngine } from "./model/triggers";
export type { Reaction } from "./model/triggers";
export type { SubjectKind } from "./model/actions";
export type { Personality } from "./model/tables";
export type { BehaviorEnv } from "./model/env";
export { createBrowserEnv } from "./api/browserEnv";
