import { getMemoryUsage } from "../../../shell/commands";
import type { SystemSignalSource } from "../model/env";

/** The system signals as the native side reports them. */
export const shellSignals: SystemSignalSource = {
  memoryUsage: () => getMemoryUsage(),
};
