// The cancellation token of one run (a submit, a direct command): Stop sets it, and the
// run checks it after every await, so a stopped run starts no further model call, tool
// or dialog and drops the replies that arrive late.

export interface RunToken {
  cancelled: boolean;
}

/** Thrown inside a run once its token is cancelled; the run's caller ignores it. */
export class RunCancelled extends Error {
  constructor() {
    super("The run was stopped.");
    this.name = "RunCancelled";
  }
}

export const newRunToken = (): RunToken => ({ cancelled: false });

export function ensureRunning(token: RunToken): void {
  if (token.cancelled) throw new RunCancelled();
}

/** Awaits `p`, then fails with RunCancelled when the run was stopped meanwhile, whether
 *  `p` succeeded or failed. */
export async function step<T>(token: RunToken, p: Promise<T>): Promise<T> {
  let value: T;
  try {
    value = await p;
  } catch (e) {
    ensureRunning(token);
    throw e;
  }
  ensureRunning(token);
  return value;
}
