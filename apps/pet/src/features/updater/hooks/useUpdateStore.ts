import { create } from "zustand";
import { shellUpdater } from "../api/shellUpdater";
import { isUpdateRunning, runUpdate, type Updater, type UpdateState } from "../model/updateFlow";

interface UpdateStore {
  updateState: UpdateState;
  running: boolean;
  setUpdateState(s: UpdateState): void;
}

// One per page load: a tab shown again finds the flow that is running and
// cannot start a second one beside it.
export const useUpdateStore = create<UpdateStore>()((set) => ({
  updateState: { state: "idle" },
  running: false,
  setUpdateState: (updateState) => set({ updateState }),
}));

/** Runs the update flow unless one is under way. */
export async function checkForUpdate(updater: Updater = shellUpdater): Promise<void> {
  const store = useUpdateStore;
  if (store.getState().running || isUpdateRunning(store.getState().updateState)) return;
  store.setState({ running: true });
  try {
    await runUpdate(updater, (s) => store.getState().setUpdateState(s));
  } finally {
    store.setState({ running: false });
  }
}
