import { useQuery, useQueryClient } from "@tanstack/react-query";
import { listSprites } from "../api/catalogue";
import { getToken, getUser } from "../api/session";

export const accountQueryKeys = {
  session: ["account", "session"] as const,
  sprites: ["account", "sprites"] as const,
};

/** Whether a token is stored, and the account's user object; read once per showing. */
export function useSession() {
  return useQuery({
    queryKey: accountQueryKeys.session,
    queryFn: async () => ({ signedIn: (await getToken()) !== null, user: await getUser() }),
    staleTime: Infinity,
    retry: false,
  });
}

/** The sprite list: from the service, or the cached copy with `offline` set. */
export function useSpriteList(enabled: boolean) {
  return useQuery({ queryKey: accountQueryKeys.sprites, queryFn: listSprites, enabled, staleTime: Infinity, retry: false });
}

export function useRefreshAccount() {
  const client = useQueryClient();
  return () => client.invalidateQueries({ queryKey: ["account"] });
}
