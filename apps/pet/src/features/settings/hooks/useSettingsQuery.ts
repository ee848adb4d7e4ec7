import { useQuery } from "@tanstack/react-query";
import { loadSettings } from "../api/load";

/** Loads the settings document into this page's store once per page. */
export function useSettingsQuery() {
  return useQuery({
    queryKey: ["settings"],
    queryFn: loadSettings,
    refetchOnWindowFocus: false,
    gcTime: 0,
  });
}
