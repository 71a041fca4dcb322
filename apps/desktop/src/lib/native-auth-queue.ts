// The native account commands (sign-in, registration, OAuth completion, refresh and sign-out) all
// touch the one stored refresh token and the logout marker, so they run strictly one after the
// other, in call order.

let nativeAuthQueue: Promise<void> = Promise.resolve();

/**
 * Runs `operation` once every operation queued before it has settled; settles exactly as the
 * operation does. A failed operation never blocks the ones after it.
 */
export function runSerializedNativeAuthOperation<T>(operation: () => Promise<T>): Promise<T> {
  const run = nativeAuthQueue.then(operation);
  nativeAuthQueue = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}
